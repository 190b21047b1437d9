// The 80 x 25 text screen: our display memory. Every drawing operation of the programs ends
// here; the display (posix/display.h) only presents it. Cells hold a code page 437 byte and an
// attribute byte. Offsets are cell indexes 0..1999; (column, row) are screen positions from 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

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
  static constexpr int offset(int column, int row) {
    return (row - 1) * kScreenColumns + (column - 1);
  }

  const Cell& at(int column, int row) const { return cells_[offset(column, row)]; }
  const Cell* cells() const { return cells_; }

  // Writes a run of cells from `offset` on; whatever would fall past the last cell is cut.
  void write(int offset, const Cell* run, int count);
  // Writes `count` characters, all in attribute `attr`, from `offset` on, cut the same way.
  void write_text(int offset, const uint8_t* text, int count, uint8_t attr);
  // Writes one cell `count` times from `offset` on, cut the same way.
  void fill(int offset, Cell cell, int count);
  void put(int column, int row, Cell cell);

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
  // Calls that reached outside the 2000 cells (a write cut or ignored, a rectangle not on the
  // screen). The screen stays whole either way; a sound program never makes one.
  uint64_t outside_calls() const { return outside_calls_; }

 private:
  bool valid_rect(int left, int top, int right, int bottom) const;

  Cell cells_[kScreenCells];
  uint64_t generation_ = 1;
  mutable uint64_t outside_calls_ = 0;
};

}  // namespace platform
