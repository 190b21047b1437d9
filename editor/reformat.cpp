#include "editor/reformat.h"

#include <algorithm>
#include <vector>

#include "editor/display.h"
#include "editor/edit_loop.h"
#include "editor/editor_state.h"
#include "ui/error_box.h"

namespace editor {

namespace {

constexpr int kLast = kLineWidth - 1;    // column 77
constexpr int kMargin = kLineWidth - 2;  // column 76: the last a reformatted word may use

EditorState& st() { return editor_state; }

// Where the last word of a line that has a character in column 77 starts.
int last_word_start(const Char* line) {
  int v = kLast;
  while (v > 0 && line[v - 1] != kBlank) --v;
  return v;
}

// The last word's length as the wrap measures it: column 0 is not counted.
int last_word_length(const Char* line) {
  int i = kLast;
  while (i > 0 && line[i] == kBlank) --i;
  int n = 0;
  for (; i > 0 && line[i] != kBlank; --i) ++n;
  return n;
}

// A piece of w characters can go to the front of the line after `line`.
bool joins_next(int line, int w) {
  if (line + 1 >= st().line_count) return false;
  const Char* next = line_text(line + 1);
  return trailing_blanks(next) >= w + 2 && !starts_indented(next);
}

// A new line can be opened below `line` without pushing text off the grid.
bool can_split_below(int line) {
  return line < st().line_count - 2 && line_blank(st().line_count - 1);
}

// The cursor line's columns v..77 (w characters by the wrap's measure) go to the front of the
// next line or to a new line below; then the cursor to column c0 - v of the line that holds
// them when it stood in them, else back to column c0 of its own line.
void move_line_end(int v, int w, int c0, bool cursor_in_piece) {
  EditorState& e = st();
  const int line = cursor_line();
  Char* text = line_text(line);
  if (!joins_next(line, w)) {
    e.view_column = v;
    if (!split_line(1)) return;
  } else {
    Char* next = line_text(line + 1);
    const int n = kLineWidth - v;
    std::copy_backward(next, next + kLineWidth - n - 1, next + kLineWidth);
    std::copy_n(text + v, n, next);
    next[n] = kBlank;
    std::fill_n(text + v, n, Char(kBlank));
    draw_line(e.view_row);
    line_down();
    draw_line(e.view_row);
  }
  if (cursor_in_piece) {
    e.view_column = c0 - v;
  } else {
    e.view_column = c0;
    if (e.view_row > 0) --e.view_row;
  }
}

int paragraph_last_line(int line) {
  while (line + 1 < st().line_count && !starts_indented(line_text(line + 1))) ++line;
  return line;
}

// Re-flows lines first..last from column `start` of the first (see reformat_paragraph) into
// a copy, then puts the copy in their place. False, with nothing changed, when the words need
// more lines than can be opened without pushing text off the grid.
bool reflow(int first, int last, int start) {
  EditorState& e = st();
  if (start < 0) start = 0;
  if (start > kLineWidth) start = kLineWidth;
  const int range = last - first + 1;
  std::vector<Char> out(size_t(range) * kLineWidth, kBlank);
  std::copy_n(line_text(first), start, out.data());
  int out_line = 0;  // the line being filled
  int end = start;   // one past its last placed character
  bool first_word = true;
  for (int l = first; l <= last; ++l) {
    const Char* text = line_text(l);
    for (int i = l == first ? start : 0; i < kLineWidth;) {
      if (text[i] == kBlank) {
        ++i;
        continue;
      }
      int j = i;
      while (j < kLineWidth && text[j] != kBlank) ++j;
      const int length = j - i;
      int at;
      if (first_word && l == first) {
        at = i;  // the blanks before the first word stay
      } else if (first_word) {
        at = start > 0 && out[size_t(start) - 1] != kBlank ? start + 1 : start;
      } else {
        at = end + 1;
      }
      first_word = false;
      // A word of the whole 78 columns has a line of its own: nothing shorter holds it.
      const bool fits = at + length - 1 <= kMargin || (at == 0 && length == kLineWidth);
      if (!fits) {
        ++out_line;
        if (size_t(out_line + 1) * kLineWidth > out.size()) out.resize(out.size() + kLineWidth, kBlank);
        at = 0;
      }
      std::copy_n(text + i, length, out.data() + size_t(out_line) * kLineWidth + at);
      end = at + length;
      i = j;
    }
  }
  const int used = out_line + 1;
  if (used > range) {
    const int extra = used - range;
    if (first + used > e.line_count || !tail_blank(extra * kLineWidth)) return false;
    open_gap((last + 1) * kLineWidth, extra * kLineWidth);
  }
  std::copy_n(out.data(), size_t(used) * kLineWidth, line_text(first));
  if (used < range) close_gap((first + used) * kLineWidth, (range - used) * kLineWidth);
  return true;
}

// Re-flows lines first..last, from column `start` when the cursor is on the first of them
// (else from column 0); refused with "End of buffer..." when they would not fit.
bool reformat_lines(int first, int last, int start) {
  if (cursor_line() != first) start = 0;
  if (reflow(first, last, start)) return true;
  ui::show_error(kEndOfBuffer);
  return false;
}

// The window from the row of grid line `line` down (all of it when the line is above the
// view): a reflow changes nothing above its first line.
void redraw_from_line(int line) { redraw_from(line - st().view_top / kLineWidth); }

}  // namespace

void wrap_last_word(int c0) {
  EditorState& e = st();
  const Char* text = cursor_line_text();
  bool in_word = true;
  for (int i = c0; i < kLast; ++i)
    if (text[i] == kBlank) in_word = false;
  e.view_column = kLast;
  e.cursor_offset = current_cursor_offset();
  move_line_end(last_word_start(text), last_word_length(text), c0, in_word);
}

bool can_wrap_last_word(const Char* line, int line_index) {
  return joins_next(line_index, last_word_length(line)) || can_split_below(line_index);
}

bool carry_line_end(int c0) {
  const int line = cursor_line();
  int v = last_word_start(line_text(line));
  if (v == 0) v = kLast;  // a word filling the line gives up only its last character
  const int w = kLineWidth - v;
  if (!joins_next(line, w) && !can_split_below(line)) return false;
  move_line_end(v, w, c0, c0 >= v);
  return true;
}

void reformat_paragraph(int start) {
  EditorState& e = st();
  const int line = cursor_line();
  int first, last;
  if (e.mark_first == 0 || e.mark_last == 0) {
    if (line_blank(line)) return;
    first = line;
    last = paragraph_last_line(line);
  } else {
    first = e.mark_first - 1;
    last = e.mark_last < e.mark_first ? first : e.mark_last - 1;
  }
  if (!reformat_lines(first, last, start)) return;
  e.mark_first = e.mark_last = 0;
  redraw_from_line(first);
}

void reformat_after_edit(int start) {
  EditorState& e = st();
  if (!e.auto_reformat) return;
  const int line = cursor_line();
  if (line + 1 >= e.line_count) return;
  const int b = trailing_blanks(line_text(line));
  const int f = first_word_length(line_text(line + 1));
  if (f == 0 || b <= f || line_blank(line)) return;
  // The paragraph from the cursor line, whatever is marked; the marks stay and are drawn.
  if (reformat_lines(line, paragraph_last_line(line), start)) redraw_from_line(line);
}

}  // namespace editor
