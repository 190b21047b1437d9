// Code page 437 and Unicode, the one table between them: the glyph each byte of a cell is
// shown as (codes 01h-1Fh and 7Fh as the PC's display glyphs, not as controls), and the way
// back for text that arrives as Unicode (typed at the host terminal, read from a UTF-8 file,
// received from a UTF-8 host).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

extern const char32_t kCp437ToUnicode[256];

// The code point byte `b` is shown as. 00h shows as a blank (U+0020), FFh is U+00A0.
inline char32_t cp437_to_unicode(uint8_t b) { return kCp437ToUnicode[b]; }

// How far unicode_to_cp437 may go for a byte; each level takes in the ones before it.
enum class Cp437Match : uint8_t {
  // The code page's characters: ASCII 20h-7Eh and 80h-FFh. What typed text and text files
  // may become without changing meaning.
  kText,
  // Also the display glyphs of the control codes 01h-1Fh and 7Fh (U+263A as 01h, U+2302 as
  // 7Fh): a cell may hold them, a key or a line byte of that value is a control.
  kGlyphs,
  // Also characters the code page shows nearly: typographic dashes and quotes, heavy and
  // rounded box drawing. For drawing received text only: they do not come back the same.
  kNearest,
};

// The code page 437 byte for code point `c`, or none when the code page has no byte for it
// at `match`. C0 controls (below U+0020) and DEL have none at any level.
std::optional<uint8_t> unicode_to_cp437(char32_t c, Cp437Match match = Cp437Match::kText);

}  // namespace platform
