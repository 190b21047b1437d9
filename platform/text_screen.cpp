/*
 * Keeps a text screen as one row-major array of character and attribute cells, and copies, fills
 * and scrolls parts of it. Linear runs are trimmed at the end of the array, while rectangles go
 * through valid_rect first and are refused whole if any edge is out. Both kinds of misfit are
 * counted in outside_calls_, and a call that changes the screen moves generation_ on. The two free
 * functions at the top do the bulk cell writing for runs and freed rows, and the size parser
 * stands apart from the screen object.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// The vector code below stores cells as raw byte pairs, so padding or a wider field would corrupt
// the screen.
static_assert(sizeof(Cell) == 2, "a cell is its character byte, then its attribute byte");

// Sixteen and eight cells at a time where the machine has SSE2 (every x86-64), the last
// block of a row overlapping the one before it rather than a tail one cell at a time: these
// write a received line's text and blank the rows a scroll frees.
void put_text_cells(Cell* out, const uint8_t* text, int count, uint8_t attr) {
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi8(char(attr));
  if (count >= 16) {
    // Interleaving puts the attribute after each character: text 41 42 with attribute 07 is stored
    // as 41 07 42 07.
    auto sixteen = [&](int i) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chars, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chars, attrs));
    };
    for (int i = 0; i + 16 <= count; i += 16) sixteen(i);
    // With a count of 20 the blocks start at 0 and 4; cells 4 to 15 are written twice with the
    // same values, and nothing past the run is read or written.
    if (count % 16) sixteen(count - 16);
    return;
  }
  if (count >= 8) {
    auto eight = [&](int i) {
      const __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chars, attrs));
    };
    eight(0);
    if (count > 8) eight(count - 8);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) out[i] = Cell{text[i], attr};
}

void fill_cells(Cell* out, int count, Cell cell) {
#if defined(__SSE2__)
  if (count >= 8) {
    uint16_t both;
    // Copying the bytes keeps their memory order, so the 16-bit pattern is right on either byte
    // order.
    std::memcpy(&both, &cell, sizeof both);
    const __m128i cells = _mm_set1_epi16(short(both));
    for (int i = 0; i + 8 <= count; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), cells);
    // For a count of 20 this writes cells 12 to 19; when the count is a multiple of 8 it only
    // repeats the last block.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 8), cells);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) out[i] = cell;
}

bool parse_screen_size(std::string_view text, int& columns, int& rows, std::string& error) {
  auto number = [](std::string_view s, int& out) {
    // Four digits at most keep the sum within 9999, so it cannot overflow; an empty part, as in
    // "x25", fails too.
    if (s.empty() || s.size() > 4) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  // Splits at the first x, so a second one lands in the rows part and fails its digit check.
  const size_t x = text.find_first_of("xX");
  // Parsed into locals so that the caller's columns and rows stay untouched on failure.
  int c = 0, r = 0;
  if (x == std::string_view::npos || !number(text.substr(0, x), c) ||
      !number(text.substr(x + 1), r)) {
    error = "--size takes COLUMNSxROWS, such as 80x25, not " + std::string(text);
    return false;
  }
  if (c < kMinColumns || r < kMinRows || c > kMaxColumns || r > kMaxRows) {
    error = "--size " + std::string(text) + " is outside " + std::to_string(kMinColumns) + "x" +
            std::to_string(kMinRows) + " to " + std::to_string(kMaxColumns) + "x" +
            std::to_string(kMaxRows);
    return false;
  }
  columns = c;
  rows = r;
  return true;
}

void TextScreen::resize(int columns, int rows) {
  columns = std::clamp(columns, 1, kMaxColumns);
  rows = std::clamp(rows, 1, kMaxRows);
  if (columns == columns_ && rows == rows_) return;
  std::vector<Cell> cells(size_t(columns) * size_t(rows));
  // The top left overlap survives. It is copied row by row because the row length changes: going
  // from 80 to 100 columns, the second row moves from index 80 to 100.
  const int w = std::min(columns, columns_), h = std::min(rows, rows_);
  for (int r = 0; r < h; ++r)
    std::copy_n(cells_.begin() + ptrdiff_t(r) * columns_, w, cells.begin() + ptrdiff_t(r) * columns);
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  ++generation_;
}

void TextScreen::write(int offset, const Cell* run, int count) {
  if (count <= 0) return;
  const int cells = cell_count();
  // Compared by subtraction, since offset + count could overflow. With 2000 cells, 20 cells at
  // offset 1990 count as outside and are cut to 10. A run crossing a row's end simply continues on
  // the next row.
  if (offset < 0 || offset >= cells || count > cells - offset) ++outside_calls_;
  if (offset < 0 || offset >= cells) return;
  count = std::min(count, cells - offset);
  std::memcpy(cells_.data() + offset, run, sizeof(Cell) * count);
  ++generation_;
}

void TextScreen::write_text(int offset, const uint8_t* text, int count, uint8_t attr) {
  if (count <= 0) return;
  const int cells = cell_count();
  if (offset < 0 || offset >= cells || count > cells - offset) ++outside_calls_;
  if (offset < 0 || offset >= cells) return;
  count = std::min(count, cells - offset);
  put_text_cells(cells_.data() + offset, text, count, attr);
  ++generation_;
}

void TextScreen::fill(int offset, Cell cell, int count) {
  if (count <= 0) return;
  const int cells = cell_count();
  if (offset < 0 || offset >= cells || count > cells - offset) ++outside_calls_;
  if (offset < 0 || offset >= cells) return;
  count = std::min(count, cells - offset);
  fill_cells(cells_.data() + offset, count, cell);
  ++generation_;
}

// Edges are 1-based and inclusive.
bool TextScreen::valid_rect(int left, int top, int right, int bottom) const {
  const bool valid = left >= 1 && top >= 1 && right <= columns_ && bottom <= rows_ &&
                     left <= right && top <= bottom;
  if (!valid) ++outside_calls_;
  return valid;
}

// `out` needs room for width times height cells, packed without gaps; a refused rectangle leaves
// it unwritten.
void TextScreen::save_rect(int left, int top, int right, int bottom, Cell* out) const {
  if (!valid_rect(left, top, right, bottom)) return;
  const int w = right - left + 1;
  for (int row = top; row <= bottom; ++row, out += w)
    std::memcpy(out, cells_.data() + offset(left, row), sizeof(Cell) * w);
}

void TextScreen::restore_rect(int left, int top, int right, int bottom, const Cell* in) {
  if (!valid_rect(left, top, right, bottom)) return;
  const int w = right - left + 1;
  for (int row = top; row <= bottom; ++row, in += w)
    std::memcpy(cells_.data() + offset(left, row), in, sizeof(Cell) * w);
  ++generation_;
}

// Moves by one row: up for a positive direction, down for any other value, zero included. With a
// null `fill` the vacated row keeps its old contents.
void TextScreen::shift_rect(int left, int top, int right, int bottom, int direction,
                            const Cell* fill) {
  if (!valid_rect(left, top, right, bottom)) return;
  const int w = right - left + 1;
  if (direction > 0) {
    for (int row = top; row < bottom; ++row)
      std::memmove(cells_.data() + offset(left, row), cells_.data() + offset(left, row + 1), sizeof(Cell) * w);
    if (fill) std::fill_n(cells_.data() + offset(left, bottom), w, *fill);
  } else {
    // Runs from the bottom, so each row is read before it is overwritten.
    for (int row = bottom; row > top; --row)
      std::memmove(cells_.data() + offset(left, row), cells_.data() + offset(left, row - 1), sizeof(Cell) * w);
    if (fill) std::fill_n(cells_.data() + offset(left, top), w, *fill);
  }
  ++generation_;
}

void TextScreen::scroll_rect_up(int left, int top, int right, int bottom, int rows, Cell fill) {
  if (!valid_rect(left, top, right, bottom) || rows <= 0) return;
  const int w = right - left + 1;
  // Rows 1 to 25 scrolled by 3 keep 22: rows 4 to 25 move to 1 to 22, and 23 to 25 are filled.
  // Scrolling by the height or more keeps none and fills the whole rectangle.
  const int kept = std::max(0, bottom - top + 1 - rows);
  for (int row = top; row < top + kept; ++row)
    std::memmove(cells_.data() + offset(left, row), cells_.data() + offset(left, row + rows),
                 sizeof(Cell) * w);
  for (int row = top + kept; row <= bottom; ++row)
    fill_cells(cells_.data() + offset(left, row), w, fill);
  ++generation_;
}

}  // namespace platform
