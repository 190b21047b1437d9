/*
 * Renders rectangles of the text screen as strings that tests can compare. Rows are joined by
 * newlines with none after the last; text goes through glyph, which leaves only printable ASCII,
 * and attributes are printed as hex.
 */
#include "platform/fake/screen_picture.h"

#include <cstdio>

namespace platform::fake {

namespace {
char glyph(uint8_t c) {
  switch (c) {
    case 218: case 191: case 192: case 217: case 195: case 180: case 194: case 193: case 197:
      return '+';
    case 196: return '-';
    case 179: return '|';
    default: return (c >= 32 && c < 127) ? char(c) : '.';
  }
}
}  // namespace

std::string row_text(const TextScreen& s, int row, int left, int right) {
  std::string out;
  if (right == 0) right = s.columns();
  for (int c = left; c <= right; ++c) out += glyph(s.at(c, row).ch);
  return out;
}

std::string text_picture(const TextScreen& s, int left, int top, int right, int bottom) {
  std::string out;
  for (int r = top; r <= bottom; ++r) {
    out += row_text(s, r, left, right);
    if (r < bottom) out += '\n';
  }
  return out;
}

// In text_picture a right edge of 0 reaches row_text and means the last column; here, with left at
// 1, it gives empty rows.
std::string attr_picture(const TextScreen& s, int left, int top, int right, int bottom) {
  std::string out;
  char buf[4];
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      std::snprintf(buf, sizeof buf, "%02X", s.at(c, r).attr);
      if (c > left) out += ' ';
      out += buf;
    }
    if (r < bottom) out += '\n';
  }
  return out;
}

}  // namespace platform::fake
