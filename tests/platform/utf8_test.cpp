// The UTF-8 push decoder at the edges of each length and of the code points it refuses, and
// the buffer reading built on it.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int32_t kMore = Utf8Decoder::kMore;
constexpr int32_t kBad = Utf8Decoder::kInvalid;
constexpr int32_t kCut = Utf8Decoder::kCutShort;

// What the decoder gives for each byte; a byte that cut a character short is fed again, as
// the decoder's users do, and gives a second outcome.
std::vector<int32_t> outcomes(const std::string& bytes) {
  Utf8Decoder d;
  std::vector<int32_t> out;
  for (char ch : bytes) {
    const uint8_t b = uint8_t(ch);
    int32_t r = d.feed(b);
    out.push_back(r);
    if (r == kCut) out.push_back(d.feed(b));
  }
  return out;
}

TEST(Utf8Decoder, EdgesOfEachLengthAndOfWhatIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"ASCII", "A\x7f", {'A', 0x7F}},
      {"two bytes, first and last", "\xc2\x80\xdf\xbf", {kMore, 0x80, kMore, 0x7FF}},
      {"three bytes, first and last", "\xe0\xa0\x80\xef\xbf\xbf",
       {kMore, kMore, 0x800, kMore, kMore, 0xFFFF}},
      {"four bytes, first and last", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       {kMore, kMore, kMore, 0x10000, kMore, kMore, kMore, 0x10FFFF}},
      {"around the surrogates", "\xed\x9f\xbf\xee\x80\x80",
       {kMore, kMore, 0xD7FF, kMore, kMore, 0xE000}},
      // A character of the right shape that is refused is one bad character, known at its end.
      {"first surrogate", "\xed\xa0\x80", {kMore, kMore, kBad}},
      {"last surrogate", "\xed\xbf\xbf", {kMore, kMore, kBad}},
      {"overlong, three bytes", "\xe0\x9f\xbf", {kMore, kMore, kBad}},
      {"overlong, four bytes", "\xf0\x8f\xbf\xbf", {kMore, kMore, kMore, kBad}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {kMore, kMore, kMore, kBad}},
      // Bytes no character starts with.
      {"C0, C1, F5, FF", "\xc0\xc1\xf5\xff", {kBad, kBad, kBad, kBad}},
      {"stray continuations", "\x80\xbf", {kBad, kBad}},
      // Cut short: the byte that ends it is read again on its own.
      {"by ASCII", "\xe2\x82" "a", {kMore, kMore, kCut, 'a'}},
      {"by a lead byte", "\xc3\xc3\xa9", {kMore, kCut, kMore, 0xE9}},
      {"by a byte no character starts with", "\xf0\x9f\xff", {kMore, kMore, kCut, kBad}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcomes(c.bytes), c.want) << c.name;
}

TEST(Utf8Decoder, ResetForgetsAHalfCharacter) {
  Utf8Decoder d;
  EXPECT_EQ(d.feed(0xE2), kMore);
  EXPECT_TRUE(d.pending());
  d.reset();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed(0x82), kBad);
}

// Every code point but the surrogates comes back whole from its own bytes, however they are
// read: by the push machine or from a buffer.
TEST(Utf8Decoder, EveryCodePointComesBackFromItsBytes) {
  Utf8Decoder d;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;
    std::string bytes;
    append_utf8(bytes, cp);
    int32_t r = kMore;
    for (size_t i = 0; i < bytes.size(); ++i) {
      ASSERT_EQ(r, kMore) << std::hex << uint32_t(cp);
      r = d.feed(uint8_t(bytes[i]));
    }
    ASSERT_EQ(r, int32_t(cp)) << std::hex << uint32_t(cp);
    char32_t back = 0;
    ASSERT_EQ(decode_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back),
              int(bytes.size()));
    ASSERT_EQ(uint32_t(back), uint32_t(cp));
  }
}

TEST(DecodeUtf8, LengthOfTheFirstCharacterOrNone) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t available;
    int length;
    char32_t c;
  };
  const Case cases[] = {
      {"ASCII, more after it", "ab", 2, 1, 'a'},
      {"a character, more after it", "\xe2\x82\xac!", 4, 3, 0x20AC},
      {"cut short by the buffer", "\xe2\x82\xac", 2, 0, 0},
      {"cut short by a byte", "\xe2\x82!", 3, 0, 0},
      {"a surrogate", "\xed\xa0\x80", 3, 0, 0},
      {"a stray continuation", "\x80", 1, 0, 0},
      {"nothing", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    char32_t got = 0;
    EXPECT_EQ(decode_utf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.available, got),
              c.length)
        << c.name;
    if (c.length) {
      EXPECT_EQ(uint32_t(got), uint32_t(c.c)) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
