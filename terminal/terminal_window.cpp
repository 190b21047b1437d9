#include "terminal/terminal_window.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ansi/keys.h"
#include "ansi/screen.h"
#include "platform/colours.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "ui/window.h"

namespace terminal {

namespace {

namespace colour = platform::colour;

constexpr uint8_t kStatusAttr = colour::attribute(colour::kWhite, colour::kBlue);
constexpr uint8_t kNoteAttr = colour::attribute(colour::kYellow, colour::kBlue);

// The ANSI mode's screen and parser, and where the screen sits: the terminal window's
// interior. What the screen does is drawn into display memory when the machine is about to
// present (a few times a frame at most, not once a byte: a scrolling burst redraws the window
// once a frame, not once a line), and only while the terminal window is the top one.
struct AnsiWindow {
  AnsiWindow(int columns, int rows, ansi::Charset charset)
      : screen(columns, rows, charset, host()), parser(screen, charset) {}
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
    h.line_off = [](void*, const platform::Cell* cells, int columns) {
      keep_scrolled_line(cells, columns);
    };
    return h;
  }
};

struct TerminalWindowState {
  SavedRow status_row = nullptr;  // kept for the whole run, never restored
  int depth = 0;                  // the window stack's size with the terminal window on top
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
    const int at = display.offset(kAreaLeft + span.first, kAreaTop + r);
    if (!reverse) {
      display.write(at, scr.row(r) + span.first, span.last - span.first);
      continue;
    }
    platform::Cell shown[platform::kMaxColumns];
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
  if (w.current_row < w.inner_height - 1) {
    ++w.current_row;
  } else {
    platform::TextScreen& screen = platform::screen();
    keep_scrolled_line(&screen.cells()[screen.offset(w.left + 1, w.top + 1)], w.width - 2);
    ui::scroll_window(1);
    screen.fill(screen.offset(w.left + 1, w.bottom - 1), {' ', window_attr(w)}, w.width - 2);
  }
  w.cursor_column = 0;
}

// The codes the teletype acts on rather than writes (the bell writes nothing but moves on).
constexpr uint32_t kTtyControls = 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13;
constexpr bool tty_control(uint8_t c) { return c < 14 && (kTtyControls >> c & 1); }

// The first of the eight bytes of a word that `flags` marks (the high bit of each flagged
// byte; the lowest flag of such a test is exact, the ones above it need not be), or 0 where
// the machine's byte order does not say: the scan then goes on from the word's start.
size_t first_flagged(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little)
    return size_t(std::countr_zero(flags)) / 8;
  return 0;
}

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

// How many of the first `n` bytes are `plain`: eight at a time while `odd` flags none of a
// word's (the high bit of each byte that may not be plain), then one at a time.
template <class Odd, class Plain>
[[gnu::always_inline]] inline size_t plain_length(const uint8_t* p, size_t n, Odd odd,
                                                  Plain plain) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (const uint64_t flags = odd(x)) {
      i += first_flagged(flags);
      break;
    }
  }
  for (; i < n; ++i)
    if (!plain(p[i])) return i;
  return n;
}

// The bytes before the first teletype control (the controls are 7 to 13: a word is looked at
// closer when a byte of it is below 14).
size_t tty_text_length(const uint8_t* p, size_t n) {
  return plain_length(
      p, n, [](uint64_t x) { return (x - kOnes * 14) & ~x & kHighBits; },
      [](uint8_t c) { return !tty_control(c); });
}

