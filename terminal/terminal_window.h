// varnoket's terminal window (a glass teletype in the framed window on rows 2-24, its cursor
// kept in the window record: column 0-77, row 0-20 of the terminal area), the status line on
// row 25, whole-row texts with the cells under them kept, centred notices, and the running
// character count of ASCII transfers. Screen positions from 1.
#pragma once

#include "platform/machine.h"
#include "platform/text_screen.h"

namespace terminal {

// A saved screen row (80 cells) kept by show_text_line; null when none.
using SavedRow = platform::Cell*;

void open_terminal_window();
void terminal_put_char(int c);
void terminal_output(int c);
void terminal_clear();
void show_status_line();
SavedRow show_text_line(const char* text, int row, SavedRow saved);
void restore_text_line(SavedRow saved, int row);
void count_transfer_char();
void show_notice(const char* text);
// Closes the notice show_notice opened, giving back the screen under it.
void close_notice();
// The program's own one-line message in the terminal window (not logged: it is not from the
// line), on a line of its own (a long one wraps).
void show_message_line(const char* text);
// Shows every notice the COM lines have given ("COM1: /dev/ttyUSB0 is gone; ..."). Inline:
// every pass of the terminal loop asks.
void show_waiting_line_notices();
inline void show_line_notices() {
  if (platform::pc().line_notice_waiting()) show_waiting_line_notices();
}
// Puts the screen cursor on the terminal cursor.
void place_terminal_cursor();

// The status line's text as show_status_line formats it (79 characters).
void format_status_line(char* out, int size);

// The window's own state back to load values (part of reset_terminal, comm_state.h).
void reset_terminal_window_state();

}  // namespace terminal
