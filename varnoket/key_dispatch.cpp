#include "varnoket/key_dispatch.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/utf8.h"
#include "script/runner.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/scrollback_view.h"
#include "terminal/terminal_window.h"
#include "ui/get_key.h"
#include "ui/error_box.h"
#include "ui/menu.h"
#include "ui/prompt.h"
#include "ui/window.h"
#include "varnoket/command_line.h"
#include "varnoket/menu_table.h"

namespace varnoket {

using namespace terminal;

void open_menu_bar(int menu) {
  // The status row blank while the menus run, in the terminal window's colours (activated
  // first, so that what help left in force does not colour it).
  ui::activate_window();
  platform::Cell blank{' ', platform::console().attribute()};
  platform::TextScreen& screen = platform::screen();
  screen.fill(screen.offset(1, status_row()), blank, screen.columns());
  ui::run_menu_bar(menu_bar, menu);
  update_parameter_texts();
  show_status_line();
  place_terminal_cursor();
}

namespace {

// The keys that open the menus in either mode: F10 the bar, an Alt letter its menu.
struct MenuKey {
  int key;
  int menu;
};
constexpr MenuKey kMenuKeys[] = {
    {keys::kF10, 0},
    {keys::alt_letter('f'), 1},
    {keys::alt_letter('c'), 2},
    {keys::alt_letter('p'), 3},
    {keys::alt_letter('e'), 4},
    {keys::alt_letter('d'), 5},
};

bool open_menu_for_key(int k) {
  for (const MenuKey& m : kMenuKeys) {
    if (m.key != k) continue;
    open_menu_bar(m.menu);
    return true;
  }
  return false;
}

// What typed keys do by the command line's word: Enter's bytes and the local echo, each by
// the mode unless given. A console (--noinit) is a board's or a system's: Enter sends CR and
// the far end echoes.
std::string_view enter_bytes(std::string_view by_mode) {
  switch (run_options.enter) {
    case Options::Enter::kCr: return "\r";
    case Options::Enter::kLf: return "\n";
    case Options::Enter::kCrLf: return "\r\n";
    case Options::Enter::kByMode: break;
  }
  return run_options.no_init ? "\r" : by_mode;
}
bool shows_typed(bool by_mode) {
  switch (run_options.echo) {
    case Options::Toggle::kOn: return true;
    case Options::Toggle::kOff: return false;
    case Options::Toggle::kByMode: break;
  }
  return !run_options.no_init && by_mode;
}

// A notice that says what a key did, up for a moment or until the next key.
constexpr int64_t kFlashUs = 1'000'000;
void flash_notice(const char* text) {
  show_notice(text);
  platform::Machine& m = platform::pc();
  const int64_t end = m.now_us() + kFlashUs;
  while (m.now_us() < end && !m.key_waiting()) {
    m.wake_by(end);
    m.wait_ticks(-1);
  }
  close_notice();
}

// The keys of the line's own signals, the same in either mode and whether or not a line is
// up (a board is reset, or put in its boot loader, by them): a BREAK, DTR and RTS off and on.
bool line_signal_key(int k) {
  if (k != keys::kCtrlF5 && k != keys::kCtrlF6 && k != keys::kCtrlF7) return false;
  if (k == keys::kCtrlF5) {
    show_notice("BREAK");  // up while the break is held
    const bool sent = serial::send_break();
    close_notice();
    if (!sent) flash_notice("This line cannot send a BREAK");
    return true;
  }
  if (!serial::control_lines_present()) {
    flash_notice("This line has no DTR or RTS");
    return true;
  }
  serial::ControlLines& c = serial::control_lines;
  bool& line = k == keys::kCtrlF6 ? c.dtr : c.rts;
  line = !line;
  serial::apply_control_lines();
  flash_notice(k == keys::kCtrlF6 ? (line ? "DTR on" : "DTR off") : (line ? "RTS on" : "RTS off"));
  return true;
}

// The ANSI mode's keys: past the program's own (dispatch_key), every key the screen knows a
// sequence for goes to the line (Esc and Ctrl-C too, and the other Alt letters as Esc and the
// letter, which is also what an Esc typed quickly before a letter becomes), while it is up. Enter sends CR alone. The far end
// echoes, so a direct line shows nothing locally; answering, we are the host, so typed text
// is shown as in the teletype mode (Enter as a new line).
void dispatch_ansi_key(int k) {
  CommState& s = comm_state;
  if (!s.connected) return;
  const std::string_view bytes = k == keys::kEnter ? enter_bytes("\r") : ansi_key_bytes(k);
  if (bytes.empty()) return;
  if (shows_typed(s.answer_mode)) {
    if (k == keys::kEnter) {
      terminal_output(13);
      terminal_output(10);
    } else {
      for (unsigned char b : bytes) terminal_output(b);
    }
  }
  for (unsigned char b : bytes) serial::send_char(b);
}

// The teletype's keys: Ctrl-C clears the window and Esc asks to quit; a character goes to
// the line while it is up (Enter as CR LF), and is shown where the far end does not echo.
void dispatch_tty_key(int k) {
  CommState& s = comm_state;
  switch (k) {
    case keys::kCtrlC:
      terminal_clear();
      return;
    case keys::kEsc:
      cmd_quit(1, 4);
      return;
  }
  if (k >= 128 || !s.connected) return;
  if (shows_typed(s.answer_mode || s.direct)) terminal_output(k == keys::kEnter ? 10 : k);
  if (k != keys::kEnter) {
    serial::send_char(k);
    return;
  }
  for (unsigned char b : enter_bytes("\r\n")) serial::send_char(b);
}

// A character beyond ASCII, while a line is up: on a UTF-8 line its UTF-8 bytes; on the
// code page 437 lines (the teletype, ANSI with cp437) its byte, and one the code page lacks
// is refused with the bell and a note in the status line's place, never dropped unsaid.
// Shown as the mode shows typed text (the teletype on a direct line or answering, ANSI
// answering).
void dispatch_character_key(int k) {
  CommState& s = comm_state;
  if (!s.connected) return;
  std::string bytes;
  if (utf8_line()) {
    platform::append_utf8(bytes, keys::code_point(k));
  } else if (const int b = ui::character_byte(k); b >= 0) {
    bytes.push_back(char(b));
  } else {
    platform::console().put_char(7);
    show_status_note(ui::refused_character_note(k, "not sent").c_str());
    return;
  }
  if (shows_typed(s.answer_mode || (s.direct && !ansi_mode())))
    for (unsigned char b : bytes) terminal_output(b);
  for (unsigned char b : bytes) serial::send_char(b);
}

constexpr int kModemKey = keys::alt_letter('m');

// Alt-G: a script run by hand, on the line as it is now.
void run_script_by_hand() {
  char name[ui::kMaxPromptLength + 1];
  if (ui::ask_line(" Run what script? ", "Script:", name, ui::kMaxPromptLength, "language") ==
          keys::kEsc ||
      !name[0])
    return;
  run_named_script(name);
}

}  // namespace

void run_named_script(const char* name) {
  // A script the user named is expected to run: one that is not there is said (the
  // directory's script, which may be left out, is looked for silently).
  if (!script::run_script_named(name)) ui::show_error("Cannot open file");
  show_status_line();
  place_terminal_cursor();
}

// In either mode the program keeps F10 and the menus' Alt letters, Alt-X asks to quit,
// Alt-G runs a script, off line Alt-M talks to the modem, and Shift-PgUp looks back.
void dispatch_key(int k) {
  end_status_note();
  if (open_menu_for_key(k)) return;
  if (k == keys::alt_letter('x')) {
    cmd_quit(1, 4);
    return;
  }
  if (line_signal_key(k)) return;
  if (opens_scrollback_view(k)) {
    view_scrollback();
    return;
  }
  if (k == keys::alt_letter('g')) {
    run_script_by_hand();
    return;
  }
  if (k == kModemKey && !comm_state.connected) {
    talk_to_modem(kModemKey);
    return;
  }
  if (keys::is_character(k)) {
    dispatch_character_key(k);
    return;
  }
  if (ansi_mode())
    dispatch_ansi_key(k);
  else
    dispatch_tty_key(k);
}

}  // namespace varnoket
