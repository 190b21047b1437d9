// Code page 437 and Unicode: the glyph the display shows for each byte of a cell (codes 0-31
// and 127 as the PC's display glyphs, not as controls), and the way back for typed text.
#pragma once

#include <cstdint>

namespace platform {

extern const char32_t kCp437ToUnicode[256];

// The code page 437 byte for a Unicode code point typed at the host terminal, or -1 when the
// code page has none. ASCII 32-126 maps to itself.
int unicode_to_cp437(char32_t c);

}  // namespace platform
