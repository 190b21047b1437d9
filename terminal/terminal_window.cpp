#include "terminal/terminal_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ansi/keys.h"
#include "ansi/screen.h"
#include "platform/colours.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"
#include "ui/window.h"

namespace terminal {

namespace {

namespace colour = platform::colour;

constexpr int kAreaColumns = 78;  // terminal columns 0-77
constexpr int kLastRow = 20;      // terminal rows 0-20
constexpr uint8_t kStatusAttr = colour::attribute(colour::kWhite, colour::kBlue);
constexpr uint8_t kNoteAttr = colour::attribute(colour::kYellow, colour::kBlue);

// The ANSI mode's screen and parser, and where the screen sits: the terminal window's
// interior. What the screen does is drawn into display memory when the machine is about to
// present (a few times a frame at most, not once a byte: a scrolling burst redraws the window
// once a frame, not once a line), and only while the terminal window is the top one.
struct AnsiWindow {
  explicit AnsiWindow(ansi::Charset charset)
      : screen(kTerminalColumns, kTerminalRows, charset, host()), parser(screen, charset) {}
  ansi::Screen screen;
  ansi::Parser parser;
  int depth = 0;          // the window stack's size with the terminal window on top
  bool moved = false;     // the screen's cursor may have moved since it was last placed

