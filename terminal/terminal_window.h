// varnoket's terminal window (a glass teletype in the framed window on rows 2 to H-1 of a
// W x H screen, its cursor kept in the window record: column 0..W-3, row 0..H-5 of the
// terminal area), the status line on row H, whole-row texts with the cells under them kept,
// centred notices, and the running character count of ASCII transfers. Screen positions from
// 1. In the ANSI mode the window's interior is an ANSI/VT100 screen (ansi/screen.h) that this
// file keeps and draws. A resize (ui/layout.h) keeps what fits of the window's last lines.
#pragma once

#include <string_view>
#include <vector>

#include "ansi/parser.h"
#include "platform/pc.h"
#include "platform/text_screen.h"
#include "ui/window.h"

namespace terminal {

// What the terminal window is, chosen before it opens (the command line's -e and --charset):
// the glass teletype, or an ANSI/VT100 screen whose received bytes are code page 437 or UTF-8.
enum class Emulation : uint8_t { kTty, kAnsi };
struct TerminalMode {
  Emulation emulation = Emulation::kTty;
  ansi::Charset charset = ansi::Charset::kCp437;
};
// Takes effect at the next open_terminal_window.
void set_terminal_mode(TerminalMode mode);
bool ansi_mode();
// The ANSI screen speaks UTF-8 (--charset utf-8): typed characters go to the line as UTF-8.
bool utf8_line();
// The interior's size, (W - 2) x (H - 4): what the teletype wraps and scrolls at, the ANSI
// screen's size, and what the lines that can tell the far end (telnet NAWS, a pty's size)
// are given in the ANSI mode. It changes when the screen does.
int terminal_columns();
int terminal_rows();

// A saved screen row kept by show_text_line; null when none.
using SavedRow = ui::SavedRow*;

void open_terminal_window();
void terminal_put_char(int c);
void terminal_output(int c);
// terminal_output for a run of received bytes, in one go: the same screen, cursor, bells and
// log as byte by byte. Returns how many it took (all of them).
size_t terminal_output_run(const uint8_t* bytes, size_t n);
void terminal_clear();
void show_status_line();
// A note in the status line's place, yellow on blue (a typed character refused), until
// show_status_line draws the status line again, or end_status_note does at the next key.
void show_status_note(const char* text);
void end_status_note();
SavedRow show_text_line(const char* text, int row, SavedRow saved);
void restore_text_line(SavedRow saved, int row);
void count_transfer_char();
void show_notice(const char* text);
// Closes the notice show_notice opened, giving back the screen under it.
void close_notice();
// The program's own one-line message in the terminal window (not logged: it is not from the
// line), on a line of its own (a long one wraps).
void show_message_line(const char* text);
// Shows every notice the COM lines have given ("COM1: /dev/ttyUSB0 is gone; ..."). The
// terminal loop calls it when the machine has one waiting (Machine::line_notice_waiting).
void show_waiting_line_notices();
// Puts the screen cursor on the terminal cursor (hidden in the ANSI mode while the host hides
// it).
void place_terminal_cursor();

// ANSI mode: what a key sends down the line now (the cursor keys follow the host's DECCKM);
// empty for a key that sends nothing.
std::string_view ansi_key_bytes(int key);
// ANSI mode: what arrived while another window covered the terminal window was kept, not
// drawn over that window; once it is gone, this draws the screen again (as the machine does
// itself before it presents). Inline: every pass of the terminal loop asks.
void redraw_covered_terminal();
inline bool g_terminal_stale = false;
inline void refresh_terminal_window() {
  if (g_terminal_stale) redraw_covered_terminal();
}

// The window's interior as it shows now, row after row: the ANSI screen's cells, or the
// teletype's from display memory (so only while the terminal window is the current one).
void copy_terminal_interior(std::vector<platform::Cell>& out, int& columns, int& rows);
// The last row (from 0) holding anything but blanks in the window's own colours; -1 when
// none does.
int last_written_row(const platform::Cell* cells, int columns, int rows);
// The last row of the screen, where the status line and the rows standing in for it go.
inline int status_row() { return ui::screen_rows(); }

// The status line's text as show_status_line formats it (79 characters).
void format_status_line(char* out, int size);

// The window's own state back to load values (part of reset_terminal, comm_state.h).
void reset_terminal_window_state();

}  // namespace terminal
