#include "varnoket/program.h"

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "transfer/protocols.h"
#include "varnoket/menu_table.h"

namespace varnoket {

using namespace terminal;

namespace {

struct ProgramState {
  platform::Cell* menu_row = nullptr;  // row 1 as it was before the bar was drawn
};
ProgramState g_state;

// What the lower layers reach through hooks: the modem layer shows what it receives in the
// terminal window and puts its notices up there.
void wire_hooks() {
  serial::modem_hooks.output = terminal_output;
  serial::modem_hooks.show_notice = show_notice;
  serial::modem_hooks.close_notice = close_notice;
}

}  // namespace

void reset_program() {
  ui::reset_ui_state();
  serial::reset_serial();
  reset_terminal();
  transfer::reset_transfer();
  reset_menu_table();
  delete[] g_state.menu_row;
  g_state = {};
}

void startup() {
  reset_menu_table();
  wire_hooks();
  // Form fields start in overwrite mode.
  ui::insert_mode = 0;
  // The help index; F1 becomes the help key even without a file.
  ui::load_help_index("varnoket.hlp");
  // The configuration, the speed to return to after a call, the Parameters texts.
  read_config();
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

void dispatch_key(int k) {
  CommState& s = comm_state;
  switch (k) {
    case keys::kCtrlC:
      terminal_clear();
      return;
    case keys::kEsc:
      cmd_quit(1, 4);
      return;
    case keys::kF10:
      open_menu_bar(0);
      return;
    case keys::alt_letter('f'):
      open_menu_bar(1);
      return;
    case keys::alt_letter('c'):
      open_menu_bar(2);
      return;
    case keys::alt_letter('p'):
      open_menu_bar(3);
      return;
    case keys::alt_letter('e'):
      open_menu_bar(4);
      return;
    case keys::alt_letter('d'):
      open_menu_bar(5);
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
  check_carrier();
  if (platform::pc().key_waiting()) {
    dispatch_key(ui::get_key());
    did = true;
  }
  if (serial::receive_ready()) {
    const int c = serial::receive_char() & 0xFF;
    terminal_output(c);
    if (comm_state.answer_mode) serial::send_char(c);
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
  if (comm_state.log_file) {
    std::fclose(comm_state.log_file);
    comm_state.log_file = nullptr;
  }
}

}  // namespace varnoket
