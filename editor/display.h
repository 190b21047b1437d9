// What the editor shows: the text rows of the editor window (window row r shows grid line
// view_top / 78 + r at screen row r + 3, columns 2-79), one-row scrolling of the view, the
// status line on screen row 25 and the cursor shape of the typing mode. Window rows count
// from 0 here. The grid is editor_state.h's; the keys that move the view are edit_loop.h's.
#pragma once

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
// "Line:  1   Column: 1   Insert ..." in bright white on blue, straight into row 25; makes
// "editor" the help key. A note left in editor_state.status_note is shown once in its place,
// yellow on blue, and is then gone.
void draw_status_line();
// A tall cursor while typing inserts, the underline while it overwrites.
void show_typing_mode();

}  // namespace editor
