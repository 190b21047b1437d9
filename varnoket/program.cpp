#include "varnoket/program.h"

#include "directory/directory_file.h"
#include "directory/directory_screen.h"
#include "editor/editor_state.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "script/runner.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/log.h"
#include "terminal/terminal_window.h"
#include "transfer/commands.h"
#include "transfer/protocols.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "varnoket/command_line.h"
#include "varnoket/menu_table.h"

namespace varnoket {

using namespace terminal;

namespace {

// In answer mode every received character goes back to the caller. A caller's "+++" with its
// guard times would come back to our own modem as its escape to command mode, so the echo
// never lets three '+' run together: a third is held back until well past the escape's guard
// time (S12, a second) after the one before it, or until the next other character, which
// follows it at once and so spoils the guard after it. Nothing is dropped.
constexpr int64_t kPlusHoldUs = 1'200'000;

struct Echo {
  int plus_run = 0;        // '+' characters just echoed in a row
  int held_pluses = 0;     // '+' characters held back, in order before anything else
  int64_t last_plus_us = 0;
};

struct ProgramState {
  platform::Cell* menu_row = nullptr;  // row 1 as it was before the bar was drawn
  Echo echo;
};
ProgramState g_state;

void echo_plus() {
  Echo& e = g_state.echo;
  serial::send_char('+');
  ++e.plus_run;
  e.last_plus_us = platform::pc().now_us();
}

// Sends the held '+' characters that may go now, and asks to be woken for the next.
void release_held_pluses() {
  Echo& e = g_state.echo;
  platform::Machine& m = platform::pc();
  while (e.held_pluses > 0) {
    if (e.plus_run >= 2) {
      const int64_t due = e.last_plus_us + kPlusHoldUs;
      if (m.now_us() < due) {
        m.wake_by(due);
        return;
      }
      e.plus_run = 0;  // that long a gap ends the run
    }
    --e.held_pluses;
    echo_plus();
  }
}

void echo_received(int c) {
  Echo& e = g_state.echo;
  if (c == '+') {
    ++e.held_pluses;
    release_held_pluses();
    return;
  }
  // Whatever is held goes first, this character right behind it.
  while (e.held_pluses > 0) {
    --e.held_pluses;
    echo_plus();
  }
  serial::send_char(c);
  e.plus_run = 0;
}

// What the lower layers reach through hooks: the Directory menu runs the directory screen,
// Place Call the chosen entry's script, Upload and Download the protocol list; the modem
// layer shows what it receives in the terminal window and puts its notices up there.
void wire_hooks() {
  comm_state.script_hook = script::run_script;
  comm_state.protocol_hook = transfer::select_protocol;
  script::transfer_hooks = {transfer::script_upload, transfer::script_download};
  comm_state.directory_hook = [](int, int) {
    directory::directory_screen();
    return 1;
  };
  serial::modem_hooks.output = terminal_output;
  serial::modem_hooks.show_notice = show_notice;
  serial::modem_hooks.close_notice = close_notice;
  serial::modem_hooks.line_notices = [] { show_line_notices(); };
}

// The command line's word over the configuration's, for this run only.
void apply_run_options() {
  const Options& o = run_options;
  if (o.baud) serial::comm_params.baud = o.baud;
  if (o.flow_off) serial::comm_params.xon_xoff = 0;
  if (o.no_init) serial::modem_options.no_strings = true;
  if (o.ansi)
    set_terminal_mode({Emulation::kAnsi, o.utf8 ? ansi::Charset::kUtf8 : ansi::Charset::kCp437});
}

}  // namespace

void reset_program() {
  run_options = Options{};
  ui::reset_ui_state();
  serial::reset_serial();
  reset_terminal();
  transfer::reset_transfer();
  directory::reset_directory();
  script::reset_script();
  editor::reset_editor();
  reset_menu_table();
  delete[] g_state.menu_row;
  g_state = {};
}

void startup() {
  reset_menu_table();
  wire_hooks();
  platform::pc().set_before_sleep(flush_log_when_due);
  // Form fields start in overwrite mode.
  ui::insert_mode = 0;
  // The help index; F1 becomes the help key even without a file.
  ui::load_help_index("varnoket.hlp");
  // The configuration, this run's options over it, the speed to return to after a call,
  // the Parameters texts.
  read_config();
  apply_run_options();
  comm_state.saved_baud = serial::comm_params.baud;
  update_parameter_texts();
  // The screen: menu bar, terminal window, status line.
  ui::clear_screen();
  g_state.menu_row = ui::draw_menu_bar(menu_bar);
  open_terminal_window();
  show_status_line();
  // The modem: tick hook, UART, receive interrupt, reset and set-up strings.
  serial::modem_init_notice(comm_state.direct);
  // The cursor at the top-left of the terminal area.
  place_terminal_cursor();
}

void open_menu_bar(int menu) {
  // Row 25 blank while the menus run, in the terminal window's colours (activated first, so
  // that what help left in force does not colour it).
  ui::activate_window();
  platform::Cell blank{' ', platform::console().attribute()};
  platform::screen().fill(platform::TextScreen::offset(1, 25), blank, platform::kScreenColumns);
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

// The ANSI mode's keys: the program keeps F10 and the menus' Alt letters, and Alt-X asks to
// quit; every other key the screen knows a sequence for goes to the line (Esc and Ctrl-C
// too, and the other Alt letters as Esc and the letter, which is also what an Esc typed
// quickly before a letter becomes), while it is up. Enter sends CR alone. The far end
// echoes, so a direct line shows nothing locally; answering, we are the host, so typed text
// is shown as in the teletype mode (Enter as a new line).
void dispatch_ansi_key(int k) {
  CommState& s = comm_state;
  if (k == keys::alt_letter('x')) {
    cmd_quit(1, 4);
    return;
  }
  if (!s.connected) return;
  const std::string_view bytes = ansi_key_bytes(k);
  if (bytes.empty()) return;
  if (s.answer_mode) {
    for (unsigned char b : bytes) terminal_output(b);
    if (k == keys::kEnter) terminal_output(10);
  }
  for (unsigned char b : bytes) serial::send_char(b);
}

void dispatch_key(int k) {
  if (open_menu_for_key(k)) return;
  if (ansi_mode()) {
    dispatch_ansi_key(k);
    return;
  }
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
  if (s.answer_mode || s.direct) terminal_output(k == keys::kEnter ? 10 : k);
  serial::send_char(k);
  if (k == keys::kEnter) serial::send_char(10);
}

}  // namespace

bool terminal_loop_pass() {
  bool did = false;
  ui::set_help_key("varnoket");
  refresh_terminal_window();
  show_line_notices();
  report_log_failure();
  check_carrier();
  if (platform::pc().key_waiting()) {
    dispatch_key(ui::get_key());
    did = true;
  }
  if (!comm_state.answer_mode)
    g_state.echo = Echo{};  // held back for a caller who is gone
  else if (g_state.echo.held_pluses)
    release_held_pluses();
  if (serial::receive_ready()) {
    const int c = serial::receive_char() & 0xFF;
    terminal_output(c);
    if (comm_state.answer_mode) echo_received(c);
    did = true;
  }
  return did;
}

void terminal_loop() {
  while (comm_state.running) {
    // A pass that found nothing to do sleeps until a key, a byte or a line event.
    if (!terminal_loop_pass() && comm_state.running) platform::pc().wait_ticks(-1);
  }
}

void shutdown() {
  // Hang up a line that is up, with its notice.
  if (comm_state.connected) cmd_hang_up(2, 3);
  // The modem reset, vectors back, buffer emptied.
  serial::modem_shutdown(comm_state.direct);
  // The screen as it was.
  ui::restore_menu_bar_row(g_state.menu_row);
  g_state.menu_row = nullptr;
  ui::close_window();
  ui::clear_screen();
  close_log();
  // One more delivery, so what the transmitters still hold reaches the lines.
  platform::pc().wait_ticks(0);
}

}  // namespace varnoket
