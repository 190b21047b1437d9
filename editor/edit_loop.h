// The editing loop: one key at a time applied to the grid (cursor, page and word movement,
// typing in insert or overwrite mode, Tab, line splits, deletions, the block and paragraph
// keys); keys it does not know go to editor_state.command_hook. Positions are the view's
// (window row, column from 0). Blocks are blocks.h, wrap and reformat reformat.h.
#pragma once

#include "editor/editor_state.h"

namespace editor {

// Runs until Esc or Alt-Q and returns that key. Sets up the state first when it is not set
// up (the view back to the top, insert on, automatic reformat off); line_count must be at
// least the window's text rows.
int edit_loop(Char* buffer, int line_count, int line_width);

// Loop state back to its start (the queued Tab blanks).
void reset_edit_loop();

// The message for typing, splitting or wrapping that would push text out of the grid.
inline constexpr char kEndOfBuffer[] = "End of buffer...";

void cursor_left();
void cursor_right();
void line_end();
// Move cursor_offset one character with the view; false at the start of the grid, or at the
// end of the text (or of the grid).
bool step_left();
bool step_right();
void word_left();
void word_right();
// Splits the cursor line at the cursor when `insert` is set (the rest of the line becomes a
// new line below) and moves to column 0 of the next line. A split that would push text off
// the grid's end is refused with "End of buffer..." and changes nothing: false.
bool split_line(int insert);
void delete_char();
void delete_word();
void delete_line();
// A character typed at the cursor: a code page 437 byte, or a foreign one (editor_state.h).
void type_char(Char c);

}  // namespace editor
