// The scrollback: the lines that left the top of the terminal window, with their colours, in
// a ring of at most `capacity` lines (the oldest goes when a new one comes to a full ring).
// Lines are numbered in the order they came, from 0, for the whole run; a line keeps the
// width it had when it left (where it is shown later it is cut or padded). Viewing it and
// writing it to a file are scrollback_view.h's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text_screen.h"

namespace terminal {

class Scrollback {
 public:
  static constexpr int kDefaultLines = 10'000;
  static constexpr int kMaxLines = 1'000'000;
  static constexpr int kMaxWidth = 1000;

  struct Line {
    const platform::Cell* cells = nullptr;  // null for a line it could find no memory for
    int width = 0;
  };

  explicit Scrollback(int capacity = kDefaultLines) { set_capacity(capacity); }

  // Empties it and frees its memory; from then on it keeps `lines` lines (0: none, and at
  // most kMaxLines).
  void set_capacity(int lines);
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  // The number the next line will have; the oldest kept is total() - count().
  uint64_t total() const { return total_; }
  uint64_t first() const { return total_ - uint64_t(count_); }
  bool holds(uint64_t n) const { return n >= first() && n < total_; }

  // Takes a copy of a line of `width` cells (cut to kMaxWidth). Memory comes a block of lines
  // at a time as they arrive, so a short session costs little; it never holds more than
  // capacity lines as wide as the widest line taken, and a width for each line only once
  // lines of more than one width are kept (the window was resized).
  void push(const platform::Cell* cells, int width);
  // Line `n`, which holds(n); valid until the next push.
  Line line(uint64_t n) const;

  // What its lines take at most now: capacity lines of the widest line taken so far, and
  // their widths once they differ.
  size_t bound_bytes() const;

 private:
  static constexpr int kBlockLines = 256;
  struct Block {
    std::unique_ptr<platform::Cell[]> cells;  // lines_in(block) lines of stride_ cells
    std::unique_ptr<uint16_t[]> widths;       // only once the widths differ
  };
  int lines_in(size_t block) const;
  // A wider line than any before: every block is copied to the new stride. False when there
  // is no memory for it (the line is then cut to the old stride).
  bool widen(int stride);
  // The lines start to differ in width: each block gets its widths, the lines it holds all
  // `width_` wide. False when there is no memory for it (the line then takes the old width).
  bool keep_widths();
  Block* block_for(int slot);

  int capacity_ = 0;
  int count_ = 0;
  uint64_t total_ = 0;
  int next_slot_ = 0;   // total_ % capacity_, kept so that a line costs no division
  int stride_ = 0;      // cells a slot holds: the widest line taken
  int width_ = -1;      // every line's width while they are all alike (-1: none yet)
  bool mixed_ = false;  // lines of more than one width: each block keeps its lines' widths
  std::vector<Block> blocks_;
};

// The program's one scrollback (Scrollback::kDefaultLines until the command line says).
Scrollback& scrollback();
// Takes a line that leaves the window's top; nothing when the scrollback is off.
inline void keep_scrolled_line(const platform::Cell* cells, int width) {
  Scrollback& s = scrollback();
  if (s.capacity() > 0) s.push(cells, width);
}
// Back to the load value: empty, kDefaultLines (part of reset_terminal).
void reset_scrollback();

}  // namespace terminal
