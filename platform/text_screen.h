// The text screen: our display memory, as large as the host terminal (80 x 25 at start and
// in tests, the PC's screen). Every drawing operation of the programs ends here; the display
// (posix/display.h) only presents it. Cells hold a code page 437 byte and an attribute byte.
// Offsets are cell indexes from 0, row after row; (column, row) are screen positions from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The PC's screen: the size a screen starts with, and the one every test draws on.
constexpr int kPcColumns = 80;
constexpr int kPcRows = 25;
// The smallest terminal the programs lay themselves out on (the terminal window's interior
// is then 78 x 20), and the largest size a screen takes (a larger terminal shows it in its
// top-left corner).
constexpr int kMinColumns = 80;
constexpr int kMinRows = 24;
constexpr int kMaxColumns = 1000;
constexpr int kMaxRows = 500;

// A screen size as the command line gives it, "COLUMNSxROWS" (e.g. "80x25"), from
// kMinColumns x kMinRows to kMaxColumns x kMaxRows. False, with the reason, otherwise.
bool parse_screen_size(std::string_view text, int& columns, int& rows, std::string& error);

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// `count` cells of the characters of `text`, all in attribute `attr`, and `count` copies of
// one cell: the row writers of the screen and of the ANSI screen's own cells.
void put_text_cells(Cell* out, const uint8_t* text, int count, uint8_t attr);
void fill_cells(Cell* out, int count, Cell cell);

class TextScreen {
 public:
  TextScreen() : TextScreen(kPcColumns, kPcRows) {}
  TextScreen(int columns, int rows) { resize(columns, rows); }

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cell_count() const { return columns_ * rows_; }
  int offset(int column, int row) const { return (row - 1) * columns_ + (column - 1); }

  // A new size, within 1 .. kMaxColumns and 1 .. kMaxRows: what fits of the cells keeps its
  // place, the rest is blank (light grey on black).
  void resize(int columns, int rows);

  const Cell& at(int column, int row) const { return cells_[size_t(offset(column, row))]; }
  const Cell* cells() const { return cells_.data(); }

  // Writes a run of cells from `offset` on; whatever would fall past the last cell is cut.
  void write(int offset, const Cell* run, int count);
  // Writes `count` characters, all in attribute `attr`, from `offset` on, cut the same way.
  void write_text(int offset, const uint8_t* text, int count, uint8_t attr);
  // Writes one cell `count` times from `offset` on, cut the same way.
  void fill(int offset, Cell cell, int count);
  void put(int column, int row, Cell cell) {
    if (unsigned(column - 1) >= unsigned(columns_) || unsigned(row - 1) >= unsigned(rows_)) {
      ++outside_calls_;
      return;
    }
    cells_[size_t(offset(column, row))] = cell;
    ++generation_;
  }

  // Copies a rectangle out (row-major, (right-left+1) cells a row) and back in.
  void save_rect(int left, int top, int right, int bottom, Cell* out) const;
  void restore_rect(int left, int top, int right, int bottom, const Cell* in);
  // Moves the rows of a rectangle one row up (direction > 0) or down; the row that comes free
  // keeps its old content unless `fill` is given.
  void shift_rect(int left, int top, int right, int bottom, int direction, const Cell* fill);
  // Moves the rows of a rectangle `rows` rows up at once (rows that go past its top are
  // gone) and fills the rows that come free: as `rows` shifts up with the fill, in one pass.
  void scroll_rect_up(int left, int top, int right, int bottom, int rows, Cell fill);

  // Bumped on every change, so the display can tell whether there is anything to present.
  uint64_t generation() const { return generation_; }
  // Calls that reached outside the cells (a write cut or ignored, a rectangle not on the
  // screen). The screen stays whole either way; a sound program never makes one.
  uint64_t outside_calls() const { return outside_calls_; }

 private:
  bool valid_rect(int left, int top, int right, int bottom) const;

  int columns_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  uint64_t generation_ = 1;
  mutable uint64_t outside_calls_ = 0;
};

}  // namespace platform
