#include "platform/text_screen.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool parse_screen_size(std::string_view text, int& columns, int& rows, std::string& error) {
  auto number = [](std::string_view s, int& out) {
    if (s.empty() || s.size() > 4) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  const size_t x = text.find_first_of("xX");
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
  if (offset < 0 || offset >= cells || count > cells - offset) ++outside_calls_;
  if (offset < 0 || offset >= cells) return;
  count = std::min(count, cells - offset);
  std::memcpy(cells_.data() + offset, run, sizeof(Cell) * count);
  ++generation_;
}

void TextScreen::fill(int offset, Cell cell, int count) {
  if (count <= 0) return;
  const int cells = cell_count();
  if (offset < 0 || offset >= cells || count > cells - offset) ++outside_calls_;
  if (offset < 0 || offset >= cells) return;
  count = std::min(count, cells - offset);
  std::fill_n(cells_.data() + offset, count, cell);
  ++generation_;
}

bool TextScreen::valid_rect(int left, int top, int right, int bottom) const {
  const bool valid = left >= 1 && top >= 1 && right <= columns_ && bottom <= rows_ &&
                     left <= right && top <= bottom;
  if (!valid) ++outside_calls_;
  return valid;
}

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

void TextScreen::shift_rect(int left, int top, int right, int bottom, int direction,
                            const Cell* fill) {
  if (!valid_rect(left, top, right, bottom)) return;
  const int w = right - left + 1;
  if (direction > 0) {
    for (int row = top; row < bottom; ++row)
      std::memmove(cells_.data() + offset(left, row), cells_.data() + offset(left, row + 1), sizeof(Cell) * w);
    if (fill) std::fill_n(cells_.data() + offset(left, bottom), w, *fill);
  } else {
    for (int row = bottom; row > top; --row)
      std::memmove(cells_.data() + offset(left, row), cells_.data() + offset(left, row - 1), sizeof(Cell) * w);
    if (fill) std::fill_n(cells_.data() + offset(left, top), w, *fill);
  }
  ++generation_;
}

}  // namespace platform
