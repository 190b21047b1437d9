#include "terminal/connection.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/prompt.h"

namespace terminal {

namespace {

// The modem's wait for a connection; a CONNECT that changed the speed leaves the speed to
// return to after the call.
int connect_result() {
  const serial::ConnectResult r = serial::wait_for_connect();
  if (r.previous_baud) comm_state.saved_baud = r.previous_baud;
  return r.connected;
}

// A port without a line cannot call or answer: say so at once rather than wait a minute for
// a modem that is not there.
bool line_or_message() {
  if (serial::line_present()) return true;
  char text[32];
  std::snprintf(text, sizeof text, "COM%d has no line", serial::port_in_use());
  ui::show_error(text);
  return false;
}

// What arrived before the carrier dropped is the remote's last word: it is shown and logged
// before the hang-up empties the receive buffer. Bounded, against a line that never stops.
constexpr int kMostShownAtCarrierLoss = 64 * 1024;
void show_what_arrived() {
  for (int shown = 0; shown < kMostShownAtCarrierLoss;) {
    if (!serial::receive_ready()) {
      platform::pc().wait_ticks(0);  // what the line still holds
      if (!serial::receive_ready()) return;
    }
    terminal_output(serial::receive_char() & 0xFF);
    ++shown;
  }
}

}  // namespace

namespace {

bool blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

}  // namespace

int cmd_place_call(int, int) {
  CommState& s = comm_state;
  if (s.connected) return 1;
  if (!blank(s.phone_number)) return place_call(s.phone_number);
  // No number configured or chosen: the one to dial now, for this call only (it is not kept,
  // so Write Parameters does not store it).
  char number[sizeof s.phone_number];
  if (!line_or_message()) return 1;
  if (ui::ask_line(" Dial what number? ", "Number:", number, int(sizeof number) - 1, "call") ==
          keys::kEsc ||
      blank(number))
    return 1;
  return place_call(number);
}

int place_call(const char* number) {
  CommState& s = comm_state;
  if (s.connected) return 1;
  if (!line_or_message()) return 1;
  show_notice("Dialing");
  serial::modem_dial(s.direct, number);
  platform::pc().pause_seconds(4);
  close_notice();
  s.connected = connect_result();
  if (!s.connected) {
    show_status_line();
    serial::modem_init(s.direct);
  } else if (s.script_hook) {
    s.script_hook();
  }
  return 1;
}

void talk_to_modem(int leave_key) {
  CommState& s = comm_state;
  if (s.connected || !line_or_message()) return;
  ui::set_help_key("modemcmd");
  // The status row says what the keys do while the mode lasts, however it is left.
  struct ModeRow {
    SavedRow status = show_text_line(
        " Modem command mode: what you type goes to the modem.  Esc leaves.", status_row(),
        nullptr);
    ~ModeRow() { restore_text_line(status, status_row()); }
  };
  std::optional<ModeRow> mode_row(std::in_place);
  place_terminal_cursor();
  serial::ConnectWatch watch;
  int speed = 0;
  while (!speed) {
    bool did = false;
    if (platform::pc().key_waiting()) {
      const int k = ui::get_key();
      if (k == keys::kEsc || k == leave_key) break;
      // The modem echoes what it takes (or not, as told): nothing is shown here. A command
      // line ends in CR alone.
      if (k > 0 && k < 128) serial::send_char(k);
      did = true;
    }
    if (serial::receive_ready()) {
      const int c = serial::receive_char() & 0xFF;
      terminal_output(c);
      speed = watch.feed(uint8_t(c));
      did = true;
    }
    if (serial::modem_hooks.line_notices) serial::modem_hooks.line_notices();
    if (!did && !speed) platform::pc().wait_ticks(-1);
  }
  mode_row.reset();
  if (speed) {
    // Up as Place Call brings it: at the modem's speed, with the chosen entry's script.
    const serial::ConnectResult r = serial::connected_at(speed);
    if (r.previous_baud) s.saved_baud = r.previous_baud;
    s.connected = 1;
    show_status_line();
    place_terminal_cursor();
    if (s.script_hook) s.script_hook();
  }
  show_status_line();
  place_terminal_cursor();
}

int cmd_answer_call(int, int) {
  CommState& s = comm_state;
  if (s.connected) return 1;
  if (!line_or_message()) return 1;
  s.answer_mode = 1;
  show_status_line();
  place_terminal_cursor();
  serial::modem_auto_answer(s.direct);
  s.connected = s.answer_mode = connect_result();
  if (!s.connected) {
    show_status_line();
    serial::modem_init(s.direct);
  }
  return 1;
}

namespace {

// What a hang-up has to tell the user. It is shown once no notice covers the terminal window:
// the terminal writes into the window on top, and a notice's would put the lines over its own
// place and past the frame.
struct HangUpReport {
  const char* lines[2] = {};
};

void show_report(const HangUpReport& report) {
  for (const char* line : report.lines)
    if (line) show_message_line(line);
}

HangUpReport hang_up() {
  CommState& s = comm_state;
  HangUpReport report;
  bool down = true;
  if (!s.direct) {
    serial::modem_hang_up(s.direct);
    // Its last pause gave the string time to leave. If it has not, the modem never got it
    // (the far side stopped reading, and the modem with it): DTR low hangs a modem up (&D2).
    if (!serial::transmitter_drained()) {
      serial::clear_transmitter();
      serial::drop_dtr();
      if (serial::carrier_detect()) {
        report.lines[0] = "The modem did not hang up; the connection is closed";
        serial::disconnect_line();
        platform::pc().wait_ticks(0);
        down = !serial::carrier_detect();
      }
    }
  }
  if (!down) {
    // Nothing reports a hang-up that did not happen.
    report.lines[1] = "Hang up failed: the line is still up";
    return report;
  }
  s.connected = 0;
  s.answer_mode = 0;
  show_status_line();
  serial::comm_params.baud = s.saved_baud;
  serial::serial_open();
  return report;
}

}  // namespace

int cmd_hang_up(int, int) {
  if (!comm_state.connected) return 1;
  show_notice("Hanging up");
  const HangUpReport report = hang_up();
  close_notice();
  show_report(report);
  return 1;
}

void hang_up_line() { show_report(hang_up()); }

bool carrier_lost() {
  const CommState& s = comm_state;
  // The carrier of the port in use: one cycled in the menu takes over only when opened.
  return s.connected && !s.direct && !serial::carrier_detect();
}

int check_carrier() {
  CommState& s = comm_state;
  if (carrier_lost()) {
    show_what_arrived();
    hang_up_line();
  }
  return s.connected;
}

int cmd_direct_connection(int, int) {
  CommState& s = comm_state;
  s.direct = !s.direct;
  if (s.direct) s.connected = 1;
  return 1;
}

int cmd_quit(int, int) {
  show_notice("Exit to DOS?  ");
  const int k = ui::get_key();
  close_notice();
  comm_state.running = (k == 'y' || k == 'Y') ? 0 : 1;
  return 1;
}

int cmd_log(int, int) {
  if (comm_state.log_file) {
    close_log();
  } else {
    std::string error;
    if (!open_log(log_file_name().c_str(), &error)) ui::show_error(error.c_str());
  }
  return 1;
}

}  // namespace terminal
