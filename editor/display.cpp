/*
 * Paints the visible part of the grid and moves the view over it. The view is a top offset in
 * whole lines plus a cursor row inside the window: a move changes the row until it meets an edge,
 * then shifts the top by one line and paints only the uncovered row. Callers that move many rows
 * switch screen_updates off and repaint once afterwards. After a resize the same state is fitted
 * to the new height.
 */
#include "editor/display.h"

#include <algorithm>
#include <cstdio>

#include "editor/editor_state.h"
#include "platform/pc.h"
#include "ui/help.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kBlack = 0, kLightGrey = 7, kYellow = 14;
constexpr uint8_t kStatusAttribute = 0x1F;
constexpr uint8_t kNoteAttribute = 0x1E;  // yellow on blue
constexpr uint8_t kForeignGlyph = 0xFE;   // the small square

}  // namespace

void draw_line(int row) {
  EditorState& e = editor_state;
  const unsigned line = unsigned(row + e.view_top / kLineWidth);
  if (row < 0 || line >= unsigned(e.line_count)) return;
  // Unsigned, so that an unset first mark (0) highlights nothing.
  const bool marked = unsigned(e.mark_first - 1) <= line && line <= unsigned(e.mark_last - 1);
  platform::Console& con = platform::console();
  con.set_foreground(marked ? kBlack : kLightGrey);
  con.set_background(marked ? kLightGrey : kBlack);
  char run[kLineWidth + 1];
  const Char* text = line_text(int(line));
  bool any_foreign = false;
  // The grid holds no NUL; should one get in, it must not cut the run short.
  for (int i = 0; i < kLineWidth; ++i) {
    const Char c = text[i];
    any_foreign = any_foreign || is_foreign(c);
    run[i] = is_foreign(c) ? char(kForeignGlyph) : c ? char(c) : char(kBlank);
  }
  run[kLineWidth] = '\0';
  ui::put_text_at(2, row + 2, run);
  if (any_foreign) {
    // A character the code page lacks: the square, yellow, so that it is not taken for one.
    const ui::Window& w = ui::current_window;
    // Only the low four bits change, so inside a marked block the square keeps the block's
    // background.
    const platform::Cell cell{kForeignGlyph, uint8_t((con.attribute() & 0xF0) | kYellow)};
    for (int i = 0; i < kLineWidth; ++i)
      if (is_foreign(text[i])) platform::screen().put(w.left + 1 + i, w.top + row + 1, cell);
  }
  con.set_foreground(kLightGrey);
  con.set_background(kBlack);
}

void redraw_from(int row) {
  for (int r = row < 0 ? 0 : row; r < editor_state.window_rows; ++r) draw_line(r);
}

bool line_down() {
  EditorState& e = editor_state;
  if (e.view_row < e.window_rows - 1) {
    ++e.view_row;
    return true;
  }
  // The view stops with the grid's last line on the bottom row: with 100 lines and 20 rows
  // view_top ends at 6240, as 6240 + 1560 is 7800. Loops that call this until it fails rely on
  // that.
  if (e.view_top + e.screen_size >= e.buffer_end) return false;
  e.view_top += kLineWidth;
  if (e.screen_updates) {
    ui::scroll_window(1);
    draw_line(e.window_rows - 1);
  }
  return true;
}

void line_up() {
  EditorState& e = editor_state;
  if (e.view_row > 0) {
    --e.view_row;
    return;
  }
  if (e.view_top < kLineWidth) return;
  e.view_top -= kLineWidth;
  if (e.screen_updates) {
    ui::scroll_window(0);
    draw_line(0);
  }
}

// Scans back from the grid's end, so text_end is one past the last non-blank character, and 0 for
// a blank grid.
void recompute_text_end() {
  EditorState& e = editor_state;
  int end = e.buffer_end;
  while (end > 0 && e.text[end - 1] == Char(kBlank)) --end;
  e.text_end = end;
}

void draw_status_line() {
  EditorState& e = editor_state;
  char text[128];
  uint8_t attribute = kStatusAttribute;
  if (!e.status_note.empty()) {
    std::snprintf(text, sizeof text, " %.78s", e.status_note.c_str());
    attribute = kNoteAttribute;
    e.status_note.clear();
  } else {
    std::snprintf(text, sizeof text,
                  "Line:%3d   Column:%2d   %-9.9s   %-21.21s   F1:Help    F10:Menu  ",
                  e.cursor_offset / kLineWidth + 1, e.cursor_offset % kLineWidth + 1,
                  e.insert_on ? "Insert" : "Overwrite",
                  e.auto_reformat ? "Auto Paragraph Reform" : " ");
  }
  platform::TextScreen& screen = platform::screen();
  const int columns = screen.columns();
  platform::Cell cells[platform::kMaxColumns];
  bool ended = false;
  for (int i = 0; i < columns; ++i) {
    // The flag stays set once the text ends, so the unwritten bytes behind the terminator are not
    // read; the size test comes first for screens wider than the buffer.
    ended = ended || i >= int(sizeof text) || text[i] == '\0';
    cells[i] = platform::Cell{uint8_t(ended ? ' ' : text[i]), attribute};
  }
  screen.write(screen.offset(1, screen.rows()), cells, columns);
  ui::set_help_key("editor");
}

// Capping at the grid's lines keeps line_count - window_rows from going negative in
// repaint_editor.
int text_rows() {
  const int rows = ui::current_window.inner_height;
  return editor_state.line_count > 0 && editor_state.line_count < rows ? editor_state.line_count
                                                                         : rows;
}

void repaint_editor(const ui::Interior&) {
  EditorState& e = editor_state;
  if (!e.text || e.line_count <= 0) return;
  // Taken before view_top and view_row are rewritten, as the cursor must end on this same line.
  const int line = e.view_top / kLineWidth + e.view_row;
  e.window_rows = text_rows();
  e.screen_size = e.window_rows * kLineWidth;
  // The view starts no later than the grid's last window-full, and shows the cursor's line.
  int top = std::min(e.view_top / kLineWidth, e.line_count - e.window_rows);
  if (line - top >= e.window_rows) top = line - e.window_rows + 1;
  top = std::max(0, std::min(top, line));
  e.view_top = top * kLineWidth;
  e.view_row = line - top;
  redraw_from(0);
  if (e.status_hook) e.status_hook();
  platform::console().go_to(e.view_column + 2, e.view_row + 2);
}

void show_typing_mode() {
  if (editor_state.insert_on)
    ui::set_cursor_shape(1, 6);
  else
    ui::set_cursor_shape(6, 7);
}

}  // namespace editor
