#include "varnoket/program.h"

#include <cstring>
#include <string>

#include "directory/directory_file.h"
#include "directory/directory_screen.h"
#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "platform/machine.h"
#include "script/runner.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/echo_guard.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "terminal/terminal_window.h"
#include "transfer/autostart.h"
#include "transfer/commands.h"
#include "transfer/file_target.h"
#include "transfer/protocols.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/layout.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "varnoket/command_line.h"
#include "varnoket/key_dispatch.h"
#include "varnoket/menu_table.h"

namespace varnoket {

using namespace terminal;

namespace {

struct ProgramState {
  ui::SavedRow* menu_row = nullptr;  // row 1 as it was before the bar was drawn
  // From the command line, each done once: the call to place when the loop starts, and the
  // script to run the first time the line is up.
  std::string dial, script;
};
ProgramState g_state;

// Inline: every pass of the terminal loop asks.
void show_line_notices() {
  if (platform::pc().line_notice_waiting()) show_waiting_line_notices();
}

// What the lower layers reach through hooks: the Directory menu runs the directory screen,
// Place Call the chosen entry's script, Upload and Download the protocol list; the modem
// layer shows what it receives in the terminal window and puts its notices up there.
void wire_hooks() {
  comm_state.script_hook = script::run_script;
  comm_state.protocol_hook = transfer::select_protocol;
  script::transfer_hooks = {transfer::script_upload, transfer::script_download};
  // The telephone directory's file, which the directory screen writes over: no download's.
  transfer::reserved_files = {directory::kDirectoryFile};
  comm_state.directory_hook = [](int, int) {
    directory::directory_screen();
    return 1;
  };
  serial::modem_hooks.output = terminal_output;
  serial::modem_hooks.show_notice = show_notice;
  serial::modem_hooks.close_notice = close_notice;
  serial::modem_hooks.line_notices = [] { show_line_notices(); };
}

// A line with no modem behind it (--noinit) is a console, as a board's is: its format is
// 8N1 unless varnoket.cfg or --line says otherwise, so this comes before the file is read.
void console_defaults() {
  if (!run_options.no_init) return;
  serial::CommParams& p = serial::comm_params;
  p.word_length = 8;
  p.parity = 0;
  p.stop_bits = 1;
}

// The command line's word over the configuration's, for this run only. A console is on line
// from the start, as a direct connection.
void apply_run_options() {
  const Options& o = run_options;
  serial::CommParams& p = serial::comm_params;
  if (o.baud) p.baud = o.baud;
  if (o.word_length) {
    p.word_length = o.word_length;
    p.parity = o.parity;
    p.stop_bits = o.stop_bits;
  }
  if (o.flow_off) p.xon_xoff = 0;
  if (o.hardware_flow) p.rts_cts = 1;
  if (o.dtr != Options::Toggle::kByMode) serial::control_lines.dtr = o.dtr == Options::Toggle::kOn;
  if (o.rts != Options::Toggle::kByMode) serial::control_lines.rts = o.rts == Options::Toggle::kOn;
  if (o.no_init) {
    serial::modem_options.no_strings = true;
    comm_state.direct = 1;
    comm_state.connected = 1;
  }
  if (o.ansi)
    set_terminal_mode({Emulation::kAnsi, o.utf8 ? ansi::Charset::kUtf8 : ansi::Charset::kCp437});
  if (o.scrollback >= 0) scrollback().set_capacity(o.scrollback);
  if (!o.log.empty()) set_log_file_name(o.log);
  set_log_time_stamps(o.log_time);
  // The editor reads files as the line speaks, and writes a new one as asked.
  editor::set_text_defaults(o.utf8, o.lf);
  transfer::transfer_options = {o.download_dir, !o.no_autostart};
}

// --log: logging from the start; a log that cannot be opened is said in the window.
void start_run_log() {
  if (run_options.log.empty()) return;
  std::string error;
  if (!open_log(log_file_name().c_str(), &error)) show_message_line(error.c_str());
}

// What the port could not take of what the command line asked is said in the window (a speed
// the device refused its line says itself).
void report_refused_options() {
  if (!run_options.hardware_flow || serial::comm_params.rts_cts) return;
  const int port = serial::port_in_use();
  const platform::Line* line = platform::pc().uart(port).line();
  if (!line) return;  // no line at all, which is said already
  const std::string text = "COM" + std::to_string(port) + ": " + line->name() +
                           " cannot do RTS/CTS flow control; going on without flow control";
  show_message_line(text.c_str());
}

// Bytes one pass shows at most: well under a millisecond of work, after which the pass ends
// and the keys, the carrier and the line's notices are looked at again.
constexpr size_t kPassBytes = 16 * 1024;

// What waits in the receive buffer, taken a run at a time (all that lies in one piece of the
// ring, as receive_char would take it), then what the lines have already brought, until there
// is no more or kPassBytes are taken; then shown and logged in one go, so that the lines the
// pass scrolls away are never drawn. One character only, as receive_char takes it, when a key
// waits (the key comes first, as a pass at a time would have it), in answer mode (each goes
// back to the caller before the next is taken) and for the one whose read sends our XON.
// While the terminal watches for a ZMODEM start, a run ends where one may begin: from there
// the bytes go one at a time to the watch, and what comes after a whole start stays in the
// buffer for the download it begins.
void show_received() {
  platform::Machine& m = platform::pc();
  if (!comm_state.answer_mode && !m.keyboard().waiting() && transfer::start_watch.count == 0) {
    const bool watch = transfer::transfer_options.autostart;
    static uint8_t pass[kPassBytes];
    size_t taken = 0;
    bool star = false;
    while (taken < kPassBytes && !star) {
      std::span<const uint8_t> run = serial::received_run();
      if (run.empty() && taken > 0 && serial::serial_state.rx_count == 0) {
        m.deliver_buffered();
        run = serial::received_run();
      }
      if (run.empty()) break;
      size_t n = std::min(run.size(), kPassBytes - taken);
      if (watch) {
        const size_t text = transfer::text_before_start(run.data(), n);
        star = text < n;
        n = text;
      }
      std::memcpy(pass + taken, run.data(), n);
      serial::take_received(n);
      taken += n;
    }
    if (taken > 0) {
      terminal_output_run(pass, taken);
      return;
    }
  }
  const int c = serial::receive_char() & 0xFF;
  transfer::terminal_received(c);
  if (comm_state.answer_mode) echo_to_caller(c);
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
  delete g_state.menu_row;
  g_state = {};
}

void startup() {
  reset_menu_table();
  wire_hooks();
  platform::pc().set_before_sleep(flush_log_when_due);
  // Form fields start in overwrite mode.
  ui::insert_mode = 0;
  // F1 becomes the help key even without a file; the file is indexed when help is first
  // asked for.
  ui::defer_help_index("varnoket.hlp");
  // The configuration, this run's options over it, the speed to return to after a call,
  // the Parameters texts.
  console_defaults();
  read_config();
  apply_run_options();
  comm_state.saved_baud = serial::comm_params.baud;
  update_parameter_texts();
  // The screen: menu bar, terminal window, status line.
  ui::clear_screen();
  g_state.menu_row = ui::draw_menu_bar(menu_bar);
  open_terminal_window();
  start_run_log();
  show_status_line();
  // From here on a resize lays the screen out again.
  ui::follow_screen_size();
  // A help file that was not read is told where the user sees it.
  if (!ui::help_state.refused.empty()) show_message_line(ui::help_state.refused.c_str());
  // The modem: tick hook, UART, receive interrupt, reset and set-up strings. The speed to
  // return to is the one in force, should the line have refused the one asked.
  serial::modem_init_notice(comm_state.direct);
  comm_state.saved_baud = serial::comm_params.baud;
  report_refused_options();
  // The cursor at the top-left of the terminal area.
  place_terminal_cursor();
  g_state.dial = run_options.dial;
  g_state.script = run_options.script;
}

namespace {

// The command line's call and script, once the loop runs (so that start-up has shown its
// screen and the line's troubles first).
bool start_call_and_script() {
  if (!g_state.dial.empty()) {
    const std::string number = std::move(g_state.dial);
    g_state.dial.clear();
    place_call(number.c_str());
    // As the menu bar does after Place Call.
    show_status_line();
    place_terminal_cursor();
    return true;
  }
  if (!g_state.script.empty() && comm_state.connected) {
    const std::string name = std::move(g_state.script);
    g_state.script.clear();
    run_named_script(name.c_str());
    return true;
  }
  return false;
}

}  // namespace

bool terminal_loop_pass() {
  bool did = false;
  ui::set_help_key("varnoket");
  refresh_terminal_window();
  show_line_notices();
  report_log_failure();
  check_carrier();
  if (start_call_and_script()) return true;
  if (platform::pc().key_waiting()) {
    dispatch_key(ui::get_key());
    did = true;
  }
  release_caller_echo();
  transfer::watch_start_idle();
  if (serial::receive_ready()) {
    show_received();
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
