// What the engines read while they run: a byte from the line told from an expired wait, and a
// key as the console gives it (not through get_key, so F1 opens no help in the middle of a
// transfer).
#pragma once

#include "platform/machine.h"
#include "serial/serial_port.h"

namespace transfer {

// receive_byte's value for a wait that ran out; bytes are 0-255.
constexpr int kTimedOut = -1;

// The next byte from the line, waiting up to timeout_seconds. An expired wait is told from a
// received NUL by the shared counter, which is 0 only when the wait ran out.
inline int receive_byte() {
  const int c = serial::receive_char() & 0xFF;
  return c == 0 && serial::serial_state.timeout_ticks == 0 ? kTimedOut : c;
}

// Takes a waiting key, if any (an extended key whole, its scan code too); true when it was
// Esc. Never waits.
inline bool esc_typed() {
  platform::Machine& m = platform::pc();
  if (!m.key_waiting()) return false;
  const int b = m.read_key_byte();
  if (b == 0) {
    m.read_key_byte();
    return false;
  }
  return b == 27;
}

enum class Waited { kDone, kTimeUp, kEsc };

// Waits up to `seconds` for `done()` to come true, delivering interrupts; Esc typed meanwhile
// ends the wait. For the waits the protocols do not watch the keyboard in (a start phase of
// more than a minute, a peer that stopped reading), so that Esc is answered at once.
template <typename Done>
Waited wait_unless_esc(int seconds, Done done) {
  serial::load_timeout(seconds);
  for (;;) {
    if (done()) return Waited::kDone;
    if (esc_typed()) return Waited::kEsc;
    if (serial::serial_state.timeout_ticks == 0) return Waited::kTimeUp;
    platform::pc().wait_ticks(serial::serial_state.timeout_ticks);
  }
}

}  // namespace transfer
