/*
 * Keeps a stack of framed windows and writes text cells relative to the one on top. Work is done
 * on window_state.current: open_window stores that copy in its slot before a new window takes
 * over, and close_window loads it again once the covered cells are back. Windows therefore close
 * in the reverse order of opening, with one close for each open, even one that failed. Drawing
 * takes its colours from the console, which activate_window sets.
 */
#include "ui/window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pc.h"

namespace ui {

WindowState window_state;

namespace {

constexpr unsigned char kTopLeft = 218, kTopRight = 191, kBottomLeft = 192,
                        kBottomRight = 217, kHorizontal = 196, kVertical = 179;

Window& cur() { return window_state.current; }

// One row of the frame: `first`, width - 2 times `middle`, `last`.
void put_frame_row(int row, unsigned char first, unsigned char middle, unsigned char last) {
  const int w = cur().width;
  char text[platform::kMaxColumns + 1];
  const int n = w < screen_columns() ? w : screen_columns();
  // A narrower row would make the count n - 2 below negative, a huge size for memset.
  if (n < 2) return;
  text[0] = char(first);
  std::memset(text + 1, middle, n - 2);
  text[n - 1] = char(last);
  text[n] = '\0';
  put_text_at(1, row, text);
}

}  // namespace

void reset_window_state() {
  // Only the slots are freed: current holds the same pointer as the top slot, and closed slots
  // hold null.
  for (Window& w : window_state.stack) delete[] w.saved_screen;
  window_state = WindowState{};
}

void open_window(int left, int top, int right, int bottom, int foreground, int background,
                 int save) {
  WindowState& s = window_state;
  if (s.open_count == kMaxWindows) {
    // Counted per depth so that closes pair up: after a failure at 3 open windows, the next close
    // made at depth 3 uses up the count and leaves the third window alone.
    ++s.failed_opens[s.open_count];
    return;
  }
  // Saves what has changed in the working copy since, such as a list's position.
  if (s.open_count > 0) s.stack[s.open_count - 1] = s.current;
  const Window below = s.current;

  Window w;
  w.left = left;
  w.top = top;
  w.right = right;
  w.bottom = bottom;
  w.foreground = foreground;
  w.background = background;
  w.width = right + 1 - left;
  w.inner_height = bottom - top - 1;
  const int columns = screen_columns(), rows = screen_rows();
  w.open_columns = columns;
  w.open_rows = rows;
  w.open_left = left;
  w.open_top = top;
  // On 25 rows, a window on rows 2 to 24 counts as tall and one on rows 23 to 25 as bottom.
  if (left == 1 && right == columns) w.anchor |= kAnchorWide;
  if (top == 2 && bottom == rows - 1) w.anchor |= kAnchorTall;
  if (bottom == rows && top > 1) w.anchor |= kAnchorBottom;
  s.current = w;

  if (save) {
    const int cells = (w.inner_height + 2) * w.width;
    platform::Cell* saved = cells > 0 ? new (std::nothrow) platform::Cell[cells] : nullptr;
    if (!saved) {
      // Not opened: the window below stays current, as if nothing had been asked.
      s.current = below;
      ++s.failed_opens[s.open_count];
      return;
    }
    platform::screen().save_rect(left, top, right, bottom, saved);
    s.current.saved_screen = saved;
  }

  s.stack[s.open_count] = s.current;
  ++s.open_count;
  // Comes before the frame, which is drawn in the attribute set here.
  activate_window();
  draw_window_frame();
}

void close_window() {
  WindowState& s = window_state;
  if (s.failed_opens[s.open_count] > 0) {
    --s.failed_opens[s.open_count];
    return;
  }
  if (s.open_count == 0) return;
  Window& w = s.current;
  if (w.saved_screen) {
    platform::screen().restore_rect(w.left, w.top, w.right, w.bottom, w.saved_screen);
    delete[] w.saved_screen;
    w.saved_screen = nullptr;
  }
  // Clears the slot's copy of the freed pointer, so reset_window_state cannot free it again.
  s.stack[s.open_count - 1] = Window{};
  --s.open_count;
  // After the last close, current keeps that window's position and the console its region.
  if (s.open_count > 0) {
    s.current = s.stack[s.open_count - 1];
    activate_window();
  }
}

void activate_window() {
  const Window& w = cur();
  platform::Console& con = platform::console();
  con.set_region(w.left, w.top, w.right, w.bottom);
  hide_cursor();
  if (w.foreground != 0 || w.background != 0) {
    con.set_foreground(w.foreground);
    con.set_background(w.background);
  }
}

void centre_window(bool rows_too) {
  WindowState& s = window_state;
  if (s.open_count == 0) return;
  // Said, it holds over the edges it was found to touch (a box as wide as the PC's screen).
  cur().anchor = kAnchorCentred | (rows_too ? kAnchorCentredRows : 0u);
  s.stack[s.open_count - 1].anchor = cur().anchor;
}

void set_window_repaint(Repaint repaint) {
  WindowState& s = window_state;
  if (s.open_count == 0) return;
  cur().repaint = repaint;
  s.stack[s.open_count - 1].repaint = repaint;
}

void put_window_title(const char* text) {
  WindowState& s = window_state;
  cur().title = text;
  if (s.open_count > 0) s.stack[s.open_count - 1].title = text;
  const int length = int(std::strlen(text));
  // Written over the top border, so drawing the frame again wipes it. In width 40 a title of 10
  // starts at column 15.
  put_text_at((cur().width - length) / 2, 1, text);
}

void draw_window_frame() {
  const int inner = cur().inner_height;
  put_frame_row(1, kTopLeft, kHorizontal, kTopRight);
  // The blanks in the middle also clear the interior.
  for (int row = 2; row <= inner + 1; ++row) put_frame_row(row, kVertical, ' ', kVertical);
  put_frame_row(inner + 2, kBottomLeft, kHorizontal, kBottomRight);
}

void scroll_window(int direction) {
  const Window& w = cur();
  // The rectangle lies inside the border, so the frame stays put.
  platform::screen().shift_rect(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1,
                                direction == 1 ? 1 : -1, nullptr);
}

void put_text_at(int column, int row, const char* text) {
  platform::Cell run[platform::kMaxColumns];
  const uint8_t attr = platform::console().attribute();
  const int most = screen_columns();
  int n = 0;
  for (; n < most && text[n] != '\0'; ++n)
    run[n] = platform::Cell{uint8_t(text[n]), attr};
  const Window& w = cur();
  platform::TextScreen& screen = platform::screen();
  screen.write(screen.offset(w.left + column - 1, w.top + row - 1), run, n);
}

// BIOS rows count from 0, so on 25 rows, 0 to 24, row 25 is just off the screen.
void hide_cursor() { platform::console().bios_set_cursor(0, screen_rows()); }

void set_cursor_shape(int start_line, int end_line) {
  platform::console().bios_set_cursor_shape(start_line, end_line);
}

void show_insert_mode() {
  if (window_state.insert_mode)
    set_cursor_shape(1, 6);
  else
    set_cursor_shape(6, 7);
}

void clear_screen() {
  platform::Console& con = platform::console();
  con.set_region(1, 1, screen_columns(), screen_rows());
  // The repeated write starts at the cursor, so it has to be at the top left for the count to
  // cover the screen.
  con.go_to(1, 1);
  con.bios_write_repeated(' ', 7, platform::screen().cell_count());
}

SavedRow* save_row(int row) {
  const int columns = screen_columns();
  SavedRow* saved = new (std::nothrow) SavedRow;
  if (!saved) return nullptr;
  saved->cells = new (std::nothrow) platform::Cell[size_t(columns)];
  if (!saved->cells) {
    delete saved;
    return nullptr;
  }
  saved->columns = columns;
  platform::screen().save_rect(1, row, columns, row, saved->cells);
  return saved;
}

void restore_row(SavedRow* saved, int row) {
  if (!saved) return;
  platform::TextScreen& screen = platform::screen();
  // A row that a smaller screen no longer has is not written, but its cells are still freed.
  if (row >= 1 && row <= screen.rows()) {
    // 80 saved cells on a screen now 100 wide are written whole and the last one repeated 20
    // times; 100 saved on 80 are cut to 80.
    const int columns = screen.columns(), kept = std::min(columns, saved->columns);
    screen.write(screen.offset(1, row), saved->cells, kept);
    if (columns > kept)
      screen.fill(screen.offset(kept + 1, row), saved->cells[saved->columns - 1], columns - kept);
  }
  delete saved;
}

}  // namespace ui
