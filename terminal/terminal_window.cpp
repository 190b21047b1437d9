#include "terminal/terminal_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/machine.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"
#include "ui/window.h"
#include "platform/colours.h"

namespace terminal {

namespace {

namespace colour = platform::colour;

constexpr int kAreaColumns = 78;  // terminal columns 0-77
constexpr int kLastRow = 20;      // terminal rows 0-20
constexpr uint8_t kStatusAttr = colour::attribute(colour::kWhite, colour::kBlue);

struct TerminalWindowState {
  SavedRow status_row = nullptr;  // kept for the whole run, never restored
};
TerminalWindowState g_state;

ui::Window& win() { return ui::current_window; }
uint8_t window_attr(const ui::Window& w) { return uint8_t((w.background << 4 | w.foreground) & 0x7F); }

void new_line() {
  ui::Window& w = win();
  if (w.current_row < kLastRow) {
    ++w.current_row;
  } else {
    ui::scroll_window(1);
    platform::screen().fill(platform::TextScreen::offset(w.left + 1, w.bottom - 1),
                            {' ', window_attr(w)}, kAreaColumns);
  }
  w.cursor_column = 0;
}

}  // namespace

void place_terminal_cursor() {
  const ui::Window& w = win();
  platform::console().go_to(w.cursor_column + 2, w.current_row + 2);
}

void open_terminal_window() {
  ui::open_window(1, 2, 80, 24, colour::kLightGrey, colour::kBlack, true);
  win().cursor_column = 0;
  win().current_row = 0;
}

void terminal_put_char(int c) {
  // Cells are written straight into display memory, so the screen cursor needs to be on the
  // terminal cursor only once the character is done.
  c &= 0xFF;
  ui::Window& w = win();
  switch (c) {
    case 8:
      if (w.cursor_column > 0) --w.cursor_column;
      break;
    case 9:
      while (w.cursor_column % 4 != 0) terminal_put_char(' ');
      break;
    case 10:
      new_line();
      break;
    case 13:
      w.cursor_column = 0;
      break;
    default:
      // In the window's own colours, whatever the console's attribute was left at (help
      // leaves it light cyan on blue). A bell rings and leaves the cell alone; the column
      // moves on either way, so it leaves a one-cell gap.
      if (c == 7)
        platform::console().put_char(7);
      else
        platform::screen().put(w.left + 1 + w.cursor_column, w.top + 1 + w.current_row,
                               {uint8_t(c), window_attr(w)});
      if (++w.cursor_column == kAreaColumns) new_line();
      break;
  }
  place_terminal_cursor();
}

void show_message_line(const char* text) {
  if (win().cursor_column != 0) new_line();
  for (int i = 0; text[i]; ++i) terminal_put_char(uint8_t(text[i]));
  if (win().cursor_column != 0) new_line();
  place_terminal_cursor();
}

void show_waiting_line_notices() {
  int port;
  std::string text;
  while (platform::pc().take_line_notice(port, text)) {
    const std::string line = "COM" + std::to_string(port) + ": " + text;
    show_message_line(line.c_str());
  }
}

void terminal_output(int c) {
  terminal_put_char(c);
  if (comm_state.log_file) log_byte(c);
}

void terminal_clear() {
  // The same drawing as when the window opened: in its own colours, whatever the console was
  // left at (help leaves light cyan on blue).
  ui::activate_window();
  ui::draw_window_frame();
  win().cursor_column = 0;
  win().current_row = 0;
  place_terminal_cursor();
}

void format_status_line(char* out, int size) {
  const CommState& s = comm_state;
  const char* state = (s.answer_mode && !s.connected) ? "Answering  "
                      : s.upload_file                  ? "Uploading  "
                      : s.download_file                ? "Downloading"
                                                       : "           ";
  const bool transferring = s.upload_file || s.download_file;
  std::snprintf(out, size, " %s Line %s %s %s %-12.12s       %-14.14s F10:Menu",
                s.connected ? " On" : "Off", s.direct ? "Direct" : "      ",
                s.log_file ? "Logging" : "       ", state,
                transferring ? s.transfer_file_name : " ",
                s.phone_number[0] ? s.phone_number : "No Phone #");
}

void show_status_line() {
  char line[96];
  format_status_line(line, sizeof line);
  g_state.status_row = show_text_line(line, 25, g_state.status_row);
}

SavedRow show_text_line(const char* text, int row, SavedRow saved) {
  auto& con = platform::console();
  auto& scr = platform::screen();
  if (!saved) {
    saved = new (std::nothrow) platform::Cell[platform::kScreenColumns];
    if (saved) scr.save_rect(1, row, platform::kScreenColumns, row, saved);
  }
  con.set_region(1, row, platform::kScreenColumns, row);
  con.set_foreground(colour::kWhite);
  con.set_background(colour::kBlue);
  // Written as cells, not through the console, so the 80th column never scrolls the row and
  // a "%" is just a character.
  platform::Cell cells[platform::kScreenColumns];
  const size_t n = std::min<size_t>(std::strlen(text), platform::kScreenColumns);
  for (int i = 0; i < platform::kScreenColumns; ++i)
    cells[i] = {uint8_t(size_t(i) < n ? text[i] : ' '), con.attribute()};
  scr.write(platform::TextScreen::offset(1, row), cells, platform::kScreenColumns);
  ui::activate_window();
  return saved;
}

void restore_text_line(SavedRow saved, int row) {
  if (!saved) return;
  platform::screen().restore_rect(1, row, platform::kScreenColumns, row, saved);
  delete[] saved;
}

void count_transfer_char() {
  if (++comm_state.transfer_count % 10 != 0) return;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%5d", comm_state.transfer_count);
  platform::Cell cells[5];
  for (int i = 0; i < 5; ++i) cells[i] = {uint8_t(digits[i]), kStatusAttr};
  platform::screen().write(platform::TextScreen::offset(50, 25), cells, 5);
  ui::activate_window();
  place_terminal_cursor();
}

void show_notice(const char* text) {
  const int n = int(std::strlen(text));
  const int x1 = (80 - n) / 2 - 1;
  ui::open_window(x1, 11, x1 + n + 2, 13, colour::kBlack, colour::kCyan, true);
  ui::put_text_at(2, 2, text);
}

void close_notice() { ui::close_window(); }

void reset_terminal_window_state() {
  delete[] g_state.status_row;
  g_state = {};
}

}  // namespace terminal
