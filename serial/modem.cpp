#include "serial/modem.h"

#include <iterator>

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "ui/get_key.h"

namespace serial {

namespace {

// What each result means to wait_for_connect: a speed, a failure, or keep waiting. After the
// Hayes list comes "CONNECT " with any speed after it (read_connect_speed), which ends before
// the Hayes list's "CONNECT 1200" and "CONNECT 2400" do, and so reads those too.
constexpr int kKeepWaiting = 0;
constexpr int kFailed = -1;
constexpr int kSpeedFollows = -2;
struct ConnectRow {
  const char* text;
  int speed;
};
constexpr ConnectRow kConnectTable[] = {
    {kModemResults[kResultOk], kKeepWaiting},
    {kModemResults[kResultConnect], 300},
    {kModemResults[kResultRing], kKeepWaiting},
    {kModemResults[kResultNoCarrier], kFailed},
    {kModemResults[kResultError], kFailed},
    {kModemResults[kResultConnect1200], 1200},
    {kModemResults[kResultNoDialtone], kKeepWaiting},
    {kModemResults[kResultBusy], kFailed},
    {kModemResults[kResultNoAnswer], kFailed},
    {kModemResults[kResultBlankLine], kKeepWaiting},
    {kModemResults[kResultConnect2400], 2400},
    {"\r\nCONNECT ", kSpeedFollows},
};
constexpr int kConnectStrings = int(std::size(kConnectTable));
constexpr bool hayes_rows_in_result_order() {
  for (int i = 0; i < kModemResultCount; ++i)
    if (kConnectTable[i].text != kModemResults[i]) return false;
  return true;
}
static_assert(kConnectStrings > kModemResultCount && hayes_rows_in_result_order());

// The strings in kConnectTable's order, ended by an empty one, for the wait.
struct ConnectStrings {
  const char* list[kConnectStrings + 1];
  constexpr ConnectStrings() : list{} {
    for (int i = 0; i < kConnectStrings; ++i) list[i] = kConnectTable[i].text;
    list[kConnectStrings] = "";
  }
};
constexpr ConnectStrings kConnectStringList;

void show(int c) {
  if (modem_hooks.output) modem_hooks.output(c);
}

bool no_strings(int direct) { return direct || modem_options.no_strings; }

}  // namespace

void modem_send(const char* text) {
  // A program ending on a signal must be gone at once: its modem strings with their pauses
  // would hold it for seconds.
  if (platform::pc().ending()) return;
  if (!line_present()) return;  // nothing to send it to: not even its pauses
  for (const char* p = text; *p; ++p) {
    if (*p == '~') {
      platform::pc().pause_seconds(1);
    } else if (!send_char_now(uint8_t(*p))) {
      return;  // the transmitter never got ready: the rest of the command is dropped
    }
  }
}

void modem_init(int direct) {
  tick_hook_install();
  serial_open();
  if (no_strings(direct)) return;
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
  transmit_flush_now();
  if (!no_strings(direct)) modem_send(kModemReset);
  tick_hook_remove();
  serial_restore_vector();
  receive_flush();
}

void modem_dial(int direct, const char* number) {
  if (no_strings(direct)) return;
  const char prefix[] = {kDialPrefix[0], kDialPrefix[1], kDialPrefix[2], comm_params.dial_mode, '\0'};
  modem_send(prefix);
  modem_send(number ? number : "");
  modem_send("\r");
  receive_flush();
}

void modem_auto_answer(int direct) {
  if (no_strings(direct)) return;
  modem_send(kModemAutoAnswer);
  receive_flush();
}

void modem_hang_up(int direct) {
  if (no_strings(direct)) return;
  modem_send(kModemHangUp);
  receive_flush();
}

namespace {

// wait_for_strings over at most `most` strings (kMaxConnectStrings bounds the match state).
constexpr int kMaxConnectStrings = 24;
static_assert(kConnectStrings <= kMaxConnectStrings && kMaxWaitStrings <= kMaxConnectStrings);

int wait_for_any(const char* const* strings, int most, int seconds) {
  int count = 0;
  while (count < most && strings[count] && strings[count][0]) ++count;
  int match[kMaxConnectStrings] = {};

  for (;;) {
    load_timeout(seconds);
    while (!receive_ready()) {
      if (modem_hooks.line_notices) modem_hooks.line_notices();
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

}  // namespace

int wait_for_strings(const char* const* strings, int seconds) {
  return wait_for_any(strings, kMaxWaitStrings, seconds);
}

namespace {

// The next received character, shown, waiting up to `seconds`; -1 when they pass or on Esc.
int next_shown(int seconds) {
  load_timeout(seconds);
  while (!receive_ready()) {
    if (modem_hooks.line_notices) modem_hooks.line_notices();
    if (serial_state.timeout_ticks == 0) return -1;
    if (platform::pc().key_waiting()) {
      if (ui::get_key() == keys::kEsc) return -1;
      continue;
    }
    platform::pc().wait_ticks(serial_state.timeout_ticks);
  }
  const int c = receive_char() & 0xFF;
  show(c);
  return c;
}

// The rest of a "CONNECT " line: the speed's digits and the CR LF after them. The speed, or
// kKeepWaiting for a line that says anything else (a speed with more after it, such as
// "9600/ARQ", or one outside the line speeds): no result the wait knows. kFailed when the
// wait ends first.
int read_connect_speed() {
  int speed = 0, digits = 0;
  for (;;) {
    const int c = next_shown(kConnectWaitSeconds);
    if (c < 0) return kFailed;
    if (c >= '0' && c <= '9' && digits < 8) {
      speed = speed * 10 + (c - '0');
      ++digits;
      continue;
    }
    if (c != '\r' || digits == 0 || !is_line_speed(speed)) return kKeepWaiting;
    const int lf = next_shown(kConnectWaitSeconds);
    if (lf < 0) return kFailed;
    return lf == '\n' ? speed : kKeepWaiting;
  }
}

}  // namespace

ConnectResult wait_for_connect() {
  int speed = kKeepWaiting;
  while (speed == kKeepWaiting) {
    const int result = wait_for_any(kConnectStringList.list, kMaxConnectStrings,
                                    kConnectWaitSeconds);
    speed = result < 0 ? kFailed : kConnectTable[result].speed;
    if (speed == kSpeedFollows) speed = read_connect_speed();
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
