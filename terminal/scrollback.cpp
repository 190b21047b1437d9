/*
 * Stores lines in a ring of slots cut into blocks, each slot stride_ cells wide. push first has
 * widen or keep_widths change the layout if the line's width calls for it, then block_for
 * allocates the slot's block on first use. line finds the slot again from the line's number alone.
 * A failed allocation of cells or widths throws nothing: the line is cut, padded or reads as
 * empty.
 */
#include "terminal/scrollback.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace terminal {

using platform::Cell;

void Scrollback::set_capacity(int lines) {
  capacity_ = std::clamp(lines, 0, kMaxLines);
  count_ = 0;
  total_ = 0;
  next_slot_ = 0;
  stride_ = 0;
  width_ = -1;
  mixed_ = false;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blocks_.resize(size_t((capacity_ + kBlockLines - 1) / kBlockLines));
}

int Scrollback::lines_in(size_t block) const {
  // The last block may be shorter: 10,000 lines make 40 blocks, the last with 10,000 - 39 * 256 =
  // 16.
  return std::min(kBlockLines, capacity_ - int(block) * kBlockLines);
}

Scrollback::Block* Scrollback::block_for(int slot) {
  const size_t i = size_t(slot / kBlockLines);
  Block& b = blocks_[i];
  const size_t lines = size_t(lines_in(i));
  if (!b.cells) b.cells.reset(new (std::nothrow) Cell[lines * size_t(stride_)]);
  // Zeroed, so lines counted while the block had no widths read as empty.
  if (mixed_ && !b.widths) b.widths.reset(new (std::nothrow) uint16_t[lines]());
  return b.cells && (!mixed_ || b.widths) ? &b : nullptr;
}

bool Scrollback::widen(int stride) {
  // Every new array is allocated before any old one is given up, so a failure leaves blocks_ and
  // stride_ as they were.
  std::vector<std::unique_ptr<Cell[]>> wider(blocks_.size());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!blocks_[i].cells) continue;
    wider[i].reset(new (std::nothrow) Cell[size_t(lines_in(i)) * size_t(stride)]);
    if (!wider[i]) return false;
  }
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!wider[i]) continue;
    Block& b = blocks_[i];
    for (int k = 0; k < lines_in(i); ++k)
      std::memcpy(&wider[i][size_t(k) * size_t(stride)], &b.cells[size_t(k) * size_t(stride_)],
                  sizeof(Cell) * size_t(stride_));
    b.cells = std::move(wider[i]);
  }
  stride_ = stride;
  return true;
}

bool Scrollback::keep_widths() {
  std::vector<std::unique_ptr<uint16_t[]>> widths(blocks_.size());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!blocks_[i].cells) continue;
    widths[i].reset(new (std::nothrow) uint16_t[size_t(lines_in(i))]);
    if (!widths[i]) return false;
    std::fill_n(widths[i].get(), lines_in(i), uint16_t(width_));
  }
  for (size_t i = 0; i < blocks_.size(); ++i) blocks_[i].widths = std::move(widths[i]);
  mixed_ = true;
  return true;
}

void Scrollback::push(const Cell* cells, int width) {
  if (capacity_ == 0) return;
  width = std::clamp(width, 0, kMaxWidth);
  if (width > stride_ && !widen(width)) width = stride_;
  if (width_ < 0) width_ = width;
  // Without the memory for a width each, the line takes the others' width, cut or padded.
  int kept = width;
  // With lines of 80 kept and no memory for widths, a line of 132 is cut to 80 and one of 40
  // padded to 80.
  if (width != width_ && !mixed_ && !keep_widths()) kept = width_;
  const int slot = next_slot_;
  if (++next_slot_ == capacity_) next_slot_ = 0;
  ++total_;
  if (count_ < capacity_) ++count_;
  Block* b = block_for(slot);
  if (!b) return;  // no memory: the line reads as an empty one
  const int k = slot % kBlockLines;
  Cell* to = &b->cells[size_t(k) * size_t(stride_)];
  const int copied = std::min(width, kept);
  std::memcpy(to, cells, sizeof(Cell) * size_t(copied));
  std::fill(to + copied, to + kept, Cell{});
  if (mixed_) b->widths[k] = uint16_t(kept);
}

Scrollback::Line Scrollback::line(uint64_t n) const {
  if (!holds(n)) return {};
  const int slot = int(n % uint64_t(capacity_));
  const Block& b = blocks_[size_t(slot / kBlockLines)];
  if (!b.cells || (mixed_ && !b.widths)) return {};
  const int k = slot % kBlockLines;
  return {&b.cells[size_t(k) * size_t(stride_)], mixed_ ? b.widths[k] : width_};
}

size_t Scrollback::bound_bytes() const {
  return size_t(capacity_) * (size_t(stride_) * sizeof(Cell) + (mixed_ ? sizeof(uint16_t) : 0));
}

namespace {
Scrollback g_scrollback;
}  // namespace

Scrollback& scrollback() { return g_scrollback; }

void reset_scrollback() { g_scrollback.set_capacity(Scrollback::kDefaultLines); }

}  // namespace terminal