  // Answers to the host's reports go out only while a line is up, and only as far as the
  // transmitter takes them at once: a host that asks and never reads cannot stall us.
  static ansi::ScreenHost host() {
    ansi::ScreenHost h;
    h.reply = [](void*, std::string_view bytes) {
      if (!comm_state.connected) return;
      for (unsigned char b : bytes)
        if (!serial::send_char_if_ready(b)) return;
    };
    h.bell = [](void*) { platform::console().put_char(7); };
    return h;
  }
};

struct TerminalWindowState {
  SavedRow status_row = nullptr;  // kept for the whole run, never restored
  TerminalMode mode;
  std::unique_ptr<AnsiWindow> ansi;  // in the ANSI mode, from open_terminal_window on
  bool note_up = false;  // show_status_note's note stands in the status line's place
};
TerminalWindowState g_state;

constexpr int kAreaLeft = 2, kAreaTop = 3;  // the interior's first screen column and row

bool ansi_window_on_top() {
  return ui::window_state.open_count == g_state.ansi->depth;
}

// Draws what changed on the ANSI screen into display memory.
void draw_ansi_cells(ansi::Screen& scr) {
  platform::TextScreen& display = platform::screen();
  const bool reverse = scr.reverse_screen();
  for (int r = scr.first_damaged_row(); r <= scr.last_damaged_row(); ++r) {
    const ansi::Screen::Span& span = scr.damage(r);
    if (span.first >= span.last) continue;
    const int at = platform::TextScreen::offset(kAreaLeft + span.first, kAreaTop + r);
    if (!reverse) {
      display.write(at, scr.row(r) + span.first, span.last - span.first);
      continue;
    }
    platform::Cell shown[kTerminalColumns];
    for (int c = span.first; c < span.last; ++c) shown[c - span.first] = scr.shown(c, r);
    display.write(at, shown, span.last - span.first);
  }
  scr.clear_damage();
}

void put_ansi_cursor(const ansi::Screen& scr) {
  if (!scr.cursor_visible()) {
    ui::hide_cursor();
    return;
  }
  platform::console().bios_set_cursor(kAreaLeft - 1 + scr.cursor_column(),
                                      kAreaTop - 1 + scr.cursor_row());
}

// The machine's before-present hook: the ANSI screen into display memory and its cursor on
// the screen, while the terminal window is on top. Covered, the changes wait; and once the
// cover is gone (it gave back the cells it saved, which may be older than the screen), the
// whole window is drawn again.
void present_ansi() {
  AnsiWindow* a = g_state.ansi.get();
  if (!a) return;
  ansi::Screen& scr = a->screen;
  if (!ansi_window_on_top()) {
    if (scr.damaged()) g_terminal_stale = true;
    return;
  }
  if (g_terminal_stale) {
    g_terminal_stale = false;
    scr.damage_all();
  }
  if (scr.damaged()) draw_ansi_cells(scr);
  if (a->moved) {
    a->moved = false;
    put_ansi_cursor(scr);
  }
}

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

void set_terminal_mode(TerminalMode mode) { g_state.mode = mode; }
bool ansi_mode() { return g_state.ansi != nullptr; }
bool utf8_line() { return g_state.ansi && g_state.mode.charset == ansi::Charset::kUtf8; }

void place_terminal_cursor() {
  if (g_state.ansi) {
    // Drawn and placed as before a present; covered, the cover's cursor stays.
    g_state.ansi->moved = true;
    present_ansi();
    return;
  }
  const ui::Window& w = win();
  platform::console().go_to(w.cursor_column + 2, w.current_row + 2);
}

void open_terminal_window() {
  ui::open_window(1, 2, 80, 24, colour::kLightGrey, colour::kBlack, true);
  win().cursor_column = 0;
  win().current_row = 0;
  g_state.ansi.reset();
  g_state.note_up = false;
  g_terminal_stale = false;
  if (g_state.mode.emulation == Emulation::kAnsi) {
    g_state.ansi = std::make_unique<AnsiWindow>(g_state.mode.charset);
    g_state.ansi->depth = ui::window_state.open_count;
    g_state.ansi->screen.clear_damage();  // the window opened blank, as the screen starts
    platform::pc().set_before_present(present_ansi);
    // Lines that can tell the far end the window's size (telnet NAWS, a pty's size) do.
    platform::pc().set_window_size(kTerminalColumns, kTerminalRows);
  }
}

void redraw_covered_terminal() { present_ansi(); }

std::string_view ansi_key_bytes(int key) {
  if (!g_state.ansi) return {};
  return ansi::key_bytes(key, g_state.ansi->screen.application_cursor_keys());
}

void terminal_put_char(int c) {
  if (AnsiWindow* a = g_state.ansi.get()) {
    // Text straight to the screen, past the parser, when that is all the parser would do.
    if (c >= 0x20 && c < 0x7F && a->parser.takes_text())
      a->screen.print(uint32_t(c));
    else
      a->parser.feed(uint8_t(c));
    a->moved = true;
    return;
  }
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
  if (g_state.ansi) {
    g_state.ansi->screen.write_message(text);
    g_state.ansi->moved = true;
    return;
  }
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
  if (g_state.ansi) {
    g_state.ansi->screen.reset();
    g_state.ansi->screen.clear_damage();  // the frame's drawing blanked the interior
  }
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
  // The gap before the number says when the line's own RTS/CTS flow control is on.
  std::snprintf(out, size, " %s Line %s %s %s %-12.12s%-6s %-14.14s F10:Menu",
                s.connected ? " On" : "Off", s.direct ? "Direct" : "      ",
                s.log_file ? "Logging" : "       ", state,
                transferring ? s.transfer_file_name : " ",
                serial::comm_params.rts_cts ? "RTSCTS" : "",
                s.phone_number[0] ? s.phone_number : "No Phone #");
}

void show_status_line() {
  char line[96];
  format_status_line(line, sizeof line);
  g_state.status_row = show_text_line(line, 25, g_state.status_row);
  g_state.note_up = false;
}

void show_status_note(const char* text) {
  platform::Cell cells[platform::kScreenColumns];
  const size_t n = std::min<size_t>(std::strlen(text), platform::kScreenColumns - 1);
  for (int i = 0; i < platform::kScreenColumns; ++i)
    cells[i] = {uint8_t(i >= 1 && size_t(i) <= n ? text[i - 1] : ' '), kNoteAttr};
  platform::screen().write(platform::TextScreen::offset(1, 25), cells, platform::kScreenColumns);
  g_state.note_up = true;
}

void end_status_note() {
  if (!g_state.note_up) return;
  show_status_line();
  place_terminal_cursor();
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
  g_state.status_row = nullptr;
  g_state.mode = {};
  g_state.ansi.reset();
  g_state.note_up = false;
  g_terminal_stale = false;
}

}  // namespace terminal
