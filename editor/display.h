// What the editor shows: the text rows of the editor window (window row r shows grid line
// view_top / 78 + r at screen row r + 3, columns 2-79, as many rows as the window has), one-row
// scrolling of the view, the status line on the screen's last row, the cursor shape of the
// typing mode, and the window drawn again after a resize. Window rows count from 0 here. The grid is editor_state.h's; the keys that move the view are edit_loop.h's.
#pragma once

#include "ui/window.h"

namespace editor {

// Window row r: its 78 characters in one run, black on light grey inside the marked block,
// light grey on black elsewhere, a character the code page lacks as a yellow square; the
// attribute is left light grey on black.
void draw_line(int row);
// draw_line for `row` and every row below it.
void redraw_from(int row);
// The cursor one row down, scrolling the view at the bottom row. False, with nothing
// changed, when the window already shows the grid's last line on its bottom row.
bool line_down();
// The cursor one row up, scrolling the view at the top row; nothing at the grid's top.
void line_up();
void recompute_text_end();
// "Line:  1   Column: 1   Insert ..." in bright white on blue, straight into the last row;
// makes "editor" the help key. A note left in editor_state.status_note is shown once in its
// place, yellow on blue, and is then gone.
void draw_status_line();
// A tall cursor while typing inserts, the underline while it overwrites.
void show_typing_mode();
// The text rows the editor window has room for: its interior's, the grid's lines at most.
int text_rows();
// The editor window's repaint (ui/window.h) after a resize: as many text rows as it has room
// for now, the cursor's line still among them, the status line on the new last row.
void repaint_editor(const ui::Interior& before);

}  // namespace editor
