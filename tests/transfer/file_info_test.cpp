// What batch senders say about a file, read and written; the names they give made local; and
// YMODEM's blocks: block 0 and the receiver's verdicts.
#include "transfer/file_info.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/crc.h"
#include "transfer/sender_name.h"
#include "transfer/ymodem_block.h"

namespace transfer {
namespace {

// Passes the string's own length, so NULs inside the text reach the parser and nothing beyond the
// text is offered to it.
FileInfo parse(const std::string& s) {
  return parse_file_info(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// One information text and what must be read from it. The size needs its own flag because 0 is a
// valid size, while for the time 0 is free to mean unknown.
struct InfoCase {
  const char* name;
  std::string text;
  std::string file;
  bool has_size;
  uint64_t size;
  int64_t mtime;  // 0: unknown
  uint32_t mode;
};
// Found by GoogleTest through the argument's type; it makes a failing case print its name instead
// of the bytes of the struct.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }
class FileInfoParse : public ::testing::TestWithParam<InfoCase> {};

// The size and time values are compared only where they are expected to be known. For an unknown
// one just the flag counts, so the parser may leave anything in the value.
TEST_P(FileInfoParse, Fields) {
  const InfoCase& c = GetParam();
  const FileInfo i = parse(c.text);
  EXPECT_EQ(i.name, c.file);
  EXPECT_EQ(i.has_size, c.has_size);
  if (c.has_size) {
    EXPECT_EQ(i.size, c.size);
  }
  EXPECT_EQ(i.has_time, c.mtime != 0);
  if (c.mtime) {
    EXPECT_EQ(i.mtime, c.mtime);
  }
  EXPECT_EQ(i.mode, c.mode);
}

using namespace std::string_literals;
// The literals are split after "\0" on purpose: joined, "\01025" would be read as the octal escape
// \010 followed by "25". The s suffix keeps the NULs inside the string. A bad field does not spoil
// those after it: in "12x4 10" the size is dropped, yet the time is still read as octal 10, which
// is 8. The size bound is 2 to the 48th, itself still accepted.
INSTANTIATE_TEST_SUITE_P(
    Senders, FileInfoParse,
    ::testing::Values(
        // As lrzsz's sz and sb write it: decimal size, octal time and mode.
        InfoCase{"AllFields", "a.bin\0" "1025 14371573121 100644 0 3 4096\0"s, "a.bin", true,
                 1025, 014371573121, 0100644},
        InfoCase{"NameOnly", "a.bin\0"s, "a.bin", false, 0, 0, 0},
        InfoCase{"SizeOnly", "a\0" "0"s, "a", true, 0, 0, 0},
        InfoCase{"EmptyEndsABatch", std::string(128, '\0'), "", false, 0, 0, 0},
        InfoCase{"NoNulAnywhere", "abc", "abc", false, 0, 0, 0},
        InfoCase{"PaddedWithNuls", "f\0" "12 0\0\0\0\0"s, "f", true, 12, 0, 0},
        // Lies and damage: unknown, never a huge or wrapped number.
        InfoCase{"SizeOverflows", "f\0" "99999999999999999999999999 1"s, "f", false, 0, 1, 0},
        InfoCase{"SizeBeyondBound", "f\0" "281474976710657"s, "f", false, 0, 0, 0},
        InfoCase{"SizeAtBound", "f\0" "281474976710656"s, "f", true, 281474976710656u, 0, 0},
        InfoCase{"SizeWithJunk", "f\0" "12x4 10"s, "f", false, 0, 8, 0},
        InfoCase{"TimeNotOctal", "f\0" "5 19 644"s, "f", true, 5, 0, 0644},
        InfoCase{"TimeTooLate", "f\0" "5 7777777777777"s, "f", true, 5, 0, 0},
        InfoCase{"NegativeSize", "f\0" "-5 1"s, "f", false, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the exact text as well as the way back, because a builder and a parser sharing the same
// mistake, such as writing the time in decimal, would still agree with each other. The returned
// length includes the closing NUL.
TEST(FileInfo, BuildReadsBack) {
  FileInfo i;
  i.name = "data.bin";
  i.has_size = true;
  i.size = 8388608;
  i.has_time = true;
  i.mtime = 1700000000;
  i.mode = 0100644;
  i.files_left = 2;
  i.bytes_left = 9000;
  uint8_t out[200];
  const size_t n = build_file_info(i, out, sizeof out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
            "data.bin\0" "8388608 14524770400 100644 0 2 9000\0"s);
  const FileInfo back = parse_file_info(out, n);
  EXPECT_EQ(back.size, i.size);
  EXPECT_EQ(back.mtime, i.mtime);
  EXPECT_EQ(back.files_left, 2);
  EXPECT_EQ(back.bytes_left, 9000u);
  // Cut to the room there is, always ended by a NUL.
  EXPECT_EQ(build_file_info(i, out, 12), 12u);
  // The name and its NUL take 9 of the 12 bytes, so the seven-digit size cannot fit. The last byte
  // must still be a NUL, or a reader would run on past the end.
  EXPECT_EQ(out[11], 0);
}

// --- Names from the sender ------------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string sender;
  std::string local;  // empty: refused
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class SenderName : public ::testing::TestWithParam<NameCase> {};

// The changed flag says that a usable name differs from the one sent. A refused name, given back
// as an empty string, does not count as changed.
TEST_P(SenderName, MadeLocal) {
  const NameCase& c = GetParam();
  const LocalName n = local_name(c.sender);
  EXPECT_EQ(n.name, c.local);
  EXPECT_EQ(n.changed, !c.local.empty() && c.local != c.sender);
}

const std::string kLong = std::string(300, 'a');
// The limit is 240 bytes. A longer name is shortened before its last extension: 237 letters and
// ".gz" make 240, and the ".tar" is lost with the rest of the middle. Each control byte becomes
// one underscore, DEL and newline included, while bytes above 0x7F stay, so UTF-8 names survive.
INSTANTIATE_TEST_SUITE_P(
    Untrusted, SenderName,
    ::testing::Values(NameCase{"Plain", "x.txt", "x.txt"},
                      NameCase{"UpTheTree", "../../etc/x", "x"},
                      NameCase{"Absolute", "/etc/passwd", "passwd"},
                      NameCase{"DosPath", "C:\\DOS\\X.TXT", "X.TXT"},
                      NameCase{"Dot", ".", ""},
                      NameCase{"DotDot", "..", ""},
                      NameCase{"DotDotAtEnd", "a/..", ""},
                      NameCase{"Empty", "", ""},
                      NameCase{"Directory", "dir/", ""},
                      NameCase{"ControlsCleaned", "a\x1b[2Jb\x7f\n", "a_[2Jb__"},
                      NameCase{"HiddenKept", ".profile", ".profile"},
                      NameCase{"Utf8Kept", "d\xc3\xa9j\xc3\xa0.txt", "d\xc3\xa9j\xc3\xa0.txt"},
                      NameCase{"AtTheLimit", std::string(240, 'b'), std::string(240, 'b')},
                      NameCase{"LongCutKeepingExtension", kLong + ".tar.gz",
                               std::string(237, 'a') + ".gz"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each é takes two bytes, so 240 bytes hold exactly 120 of them. With a 'z' in front, 119 of them
// end at byte 239 and the next would need bytes 240 and 241; the cut therefore falls back to 239
// rather than leave half a character.
TEST(SenderName, LongUtf8IsCutOnASequenceBoundary) {
  std::string e_acute;
  for (int i = 0; i < 200; ++i) e_acute += "\xc3\xa9";  // 400 bytes
  const LocalName n = local_name(e_acute);
  EXPECT_EQ(n.name.size(), 240u);
  EXPECT_EQ(n.name, e_acute.substr(0, 240));
  const LocalName odd = local_name("z" + e_acute);  // the 240th byte starts a sequence
  EXPECT_EQ(odd.name.size(), 239u);
}

// --- YMODEM's blocks ---------------------------------------------------------------------------

TEST(YmodemBlock, Block0) {
  FileInfo i;
  i.name = "f.bin";
  i.size = 1025;
  // Room for the longer block, since build_block0 chooses between 128 and 1024 bytes by itself and
  // returns which it took.
  uint8_t out[ymodem::kLongBlock];
  ASSERT_EQ(ymodem::build_block0(i, out), 128);
  EXPECT_EQ(parse_file_info(out, 128).size, 1025u);
  // The unused rest of the block must be NULs, whatever the buffer held before.
  EXPECT_EQ(out[127], 0);
  // A name too long for 128 bytes takes a 1024-byte block.
  i.name = std::string(200, 'n');
  ASSERT_EQ(ymodem::build_block0(i, out), 1024);
  EXPECT_EQ(parse_file_info(out, 1024).name, i.name);
  // The end of the batch: all NULs.
  ASSERT_EQ(ymodem::build_block0(FileInfo{}, out), 128);
  // An empty name is what tells the receiver that no more files follow, so a default FileInfo must
  // not leave even a size behind.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 128), std::string(128, '\0'));
}

// A frame is a start byte, the block number, its complement, the data and the check. With a CRC
// that is 3 + 1024 + 2 = 1029 bytes; with the one-byte checksum, 3 + 128 + 1 = 132. The start byte
// tells the two data lengths apart.
TEST(YmodemBlock, FrameLayout) {
  uint8_t data[1024];
  for (int i = 0; i < 1024; ++i) data[i] = uint8_t(i * 7);
  uint8_t f[ymodem::kMaxFrame];
  ASSERT_EQ(ymodem::frame_block(3, data, 1024, true, f), 1029);
  EXPECT_EQ(f[0], ymodem::kStx);
  // The complement of block 3 is 255 - 3 = 252.
  EXPECT_EQ(f[2], 252);
  const uint16_t crc = crc16_of(data, 1024);
  // The CRC goes out high byte first, right after the data, which ends at index 1026.
  EXPECT_EQ(f[1027], crc >> 8);
  EXPECT_EQ(f[1028], crc & 0xFF);
  ASSERT_EQ(ymodem::frame_block(0, data, 128, false, f), 132);
  EXPECT_EQ(f[0], ymodem::kSoh);
}

TEST(YmodemBlock, Verdicts) {
  using V = ymodem::Verdict;
  uint8_t data[1024] = {1, 2, 3};
  const uint16_t crc = crc16_of(data, 1024);
  // Builds a received block from its number, the complement as it arrived and the check as it
  // arrived, so that each case can damage one of them alone.
  auto block = [&](uint8_t n, uint8_t comp, uint16_t check) {
    return ymodem::Block{n, comp, data, 1024, check};
  };
  struct Case {
    const char* name;
    ymodem::Block b;
    uint8_t expected;
    V verdict;
  } cases[] = {
      {"next", block(5, 250, crc), 5, V::kAccept},
      {"repeat", block(4, 251, crc), 5, V::kRepeat},
      {"wraps", block(0, 255, crc), 0, V::kAccept},
      {"repeat of 255", block(255, 0, crc), 0, V::kRepeat},
      {"complement", block(5, 251, crc), 5, V::kBadNumber},
      {"ahead", block(7, 248, crc), 5, V::kOutOfOrder},
      {"crc", block(5, 250, uint16_t(crc ^ 1)), 5, V::kBadCheck},
  };
  // Numbers wrap at 256, so when 0 is expected, 255 is the block before it and counts as a repeat.
  // In the "complement" case 5 + 251 is 256 instead of 255, so the number cannot be relied on,
  // though it is the one expected. The "ahead" block is sound in itself but neither the expected
  // one nor the one before.
  for (const Case& c : cases) EXPECT_EQ(ymodem::judge_block(c.b, true, c.expected), c.verdict) << c.name;
}

}  // namespace
}  // namespace transfer
