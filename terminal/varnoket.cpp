#include "terminal/varnoket.h"

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "ui/get_key.h"
#include "ui/window.h"

#if __has_include("ui/help.h")
#include "ui/help.h"
#define VARNOKET_HAVE_HELP 1
#endif

namespace terminal {

namespace {

// Items that belong to commands still to come are null entries: choosing them does nothing.
const char* const kFileItems[] = {"Log Input On/Off", "Upload a File", "Download a File", "Quit",
                                  nullptr};
const char* const kFileHelp[] = {"log", "upload", "download", "quitcom"};
const ui::MenuAction kFileActions[] = {cmd_log, nullptr, nullptr, cmd_quit};

const char* const kConnectItems[] = {"Place Call", "Answer Call", "Hang up", "Direct Connection",
                                     nullptr};
const char* const kConnectHelp[] = {"call", "answer", "hangup", "direct"};
const ui::MenuAction kConnectActions[] = {cmd_place_call, cmd_answer_call, cmd_hang_up,
                                          cmd_direct_connection};

const char* const kParameterItems[] = {
    parameter_item_texts[0], parameter_item_texts[1], parameter_item_texts[2],
    parameter_item_texts[3], parameter_item_texts[4], parameter_item_texts[5],
    parameter_item_texts[6], nullptr};
const char* const kParameterHelp[] = {"port",   "baud",     "wordlen", "stopbits",
                                      "parity", "dialmode", "writecfg"};
const ui::MenuAction kParameterActions[] = {cycle_parameter, cycle_parameter, cycle_parameter,
                                            cycle_parameter, cycle_parameter, cycle_parameter,
                                            write_config};

int cmd_directory(int menu, int item) {
  if (!comm_state.directory_hook) return 0;
  ui::menu_state.active_menu_bar = nullptr;
  return comm_state.directory_hook(menu, item);
}
const ui::MenuAction kEditorActions[] = {nullptr};
const ui::MenuAction kDirectoryActions[] = {cmd_directory};

constexpr ui::PopdownMenu kMenuBar[] = {
    {"File", "Message File Operations", kFileItems, kFileHelp, "ludq", kFileActions, 0},
    {"Connect", "Connections to Remote Processor", kConnectItems, kConnectHelp, "pahd",
     kConnectActions, 0},
    {"Parameters", "Set Communications Parameters for Program Start", kParameterItems,
     kParameterHelp, "cbdspmw", kParameterActions, 0},
    {"Editor", "Edit a Text File", nullptr, nullptr, "e", kEditorActions, 0},
    {"Directory", "The VARNOKET Telephone Directory", nullptr, nullptr, "d", kDirectoryActions, 0},
    {},
};

struct VarnoketState {
  platform::Cell* menu_row = nullptr;  // row 1 as it was before the bar was drawn
};
VarnoketState g_state;

void wire_modem_hooks() {
  serial::modem_hooks.output = terminal_output;
  serial::modem_hooks.show_notice = show_notice;
}

}  // namespace

ui::PopdownMenu varnoket_menu_bar[std::size(kMenuBar)];

void reset_varnoket_state() {
  std::copy(std::begin(kMenuBar), std::end(kMenuBar), varnoket_menu_bar);
  g_state = {};
}

void startup() {
  reset_varnoket_state();
  wire_modem_hooks();
  // 1. Form fields start in overwrite mode.
  ui::insert_mode = 0;
  // 2. The help index; F1 becomes the help key even without a file.
#ifdef VARNOKET_HAVE_HELP
  ui::load_help_index("varnoket.hlp");
#endif
  // 3-5. The configuration, the speed to return to after a call, the Parameters texts.
  read_config();
  comm_state.saved_baud = serial::comm_params.baud;
  update_parameter_texts();
  // 6-9. The screen: menu bar, terminal window, status line.
  ui::clear_screen();
  g_state.menu_row = ui::draw_menu_bar(varnoket_menu_bar);
  open_terminal_window();
  show_status_line();
  // 10. The modem: tick hook, UART, receive interrupt, reset and set-up strings.
  serial::modem_init_notice();
  // 11. The cursor at the top-left of the terminal area.
  place_terminal_cursor();
}

void open_menu_bar(int menu) {
  // Row 25 blank while the menus run, in the terminal window's colours (activated first, so
  // that what help left in force does not colour it).
  ui::activate_window();
  platform::Cell blank{' ', platform::console().attribute()};
  platform::screen().fill(platform::TextScreen::offset(1, 25), blank, platform::kScreenColumns);
  ui::run_menu_bar(varnoket_menu_bar, menu);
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
#ifdef VARNOKET_HAVE_HELP
  ui::set_help_key("varnoket");
#endif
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
  // 1. Hang up a line that is up, with its notice.
  if (comm_state.connected) cmd_hang_up(2, 3);
  // 2. The modem reset, vectors back, buffer emptied.
  serial::modem_shutdown();
  // 3-5. The screen as it was.
  ui::restore_menu_bar_row(g_state.menu_row);
  g_state.menu_row = nullptr;
  ui::close_window();
  ui::clear_screen();
  if (comm_state.log_file) {
    std::fclose(comm_state.log_file);
    comm_state.log_file = nullptr;
  }
}

}  // namespace terminal
