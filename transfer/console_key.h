// A key typed while an engine runs, read as the console gives it: not through get_key, so F1
// opens no help in the middle of a transfer.
#pragma once

#include "platform/machine.h"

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

}  // namespace transfer
