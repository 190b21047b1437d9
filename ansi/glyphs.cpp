#include "ansi/glyphs.h"

#include "platform/cp437.h"

namespace ansi {

namespace {

// The DEC special graphics set (ESC ( 0) for 5Fh-7Eh, as code page 437 shows it: the line
// drawing exactly, the rest as near as the code page has it.
constexpr uint8_t kR = kReplacementGlyph;
constexpr uint8_t kDecGraphics[32] = {
    ' ',  0x04, 0xB1, kR,   kR,   kR,   kR,   0xF8,  // _ ` a b c d e f
    0xF1, kR,   kR,   0xD9, 0xBF, 0xDA, 0xC0, 0xC5,  // g h i j k l m n
    0xC4, 0xC4, 0xC4, 0xC4, '_',  0xC3, 0xB4, 0xC1,  // o p q r s t u v
    0xC2, 0xB3, 0xF3, 0xF2, 0xE3, kR,   0x9C, 0xFA,  // w x y z { | } ~
};

}  // namespace

uint8_t dec_graphics_glyph(uint8_t c) {
  return c >= 0x5F && c <= 0x7E ? kDecGraphics[c - 0x5F] : c;
}

uint8_t received_glyph(uint32_t code_point) {
  return platform::unicode_to_cp437(code_point, platform::Cp437Match::kNearest)
      .value_or(kReplacementGlyph);
}

int cell_width(uint32_t c) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kZero[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
      {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF},
      {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
      {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
      {0xE0100, 0xE01EF},
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  if (c < 0x300) return 1;
  for (const Range& r : kZero)
    if (c >= r.first && c <= r.last) return 0;
  for (const Range& r : kWide)
    if (c >= r.first && c <= r.last) return 2;
  return 1;
}

}  // namespace ansi
