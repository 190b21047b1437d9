/*
 * Marks, hides, deletes, moves and copies whole lines of the grid, turning line numbers that count
 * from 1 into character offsets at 78 to a line. Marking keeps the first line no later than the
 * last; deleting or pasting clears both marks, since the numbers would then point at other text.
 */
#include "editor/blocks.h"

#include <algorithm>
#include <memory>
#include <new>

#include "editor/display.h"
#include "editor/editor_state.h"
#include "ui/error_box.h"

namespace editor {

namespace {

EditorState& st() { return editor_state; }
int current_line_number() { return cursor_line() + 1; }
bool block_marked() { return st().mark_first != 0 && st().mark_last != 0; }

}  // namespace

void mark_begin() {
  EditorState& e = st();
  e.mark_first = current_line_number();
  if (e.mark_first > e.mark_last) e.mark_last = e.mark_first;
  redraw_from(0);
}

void mark_end() {
  EditorState& e = st();
  e.mark_last = current_line_number();
  if (e.mark_last < e.mark_first) e.mark_first = e.mark_last;
  redraw_from(0);
}

void hide_block() {
  st().mark_first = st().mark_last = 0;
  redraw_from(0);
}

void delete_block() {
  EditorState& e = st();
  if (!block_marked()) {
    ui::show_error(kNoBlock);
    return;
  }
  const int s = (e.mark_first - 1) * kLineWidth, end = e.mark_last * kLineWidth;
  close_gap(s, end - s);
  e.mark_first = e.mark_last = 0;
}

void move_copy_block(int move) {
  EditorState& e = st();
  if (!block_marked()) {
    ui::show_error(kNoBlock);
    return;
  }
  const int line = cursor_line();
  if (e.mark_first - 1 <= line && line <= e.mark_last - 1) {
    ui::show_error(kIntoItself);
    return;
  }
  const int n = (e.mark_last - e.mark_first + 1) * kLineWidth;
  std::unique_ptr<Char[]> copy(new (std::nothrow) Char[size_t(n)]);
  if (!copy) return;
  std::copy_n(line_text(e.mark_first - 1), n, copy.get());
  int d = line * kLineWidth;
  if (move) {
    if (line > e.mark_first - 1) d -= n;
    delete_block();
  }
  // The lines that the block pushes off the grid's end must be blank: a copy never drops
  // text (a move always finds the blanks its own removal left).
  if (d + n > e.buffer_end || !tail_blank(n)) {
    ui::show_error(kNoRoom);
  } else {
    open_gap(d, n);
    std::copy_n(copy.get(), n, e.text + d);
  }
  e.mark_first = e.mark_last = 0;
  redraw_from(0);
}

}  // namespace editor
