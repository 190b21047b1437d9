// A key typed while an engine runs, read as the console gives it: not through get_key, so F1
// opens no help in the middle of a transfer.
#pragma once

#include "platform/machine.h"
#include "serial/serial_port.h"

namespace transfer {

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