// The printable ASCII bytes (20h-7Eh) at the start: a word is looked at closer when a byte of
// it is below 20h, or 7Fh and up (its own top bit, or the one adding 1 sets).
size_t ascii_text_length(const uint8_t* p, size_t n) {
  return plain_length(
      p, n, [](uint64_t x) { return (((x - kOnes * 0x20) & ~x) | x | (x + kOnes)) & kHighBits; },
      [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Walks a run of bytes as terminal_put_char lays them out from `column` on lines of `columns`:
// `text(chars, count)` for each piece of characters written side by side at the column (the
// column then moves past them), `line()` for each new line (the column goes to 0 after it),
// `bell()` for each bell.
template <class Text, class Line, class Bell>
void lay_out_tty(const uint8_t* bytes, size_t n, int columns, int& column, Text text, Line line,
                 Bell bell) {
  auto next_line = [&] {
    line();
    column = 0;
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t c = bytes[i];
    if (!tty_control(c)) {
      const size_t end = std::min(n, i + size_t(columns - column));
      const size_t j = i + 1 + tty_text_length(bytes + i + 1, end - i - 1);
      text(bytes + i, int(j - i));
      column += int(j - i);
      i = j;
      if (column == columns) next_line();
      continue;
    }
    switch (c) {
      case 7:
        bell();
        if (++column == columns) next_line();
        break;
      case 8:
        if (column > 0) --column;
        break;
      case 9:
        // Blanks to the next multiple of 4, written as characters (so they may wrap).
        while (column % 4 != 0) {
          static constexpr uint8_t kBlanks[4] = {' ', ' ', ' ', ' '};
          const int count = std::min(4 - column % 4, columns - column);
          text(kBlanks, count);
          column += count;
          if (column == columns) next_line();
        }
        break;
      case 10:
        next_line();
        break;
      case 13:
        column = 0;
        break;
    }
    ++i;
  }
}

// A run of received bytes in the teletype as terminal_put_char would write them one by one,
// but on a copy of the window's interior whose rows are a ring: a line feed at the bottom
// hands the top line to the scrollback and blanks it as the new bottom line, moving no cells,
// and the interior goes back to display memory once, at the run's end. False, and nothing
// done, when the current window has no room for the cursor.
bool put_tty_run(const uint8_t* bytes, size_t n) {
  ui::Window& w = win();
  const int columns = w.width - 2, rows = w.inner_height;
  if (columns < 1 || rows < 1 || w.cursor_column < 0 || w.cursor_column >= columns ||
      w.current_row < 0 || w.current_row >= rows)
    return false;
  const platform::Cell blank{' ', window_attr(w)};
  platform::TextScreen& scr = platform::screen();
  const int left = w.left + 1, top = w.top + 1;
  static std::vector<platform::Cell> area;
  area.resize(size_t(columns) * size_t(rows));
  scr.save_rect(left, top, w.right - 1, w.bottom - 1, area.data());
  int first = 0;  // the ring's row shown at the top
  auto line = [&](int r) {
    const int at = first + r < rows ? first + r : first + r - rows;
    return area.data() + size_t(at) * size_t(columns);
  };
  const int first_row = w.current_row;
  int column = w.cursor_column, row = w.current_row;
  bool scrolled = false;
  lay_out_tty(
      bytes, n, columns, column,
      [&](const uint8_t* chars, int count) {
        platform::put_text_cells(line(row) + column, chars, count, blank.attr);
      },
      [&] {
        if (row < rows - 1) {
          ++row;
        } else {
          // The window's top line leaves it here (the scrollback takes it first).
          keep_scrolled_line(line(0), columns);
          platform::fill_cells(line(0), columns, blank);
          first = first + 1 < rows ? first + 1 : 0;
          scrolled = true;
        }
      },
      [] { platform::console().put_char(7); });
  // Back into display memory: every row after a scroll, else the rows the text reached.
  for (int r = scrolled ? 0 : first_row; r <= (scrolled ? rows - 1 : row); ++r)
    scr.write(scr.offset(left, top + r), line(r), columns);
  w.cursor_column = column;
  w.current_row = row;
  place_terminal_cursor();
  return true;
}

// The terminal window's record: the current one while it is on top, else its place in the
// stack.
const ui::Window& terminal_record() {
  const ui::WindowState& s = ui::window_state;
  if (g_state.depth <= 0 || s.open_count == g_state.depth) return s.current;
  return s.stack[g_state.depth - 1];
}

// The terminal window after a resize: the ANSI screen resized (and its far end told), or
// the teletype's lines as far as they fit, the last ones kept, the cursor's line among them.
void repaint_terminal(const ui::Interior& before) {
  ui::Window& w = win();
  const int columns = w.width - 2, rows = w.inner_height;
  if (AnsiWindow* a = g_state.ansi.get()) {
    a->screen.resize(columns, rows);
    a->depth = ui::window_state.open_count;
    g_terminal_stale = false;
    a->moved = true;
    present_ansi();
    platform::pc().set_window_size(columns, rows);
    return;
  }
  // Lines above the ones kept leave the window's top, into the scrollback.
  const int dropped = std::max(0, w.current_row - (rows - 1));
  for (int r = 0; r < dropped && r < before.rows; ++r)
    keep_scrolled_line(before.cells + size_t(r) * size_t(before.columns), before.columns);
  platform::TextScreen& screen = platform::screen();
  const int width = std::min(columns, before.columns);
  for (int r = 0; r < rows && r + dropped < before.rows; ++r)
    screen.write(screen.offset(w.left + 1, w.top + 1 + r),
                 before.cells + size_t(r + dropped) * size_t(before.columns), width);
  w.current_row -= dropped;
  w.cursor_column = std::min(w.cursor_column, columns - 1);
  platform::console().go_to(w.cursor_column + 2, w.current_row + 2);
}

}  // namespace

void set_terminal_mode(TerminalMode mode) { g_state.mode = mode; }

int terminal_columns() {
  if (g_state.ansi) return g_state.ansi->screen.columns();
  return g_state.depth > 0 ? terminal_record().width - 2 : ui::screen_columns() - 2;
}

int terminal_rows() {
  if (g_state.ansi) return g_state.ansi->screen.rows();
  return g_state.depth > 0 ? terminal_record().inner_height : ui::screen_rows() - 4;
}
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
  ui::open_window(1, 2, ui::screen_columns(), ui::screen_rows() - 1, colour::kLightGrey,
                  colour::kBlack, true);
  ui::set_window_repaint(repaint_terminal);
  g_state.depth = ui::window_state.open_count;
  win().cursor_column = 0;
  win().current_row = 0;
  g_state.ansi.reset();
  g_state.note_up = false;
  g_terminal_stale = false;
  if (g_state.mode.emulation == Emulation::kAnsi) {
    const int columns = win().width - 2, rows = win().inner_height;
    g_state.ansi = std::make_unique<AnsiWindow>(columns, rows, g_state.mode.charset);
    g_state.ansi->depth = ui::window_state.open_count;
    g_state.ansi->screen.clear_damage();  // the window opened blank, as the screen starts
    platform::pc().set_before_present(present_ansi);
    // Lines that can tell the far end the window's size (telnet NAWS, a pty's size) do.
    platform::pc().set_window_size(columns, rows);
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
      if (++w.cursor_column == w.width - 2) new_line();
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

size_t terminal_output_run(const uint8_t* bytes, size_t n) {
  if (AnsiWindow* a = g_state.ansi.get()) {
    // Text straight to the screen, a line's worth at a time, past the parser, when that is
    // all the parser would do; the rest through the parser.
    for (size_t i = 0; i < n;) {
      const uint8_t c = bytes[i];
      if (c >= 0x20 && c < 0x7F && a->parser.takes_text()) {
        const size_t took = a->screen.print_text(bytes + i, ascii_text_length(bytes + i, n - i));
        if (took > 0) {
          i += took;
          continue;
        }
        a->screen.print(c);
      } else {
        a->parser.feed(c);
      }
      ++i;
    }
    a->moved = true;
  } else if (!put_tty_run(bytes, n)) {
    for (size_t i = 0; i < n; ++i) terminal_put_char(bytes[i]);
  }
  if (comm_state.log_file) log_bytes(bytes, n);
  return n;
}

void copy_terminal_interior(std::vector<platform::Cell>& out, int& columns, int& rows) {
  if (const AnsiWindow* a = g_state.ansi.get()) {
    const ansi::Screen& scr = a->screen;
    columns = scr.columns();
    rows = scr.rows();
    out.resize(size_t(columns) * size_t(rows));
    for (int r = 0; r < rows; ++r)
      std::copy_n(scr.row(r), columns, &out[size_t(r) * size_t(columns)]);
    return;
  }
  const ui::Window& w = win();
  columns = w.width - 2;
  rows = w.inner_height;
  out.resize(size_t(columns) * size_t(rows));
  platform::screen().save_rect(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1, out.data());
}

int last_written_row(const platform::Cell* cells, int columns, int rows) {
  for (int r = rows - 1; r >= 0; --r)
    for (int c = 0; c < columns; ++c) {
      const platform::Cell& cell = cells[size_t(r) * size_t(columns) + size_t(c)];
      if ((cell.ch != ' ' && cell.ch != 0) || cell.attr != ansi::Screen::kDefaultAttr) return r;
    }
  return -1;
}

void terminal_clear() {
  // What is cleared is kept: the window's lines down to the last written one go to the
  // scrollback first, as if they had scrolled off (the alternate screen's are the host's).
  if (!g_state.ansi || !g_state.ansi->screen.alternate_screen()) {
    std::vector<platform::Cell> cells;
    int columns = 0, rows = 0;
    copy_terminal_interior(cells, columns, rows);
    const int last = last_written_row(cells.data(), columns, rows);
    for (int r = 0; r <= last; ++r) keep_scrolled_line(&cells[size_t(r) * size_t(columns)], columns);
  }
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
  g_state.status_row = show_text_line(line, status_row(), g_state.status_row);
  g_state.note_up = false;
}

void show_status_note(const char* text) {
  platform::TextScreen& screen = platform::screen();
  const int columns = screen.columns();
  platform::Cell cells[platform::kMaxColumns];
  const size_t n = std::min<size_t>(std::strlen(text), size_t(columns - 1));
  for (int i = 0; i < columns; ++i)
    cells[i] = {uint8_t(i >= 1 && size_t(i) <= n ? text[i - 1] : ' '), kNoteAttr};
  screen.write(screen.offset(1, status_row()), cells, columns);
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
  const int columns = scr.columns();
  if (!saved) saved = ui::save_row(row);
  con.set_region(1, row, columns, row);
  con.set_foreground(colour::kWhite);
  con.set_background(colour::kBlue);
  // Written as cells, not through the console, so the last column never scrolls the row and
  // a "%" is just a character.
  platform::Cell cells[platform::kMaxColumns];
  const size_t n = std::min<size_t>(std::strlen(text), size_t(columns));
  for (int i = 0; i < columns; ++i)
    cells[i] = {uint8_t(size_t(i) < n ? text[i] : ' '), con.attribute()};
  scr.write(scr.offset(1, row), cells, columns);
  ui::activate_window();
  return saved;
}

void restore_text_line(SavedRow saved, int row) { ui::restore_row(saved, row); }

void count_transfer_char() {
  if (++comm_state.transfer_count % 10 != 0) return;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%5d", comm_state.transfer_count);
  platform::Cell cells[5];
  for (int i = 0; i < 5; ++i) cells[i] = {uint8_t(digits[i]), kStatusAttr};
  platform::TextScreen& screen = platform::screen();
  screen.write(screen.offset(50, status_row()), cells, 5);
  ui::activate_window();
  place_terminal_cursor();
}

void show_notice(const char* text) {
  const int n = int(std::strlen(text));
  const int x1 = (ui::screen_columns() - n) / 2 - 1;
  ui::open_window(x1, 11, x1 + n + 2, 13, colour::kBlack, colour::kCyan, true);
  ui::centre_window();
  ui::put_text_at(2, 2, text);
}

void close_notice() { ui::close_window(); }

void reset_terminal_window_state() {
  delete g_state.status_row;
  g_state.status_row = nullptr;
  g_state.depth = 0;
  g_state.mode = {};
  g_state.ansi.reset();
  g_state.note_up = false;
  g_terminal_stale = false;
}

}  // namespace terminal
