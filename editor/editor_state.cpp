/*
 * Keeps the editor's one state record and does the basic moves and measures on its grid. The gap
 * functions treat the grid as one run of characters, so text flows across line boundaries, and
 * they leave the cursor, text_end and changed to their callers.
 */
#include "editor/editor_state.h"

#include <algorithm>

#include "editor/edit_loop.h"
#include "editor/editor_menus.h"
#include "editor/file_commands.h"

namespace editor {

EditorState editor_state;

void reset_editor() {
  editor_state = EditorState{};
  reset_edit_loop();
  reset_file_commands();
  reset_editor_menus();
}

bool line_blank(int line) {
  const Char* l = line_text(line);
  for (int i = 0; i < kLineWidth; ++i)
    if (l[i] != kBlank) return false;
  return true;
}

// The count is not clamped here, so it must not exceed buffer_end.
bool tail_blank(int count) {
  const EditorState& e = editor_state;
  for (int i = e.buffer_end - count; i < e.buffer_end; ++i)
    if (e.text[i] != kBlank) return false;
  return true;
}

// In a grid of 156, a gap of 78 at offset 100 is cut to 56: nothing moves and 100 to 155 are
// blanked.
void open_gap(int offset, int count) {
  EditorState& e = editor_state;
  if (count <= 0 || offset >= e.buffer_end) return;
  if (offset + count > e.buffer_end) count = e.buffer_end - offset;
  // Copied from the end backwards, since the ranges can overlap and a forward copy would overwrite
  // characters not yet moved.
  std::copy_backward(e.text + offset, e.text + e.buffer_end - count, e.text + e.buffer_end);
  std::fill_n(e.text + offset, count, Char(kBlank));
}

void close_gap(int offset, int count) {
  EditorState& e = editor_state;
  if (count <= 0 || offset >= e.buffer_end) return;
  if (offset + count > e.buffer_end) count = e.buffer_end - offset;
  std::copy(e.text + offset + count, e.text + e.buffer_end, e.text + offset);
  std::fill_n(e.text + e.buffer_end - count, count, Char(kBlank));
}

// Text ending in column 70 gives 7; an all-blank line gives 78.
int trailing_blanks(const Char* line) {
  int n = 0;
  while (n < kLineWidth && line[kLineWidth - 1 - n] == kBlank) ++n;
  return n;
}

// A word filling all 78 columns counts as 77, and a blank line gives 0.
int first_word_length(const Char* line) {
  int i = 0;
  while (i < kLineWidth - 1 && line[i] == kBlank) ++i;
  int n = 0;
  while (i < kLineWidth - 1 && line[i] != kBlank) ++i, ++n;
  return n;
}

bool starts_indented(const Char* line) {
  return line[0] == kBlank && line[1] == kBlank && line[2] == kBlank && line[3] == kBlank;
}

}  // namespace editor
