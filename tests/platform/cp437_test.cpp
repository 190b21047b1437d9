// Code page 437 and Unicode: each byte's glyph comes back as that byte, and a code point
// becomes a byte only at the level that allows it (text, control-code glyphs, look-alikes).
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::Cp437Match;
using platform::cp437_to_unicode;
using platform::unicode_to_cp437;

constexpr std::optional<uint8_t> kNone;

struct Row {
  const char* name;
  char32_t code_point;
  std::optional<uint8_t> text, glyphs, nearest;
};

const Row kRows[] = {
    {"AsciiLetter", U'A', 'A', 'A', 'A'},
    {"AsciiTilde", U'~', '~', '~', '~'},
    {"Accent", U'é', 0x82, 0x82, 0x82},
    {"Greek", U'α', 0xE0, 0xE0, 0xE0},
    {"BoxDrawing", U'│', 0xB3, 0xB3, 0xB3},
    {"NoBreakSpaceIsFF", 0x00A0, 0xFF, 0xFF, 0xFF},
    {"MiddleDotAndBullet", U'·', 0xFA, 0xFA, 0xFA},
    {"BulletOperator", 0x2219, 0xF9, 0xF9, 0xF9},
    // The control codes' glyphs are cells, not text: typed or read, they would be controls.
    {"SmileIsCtrlA", U'☺', kNone, 0x01, 0x01},
    {"HouseIs7F", U'⌂', kNone, 0x7F, 0x7F},
    {"HighestCodePointInTheTable", U'♫', kNone, 0x0E, 0x0E},
    // Look-alikes only for drawing.
    {"EmDashLooksLikeALine", U'—', kNone, kNone, 0xC4},
    {"CurlyQuote", U'’', kNone, kNone, '\''},
    {"RoundedCorner", U'╭', kNone, kNone, 0xDA},
    // Never a byte.
    {"Euro", U'€', kNone, kNone, kNone},
    {"LineFeed", 0x0A, kNone, kNone, kNone},
    {"Nul", 0x00, kNone, kNone, kNone},
    {"Delete", 0x7F, kNone, kNone, kNone},
    {"C1Control", 0x85, kNone, kNone, kNone},
    {"LastCodePoint", 0x10FFFF, kNone, kNone, kNone},
};

TEST(Cp437, CodePointsBecomeBytesOnlyAtTheirLevel) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(unicode_to_cp437(row.code_point), row.text);
    EXPECT_EQ(unicode_to_cp437(row.code_point, Cp437Match::kGlyphs), row.glyphs);
    EXPECT_EQ(unicode_to_cp437(row.code_point, Cp437Match::kNearest), row.nearest);
  }
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t u = cp437_to_unicode(uint8_t(b));
    const bool control = b < 0x20 || b == 0x7F;
    EXPECT_EQ(unicode_to_cp437(u), control ? kNone : std::optional<uint8_t>(b));
    EXPECT_EQ(unicode_to_cp437(u, Cp437Match::kGlyphs), b);
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');
}

}  // namespace
