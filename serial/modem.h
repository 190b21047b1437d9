// The modem command layer: the Hayes command strings, sending them with their one-second
// pauses, initialisation and shut-down, dialling, answering, hanging up, and the wait for
// one of several strings among the received characters. The port itself is serial_port.h's.
// Keys come from ui::get_key; the terminal window and the notices belong to the program above
// and are reached through modem_hooks. What the operations need of the program's line state
// (a direct connection sends no modem strings; the number to dial) comes in as arguments.
#pragma once

#include <cstdint>

#include "serial/string_matcher.h"

namespace serial {

// A tilde is not sent: it is a pause of one second.
constexpr char kModemReset[] = "ATZ\r~";
constexpr char kModemSetup[] = "AT&C1E0M1S7=60S11=55V1X3S0=0\r~";
constexpr char kDialPrefix[] = "ATDT";  // its fourth letter is CommParams::dial_mode
constexpr char kModemAutoAnswer[] = "ATS0=1\r";
constexpr char kModemHangUp[] = "~+++~ATH0\r~ATS0=0\r~";

// The verbose result lines in the order of the numeric result codes 0 to 10 (a blank line in
// place of 9), ended by an empty entry. wait_for_strings returns an index into this list.
enum ModemResult {
  kResultOk = 0,
  kResultConnect = 1,
  kResultRing = 2,
  kResultNoCarrier = 3,
  kResultError = 4,
  kResultConnect1200 = 5,
  kResultNoDialtone = 6,
  kResultBusy = 7,
  kResultNoAnswer = 8,
  kResultBlankLine = 9,
  kResultConnect2400 = 10,
  kModemResultCount = 11,
};
inline constexpr const char* kModemResults[kModemResultCount + 1] = {
    "\r\nOK\r\n",         "\r\nCONNECT\r\n",     "\r\nRING\r\n",         "\r\nNO CARRIER\r\n",
    "\r\nERROR\r\n",      "\r\nCONNECT 1200\r\n", "\r\nNO DIALTONE\r\n",  "\r\nBUSY\r\n",
    "\r\nNO ANSWER\r\n",  "\r\n\r\n",            "\r\nCONNECT 2400\r\n", "",
};
static_assert(kModemResults[kModemResultCount - 1] && kModemResults[kModemResultCount][0] == '\0');

constexpr int kMaxWaitStrings = 15;
constexpr int kConnectWaitSeconds = 60;

// Calls up into the program, which fills them at start-up. Null members: the received
// characters are not shown, and no notice goes up.
struct ModemHooks {
  void (*output)(int c) = nullptr;  // terminal_output: show (and log) a received byte 0-255
  void (*show_notice)(const char* text) = nullptr;  // opens the notice
  void (*close_notice)() = nullptr;                 // closes the notice show_notice opened
  // Shows what the lines have to say (a device gone, a TCP peer refusing) while the modem
  // layer waits for result strings.
  void (*line_notices)() = nullptr;
};
inline ModemHooks modem_hooks;

// For a line with no modem behind it (a board's console): no modem string is ever sent,
// neither at start nor at the end, nor to dial, answer or hang up; as with a direct
// connection, the flush that follows a string goes with it.
struct ModemOptions {
  bool no_strings = false;
};
inline ModemOptions modem_options;

// `direct`: the line is a cable without a modem; no modem string is sent, nor the flush that
// follows one.
void modem_send(const char* text);
void modem_init(int direct);
void modem_init_notice(int direct);
void modem_shutdown(int direct);
void modem_dial(int direct, const char* number);
void modem_auto_answer(int direct);
void modem_hang_up(int direct);
// `strings`: up to 15 strings ended by an empty one (or a null pointer). The index of the
// first string seen in full, wherever it starts among the bytes received (where two end on
// the same byte, the first in the list), or -1 when `seconds` pass with nothing received, or
// on Esc.
int wait_for_strings(const char* const* strings, int seconds);

struct ConnectResult {
  int connected = 0;      // the modem reported a connection
  int previous_baud = 0;  // the speed before a CONNECT changed it (the port is reprogrammed);
                          // 0 when the speed stayed
};
ConnectResult wait_for_connect();

// The modem's CONNECT results among received bytes, for a caller that reads and shows them
// itself (the modem command mode) as for wait_for_connect: "CONNECT", the listed speeds, and
// "CONNECT " with any line speed up to its CR LF. Every occurrence counts, as in the waits.
class ConnectWatch {
 public:
  ConnectWatch();
  // The speed of the CONNECT the byte completes, or 0.
  int feed(uint8_t byte) {
    const int r = feed_result(byte);
    return r > 0 ? r : 0;
  }
  // The same, and -1 for a result that ends a call attempt (NO CARRIER, ERROR, BUSY,
  // NO ANSWER).
  int feed_result(uint8_t byte);

 private:
  static constexpr int kNoSpeed = -1;     // digits_: not in a CONNECT line's speed
  static constexpr int kSpeedEnded = -2;  // digits_: a line speed and its CR; LF next
  static constexpr int kMaxSpeedDigits = 8;
  int read_speed(uint8_t byte);

  StringMatcher matcher_;
  int speed_ = 0;
  int digits_ = kNoSpeed;  // of the speed read so far
};
// The line is up at `speed`, as a CONNECT at that speed brings it: the port reprogrammed when
// the speed is another.
ConnectResult connected_at(int speed);

}  // namespace serial
