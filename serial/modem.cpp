#include "serial/modem.h"

#include <iterator>

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "ui/get_key.h"

namespace serial {

namespace {

// What each result means to wait_for_connect: a speed, a failure, or keep waiting. After the
// Hayes list comes "CONNECT " with any speed after it (ConnectWatch::read_speed), which ends
// before the Hayes list's "CONNECT 1200" and "CONNECT 2400" do, and so reads those too.
constexpr int kKeepWaiting = 0;
constexpr int kFailed = -1;  // as ConnectWatch::feed_result gives it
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

// The next received character, shown, waiting up to `seconds` (again from the start for each
// character); -1 when they pass or on Esc.
int next_shown(int seconds) {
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
  const int c = receive_char() & 0xFF;
  show(c);
  return c;
}

}  // namespace

int wait_for_strings(const char* const* strings, int seconds) {
  StringMatcher matcher(strings, kMaxWaitStrings);
  for (;;) {
    const int c = next_shown(seconds);
    if (c < 0) return -1;
    if (const int i = matcher.feed(uint8_t(c)); i >= 0) return i;
  }
}

ConnectResult wait_for_connect() {
  // One watch for the whole wait: the CR LF that ends an empty line or an OK also begins the
  // CONNECT after it.
  ConnectWatch watch;
  for (;;) {
    const int c = next_shown(kConnectWaitSeconds);
    if (c < 0) return {};
    const int result = watch.feed_result(uint8_t(c));
    if (result == kFailed) return {};
    if (result > 0) return connected_at(result);
  }
}

ConnectResult connected_at(int speed) {
  ConnectResult r;
  r.connected = 1;
  if (speed != comm_params.baud) {
    r.previous_baud = comm_params.baud;
    comm_params.baud = speed;
    serial_open();  // the receive buffer is kept: what follows CONNECT is the remote's
  }
  return r;
}

ConnectWatch::ConnectWatch() : matcher_(kConnectStringList.list, kConnectStrings) {}

int ConnectWatch::feed_result(uint8_t byte) {
  // Every byte goes to the matcher, the speed's digits too, so that the CR LF ending a CONNECT
  // line the speed reader turns down can still begin the next result.
  const int i = matcher_.feed(byte);
  const int listed = i >= 0 ? kConnectTable[i].speed : kKeepWaiting;
  if (listed == kSpeedFollows) {
    speed_ = 0;
    digits_ = 0;
    return kKeepWaiting;
  }
  if (listed != kKeepWaiting) {
    digits_ = kNoSpeed;
    return listed;
  }
  return read_speed(byte);
}

int ConnectWatch::read_speed(uint8_t byte) {
  if (digits_ == kNoSpeed) return kKeepWaiting;
  if (digits_ == kSpeedEnded) {
    digits_ = kNoSpeed;
    return byte == '\n' ? speed_ : kKeepWaiting;
  }
  if (byte >= '0' && byte <= '9' && digits_ < kMaxSpeedDigits) {
    speed_ = speed_ * 10 + (byte - '0');
    ++digits_;
    return kKeepWaiting;
  }
  // Anything but CR after a line speed (a speed with more after it, such as "9600/ARQ") makes
  // the line no result the wait knows.
  digits_ = byte == '\r' && digits_ > 0 && is_line_speed(speed_) ? kSpeedEnded : kNoSpeed;
  return kKeepWaiting;
}

}  // namespace serial
