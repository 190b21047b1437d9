// The window stack: up to ten framed windows that save the cells they cover and give them back
// on closing, the current window (working copy of the top one) that every window-relative
// operation uses, direct writes into display memory, scrolling, the cursor and the screen
// reset. Screen positions from 1; window-relative positions count the border as column and
// row 1, so text inside starts at (2, 2). Keys are in get_key.h, the error box in error_box.h.
#pragma once

#include "platform/text_screen.h"

namespace ui {

constexpr int kMaxWindows = 10;

struct Window {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int inner_height = 0;  // bottom - top - 1
  int width = 0;         // right - left + 1, borders included
  // Working fields of whatever runs in the window (the terminal's cursor, a selection list);
  // all 0 when the window opens.
  int cursor_column = 0;
  int current_row = 0;
  int first_item = 0;
  int item_count = 0;
  // Both 0: the window takes no colours of its own.
  int foreground = 0;
  int background = 0;
  // The cells under the window, (inner_height + 2) rows of width cells; owned by the stack
  // from open to close. Null when opened without saving.
  platform::Cell* saved_screen = nullptr;
  // Selection list items, ended by a null entry; the caller owns the texts.
  const char* const* items = nullptr;
};

struct WindowState {
  Window stack[kMaxWindows];
  int open_count = 0;
  Window current;
  // Opens that failed (eleventh window, no memory), counted by the number of windows open when
  // they failed, so that the close the caller pairs with each one does nothing.
  int failed_opens[kMaxWindows + 1] = {};
  // Non-zero: typing in a form field inserts; the cursor shape follows (show_insert_mode).
  int insert_mode = 1;
};

extern WindowState window_state;
// Short names for the two pieces of window state the other modules use most.
inline Window& current_window = window_state.current;
inline int& insert_mode = window_state.insert_mode;

// Releases every saved screen and starts from an empty stack (insert_mode back to 1).
void reset_window_state();

void open_window(int left, int top, int right, int bottom, int foreground, int background,
                 int save);
void close_window();
void activate_window();
void put_window_title(const char* text);
void draw_window_frame();
// direction 1 moves the interior up one row, 0 down; the row that comes free keeps its cells.
void scroll_window(int direction);
// One run of at most 80 cells in the current attribute, straight into display memory; runs on
// past column 80 onto the next row; the cursor does not move.
void put_text_at(int column, int row, const char* text);
void hide_cursor();
void set_cursor_shape(int start_line, int end_line);
void show_insert_mode();
void clear_screen();

}  // namespace ui
