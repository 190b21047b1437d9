#include "serial/modem.h"

#include <iterator>

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "ui/get_key.h"

namespace serial {

namespace {

// What each result means to wait_for_connect: a speed, a failure, or keep waiting.
constexpr int kKeepWaiting = 0;
constexpr int kFailed = -1;
struct ConnectRow {
  ModemResult result;
  int speed;
};
constexpr ConnectRow kConnectTable[] = {
    {kResultOk, kKeepWaiting},       {kResultConnect, 300},
    {kResultRing, kKeepWaiting},     {kResultNoCarrier, kFailed},
    {kResultError, kFailed},         {kResultConnect1200, 1200},
    {kResultNoDialtone, kKeepWaiting}, {kResultBusy, kFailed},
    {kResultNoAnswer, kFailed},      {kResultBlankLine, kKeepWaiting},
    {kResultConnect2400, 2400},
};
constexpr bool rows_in_result_order() {
  for (int i = 0; i < kModemResultCount; ++i)
    if (kConnectTable[i].result != i) return false;
  return true;
}
static_assert(std::size(kConnectTable) == kModemResultCount && rows_in_result_order());

void show(int c) {
  if (modem_hooks.output) modem_hooks.output(c);
}

}  // namespace

void modem_send(const char* text) {
  // A program ending on a signal must be gone at once: its modem strings with their pauses
  // would hold it for seconds.
  if (platform::pc().ending()) return;
  for (const char* p = text; *p; ++p) {
    if (*p == '~') {
      platform::pc().pause_seconds(1);
    } else if (!send_char(uint8_t(*p))) {
      return;  // the transmitter never got ready: the rest of the command is dropped
    }
  }
}

void modem_init(int direct) {
  tick_hook_install();
  serial_open();
  if (direct) return;
  modem_send(kModemReset);
  modem_send(kModemSetup);
  receive_flush();  // the modem's replies to them are not shown
}

void modem_init_notice(int direct) {
  if (modem_hooks.show_notice) modem_hooks.show_notice("Initializing Modem");
  modem_init(direct);
  if (modem_hooks.close_notice) modem_hooks.close_notice();
}

void modem_shutdown(int direct) {
  if (!direct) modem_send(kModemReset);
  tick_hook_remove();
  serial_restore_vector();
  receive_flush();
}

void modem_dial(int direct, const char* number) {
  if (direct) return;
  const char prefix[] = {kDialPrefix[0], kDialPrefix[1], kDialPrefix[2], comm_params.dial_mode, '\0'};
  modem_send(prefix);
  modem_send(number ? number : "");
  modem_send("\r");
  receive_flush();
}

void modem_auto_answer(int direct) {
  if (direct) return;
  modem_send(kModemAutoAnswer);
  receive_flush();
}

void modem_hang_up(int direct) {
  if (direct) return;
  modem_send(kModemHangUp);
  receive_flush();
}

int wait_for_strings(const char* const* strings, int seconds) {
  int count = 0;
  while (count < kMaxWaitStrings && strings[count] && strings[count][0]) ++count;
  int match[kMaxWaitStrings] = {};

  for (;;) {
    load_timeout(seconds);
    while (!receive_ready()) {
      if (serial_state.timeout_ticks == 0) return -1;
      if (platform::pc().key_waiting()) {
        if (ui::get_key() == keys::kEsc) return -1;
        continue;  // any other key is dropped
      }
      platform::pc().wait_ticks(serial_state.timeout_ticks);
    }
    const char c = char(receive_char());
    show(uint8_t(c));
    for (int i = 0; i < count; ++i) {
      if (c == strings[i][match[i]]) {
        if (strings[i][++match[i]] == '\0') return i;
      } else {
        match[i] = 0;  // not compared again with the first character
      }
    }
  }
}

ConnectResult wait_for_connect() {
  int speed = kKeepWaiting;
  while (speed == kKeepWaiting) {
    const int result = wait_for_strings(kModemResults, kConnectWaitSeconds);
    speed = result < 0 ? kFailed : kConnectTable[result].speed;
  }
  ConnectResult r;
  if (speed == kFailed) return r;
  r.connected = 1;
  if (speed != comm_params.baud) {
    r.previous_baud = comm_params.baud;
    comm_params.baud = speed;
    serial_open();  // the receive buffer is kept: what follows CONNECT is the remote's
  }
  return r;
}

}  // namespace serial
