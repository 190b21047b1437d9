#include "terminal/connection.h"

#include <cstdio>

#include "platform/machine.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/get_key.h"

namespace terminal {

namespace {

// The modem's wait for a connection; a CONNECT that changed the speed leaves the speed to
// return to after the call.
int connect_result() {
  const serial::ConnectResult r = serial::wait_for_connect();
  if (r.previous_baud) comm_state.saved_baud = r.previous_baud;
  return r.connected;
}

}  // namespace

int cmd_place_call(int, int) {
  CommState& s = comm_state;
  if (s.connected) return 1;
  show_notice("Dialing");
  serial::modem_dial(s.direct, s.phone_number);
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

int cmd_answer_call(int, int) {
  CommState& s = comm_state;
  if (s.connected) return 1;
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

int cmd_hang_up(int, int) {
  if (!comm_state.connected) return 1;
  show_notice("Hanging up");
  hang_up_line();
  close_notice();
  return 1;
}

void hang_up_line() {
  CommState& s = comm_state;
  s.connected = 0;
  s.answer_mode = 0;
  show_status_line();
  serial::modem_hang_up(s.direct);
  serial::comm_params.baud = s.saved_baud;
  serial::serial_open();
}

int check_carrier() {
  CommState& s = comm_state;
  // The carrier of the port in use: one cycled in the menu takes over only when opened.
  if (s.connected && !s.direct && !serial::carrier_detect()) hang_up_line();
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
  CommState& s = comm_state;
  if (s.log_file) {
    std::fclose(s.log_file);
    s.log_file = nullptr;
  } else {
    s.log_file = std::fopen(kLogFile, "ab");
  }
  return 1;
}

}  // namespace terminal
