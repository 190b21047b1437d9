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
  stride_ = 0;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blocks_.resize(size_t((capacity_ + kBlockLines - 1) / kBlockLines));
}

Scrollback::Block* Scrollback::block_for(int slot) {
  std::unique_ptr<Block>& b = blocks_[size_t(slot / kBlockLines)];
  if (!b) {
    b.reset(new (std::nothrow) Block);
    if (!b) return nullptr;
  }
  if (!b->cells) b->cells.reset(new (std::nothrow) Cell[size_t(kBlockLines) * size_t(stride_)]);
  return b->cells ? b.get() : nullptr;
}

bool Scrollback::widen(int stride) {
  std::vector<std::unique_ptr<Cell[]>> wider(blocks_.size());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!blocks_[i] || !blocks_[i]->cells) continue;
    wider[i].reset(new (std::nothrow) Cell[size_t(kBlockLines) * size_t(stride)]);
    if (!wider[i]) return false;
  }
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!wider[i]) continue;
    Block& b = *blocks_[i];
    for (int k = 0; k < kBlockLines; ++k)
      std::memcpy(&wider[i][size_t(k) * size_t(stride)], &b.cells[size_t(k) * size_t(stride_)],
                  sizeof(Cell) * b.widths[k]);
    b.cells = std::move(wider[i]);
  }
  stride_ = stride;
  return true;
}

void Scrollback::push(const Cell* cells, int width) {
  if (capacity_ == 0) return;
  width = std::clamp(width, 0, kMaxWidth);
  if (width > stride_ && !widen(width)) width = stride_;
  const int slot = int(total_ % uint64_t(capacity_));
  ++total_;
  if (count_ < capacity_) ++count_;
  Block* b = block_for(slot);
  if (!b) return;  // no memory: the line reads as an empty one
  const int k = slot % kBlockLines;
  std::memcpy(&b->cells[size_t(k) * size_t(stride_)], cells, sizeof(Cell) * size_t(width));
  b->widths[k] = uint16_t(width);
}

Scrollback::Line Scrollback::line(uint64_t n) const {
  if (!holds(n)) return {};
  const int slot = int(n % uint64_t(capacity_));
  const Block* b = blocks_[size_t(slot / kBlockLines)].get();
  if (!b || !b->cells) return {};
  const int k = slot % kBlockLines;
  return {&b->cells[size_t(k) * size_t(stride_)], b->widths[k]};
}

size_t Scrollback::bound_bytes() const {
  return size_t(capacity_) * (size_t(stride_) * sizeof(Cell) + sizeof(uint16_t));
}

namespace {
Scrollback g_scrollback;
}  // namespace

Scrollback& scrollback() { return g_scrollback; }

void reset_scrollback() { g_scrollback.set_capacity(Scrollback::kDefaultLines); }

}  // namespace terminal
