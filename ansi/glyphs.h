// What the ANSI screen draws a received character as, in a code page 437 cell: the DEC
// special graphics set, a UTF-8 host's characters (through platform/cp437.h, near look-alikes
// included) and how many cells each takes. The screen itself is screen.h.
#pragma once

#include <cstdint>

namespace ansi {

// The glyph for a code point code page 437 cannot show.
constexpr uint8_t kReplacementGlyph = 0xFE;  // a small square

// The cell for ASCII byte `c` while the DEC special graphics set (ESC ( 0) is in force: 5Fh-7Eh
// are its line drawing and symbols, anything else stays itself.
uint8_t dec_graphics_glyph(uint8_t c);
// The cell for a code point a UTF-8 host sent: its code page 437 byte, the control-code
// glyphs and near look-alikes included, else kReplacementGlyph.
uint8_t received_glyph(uint32_t code_point);
// How many cells a code point takes: 0 (combining marks, zero-width), 1, or 2 (East Asian
// wide, emoji).
int cell_width(uint32_t code_point);

}  // namespace ansi
