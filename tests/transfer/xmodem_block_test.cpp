// The bytes of XMODEM without a line: CRC-16 and checksum values, a block's layout, and the
// receiver's verdict on blocks damaged in each of the ways the line can damage them.
#include "transfer/xmodem_block.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/xmodem_peer.h"

namespace transfer::testing {
namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct CrcCase {
  const char* name;
  std::string data;
  uint16_t crc;
  uint8_t sum;
};
void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class CrcTest : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcTest, MatchesKnownValues) {
  const CrcCase& c = GetParam();
  EXPECT_EQ(x::crc16(bytes(c.data), c.data.size()), c.crc);
  EXPECT_EQ(x::checksum(bytes(c.data), c.data.size()), c.sum);
}

INSTANTIATE_TEST_SUITE_P(
    Xmodem, CrcTest,
    ::testing::Values(CrcCase{"CheckValue", "123456789", 0x31C3, 0xDD},
                      CrcCase{"Empty", "", 0x0000, 0x00},
                      CrcCase{"OneA", "A", 0x58E5, 0x41},
                      CrcCase{"ZeroBlock", std::string(128, '\0'), 0x0000, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmodemFrame, CrcBlockLayout) {
  const std::string data = test_data(128);
  const std::string f = frame(255, data, true);
  ASSERT_EQ(f.size(), 133u);
  EXPECT_EQ(uint8_t(f[0]), x::kSoh);
  EXPECT_EQ(uint8_t(f[1]), 255);
  EXPECT_EQ(uint8_t(f[2]), 0);
  EXPECT_EQ(f.substr(3, 128), data);
  const uint16_t crc = x::crc16(bytes(data), 128);
  EXPECT_EQ(uint8_t(f[131]), crc >> 8);  // high byte first
  EXPECT_EQ(uint8_t(f[132]), crc & 0xFF);
}

TEST(XmodemFrame, ChecksumBlockLayout) {
  const std::string data = test_data(128);
  const std::string f = frame(1, data, false);
  ASSERT_EQ(f.size(), 132u);
  EXPECT_EQ(uint8_t(f[1]), 1);
  EXPECT_EQ(uint8_t(f[2]), 254);
  EXPECT_EQ(uint8_t(f[131]), x::checksum(bytes(data), 128));
}

// A received block described by how it differs from a good block 5 (the last accepted 4).
struct VerdictCase {
  const char* name;
  bool crc;
  int first;
  int number;
  int complement_delta;  // added to the right complement
  int check_delta;       // added to the right checksum or CRC
  x::Verdict verdict;
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, JudgesBlock) {
  const VerdictCase& c = GetParam();
  const std::string data = test_data(128);
  x::ReceivedBlock b;
  b.first = c.first;
  b.number = uint8_t(c.number);
  b.complement = uint8_t(255 - c.number + c.complement_delta);
  b.data = bytes(data);
  b.check = uint16_t((c.crc ? x::crc16(b.data, 128) : x::checksum(b.data, 128)) + c.check_delta);
  EXPECT_EQ(x::judge_block(b, c.crc, 4), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Xmodem, VerdictTest,
    ::testing::Values(
        VerdictCase{"NextBlockCrc", true, x::kSoh, 5, 0, 0, x::Verdict::kAccept},
        VerdictCase{"NextBlockChecksum", false, x::kSoh, 5, 0, 0, x::Verdict::kAccept},
        VerdictCase{"RepeatOfLast", true, x::kSoh, 4, 0, 0, x::Verdict::kRepeat},
        VerdictCase{"NotSoh", true, 0x03, 5, 0, 0, x::Verdict::kBadStart},
        VerdictCase{"BadCrc", true, x::kSoh, 5, 0, 1, x::Verdict::kBadCheck},
        VerdictCase{"BadChecksum", false, x::kSoh, 5, 0, 1, x::Verdict::kBadCheck},
        // A checksum is one byte: the CRC's high byte is not part of it.
        VerdictCase{"ChecksumIgnoresHighByte", false, x::kSoh, 5, 0, 0x100, x::Verdict::kBadCheck},
        // Whole blocks out of step: a sender ahead has skipped one for good; one behind is
        // asked again.
        VerdictCase{"AheadByOne", true, x::kSoh, 6, 0, 0, x::Verdict::kAhead},
        VerdictCase{"AheadFar", true, x::kSoh, 4 + 127, 0, 0, x::Verdict::kAhead},
        VerdictCase{"Behind", true, x::kSoh, 3, 0, 0, x::Verdict::kOutOfOrder},
        VerdictCase{"BehindFar", true, x::kSoh, 4 + 128, 0, 0, x::Verdict::kOutOfOrder},
        // A damaged block out of step is damage: the check comes before the sequence.
        VerdictCase{"DamagedAndOutOfStep", true, x::kSoh, 9, 0, 1, x::Verdict::kBadCheck},
        // Number and complement disagree: damage on the line, not a sender out of step.
        VerdictCase{"DamagedNumber", true, x::kSoh, 7, -2, 0, x::Verdict::kBadNumber},
        VerdictCase{"DamagedComplement", true, x::kSoh, 5, 1, 0, x::Verdict::kBadNumber}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmodemVerdict, BlockZeroFollowsBlock255) {
  const std::string data = test_data(128);
  x::ReceivedBlock b;
  b.first = x::kSoh;
  b.number = 0;
  b.complement = 255;
  b.data = bytes(data);
  b.check = x::crc16(b.data, 128);
  EXPECT_EQ(x::judge_block(b, true, 255), x::Verdict::kAccept);
  EXPECT_EQ(x::judge_block(b, true, 0), x::Verdict::kRepeat);
}

}  // namespace
}  // namespace transfer::testing
