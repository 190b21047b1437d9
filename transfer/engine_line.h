// The line as the batch and streaming engines use it, over the waits every engine shares
// (engine_waits.h): a byte read with the carrier watched besides the keyboard, a run of bytes
// sent, and whether the line is still up at all.
#pragma once

#include <cstdint>

#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "transfer/engine_waits.h"

namespace transfer {

// read_line_byte's value, besides a byte (0-255), kTimedOut and kEscaped, for a call whose
// carrier went while it waited.
constexpr int kCarrierLost = -3;

// Whether the line is still up: a direct line always is; a call ends when its carrier goes.
inline bool line_up() {
  const terminal::CommState& s = terminal::comm_state;
  return s.direct || !s.connected || serial::carrier_detect();
}

// The next byte within `seconds`, kTimedOut, kEscaped, or kCarrierLost when the wait ran out
// on a line that is down.
inline int read_line_byte(int seconds) {
  const int c = await_byte(seconds);
  return c == kTimedOut && !line_up() ? kCarrierLost : c;
}

// Sends n bytes, each within timeout_seconds of the line taking it.
inline Sent send_line_bytes(const uint8_t* bytes, int n) {
  return send_bytes(bytes, n, serial::comm_params.timeout_seconds);
}

}  // namespace transfer
