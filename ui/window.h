// The window stack: up to ten framed windows that save the cells they cover and give them back
// on closing, the current window (working copy of the top one) that every window-relative
// operation uses, direct writes into display memory, scrolling, the cursor and the screen
// reset. Screen positions from 1; window-relative positions count the border as column and
// row 1, so text inside starts at (2, 2). Keys are in get_key.h, the error box in error_box.h;
// what a window does when the screen changes size is layout.h's.
#pragma once

#include "platform/pc.h"
#include "platform/text_screen.h"

namespace ui {

constexpr int kMaxWindows = 10;

// The screen's size, which every screen reads: the menu bar is row 1, the terminal window's
// frame rows 2 to screen_rows() - 1, the status line the last row.
inline int screen_columns() { return platform::screen().columns(); }
inline int screen_rows() { return platform::screen().rows(); }

// What a window's interior showed before the screen changed size, row after row.
struct Interior {
  const platform::Cell* cells = nullptr;
  int columns = 0, rows = 0;
};
// Draws a window's interior again after a resize (the window current, its frame drawn).
using Repaint = void (*)(const Interior& before);

// How a window follows a resize (layout.h). A window that opens over the whole width, or
// from row 2 to the row above the last, or down to the last row, is given those edges again
// by itself; a centred one says so (centre_window).
enum Anchor : unsigned {
  kAnchorWide = 1,          // columns 1 to the last
  kAnchorTall = 2,          // rows 2 to the row above the last
  kAnchorBottom = 4,        // its last row on the screen's last row
  kAnchorCentred = 8,       // centred across the width
  kAnchorCentredRows = 16,  // centred on the rows as well
};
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
  // The highlight colours of the list running in the window (choose_from_list).
  int highlight_foreground = 0;
  int highlight_background = 0;
  // What a resize needs: the title (put_window_title's; the caller keeps the text while the
  // window is open), the anchor bits, the screen's size and the window's place when it
  // opened, and the window's own repaint (null: its cells are moved or cut as they are).
  const char* title = nullptr;
  unsigned anchor = 0;
  int open_columns = 0, open_rows = 0, open_left = 0, open_top = 0;
  Repaint repaint = nullptr;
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
// The current window is centred across the screen's width (and on its rows with `rows_too`):
// after a resize it is again, as it was placed when it opened.
void centre_window(bool rows_too = false);
// The current window's repaint after a resize.
void set_window_repaint(Repaint repaint);
void put_window_title(const char* text);
void draw_window_frame();
// direction 1 moves the interior up one row, 0 down; the row that comes free keeps its cells.
void scroll_window(int direction);
// One run of at most a screen row of cells in the current attribute, straight into display
// memory; runs on past the last column onto the next row; the cursor does not move.
void put_text_at(int column, int row, const char* text);
void hide_cursor();
void set_cursor_shape(int start_line, int end_line);
void show_insert_mode();
void clear_screen();

// A screen row's cells, kept to be given back later (a bar or a line of keys drawn over it).
// After a resize it comes back cut to the width, or padded with its last cell (a bar's
// colour), on whichever row the caller names then.
struct SavedRow {
  int columns = 0;
  platform::Cell* cells = nullptr;
  ~SavedRow() { delete[] cells; }
};
// Null when there is no memory for it.
SavedRow* save_row(int row);
// Gives the cells back and frees them; null does nothing.
void restore_row(SavedRow* saved, int row);

}  // namespace ui
