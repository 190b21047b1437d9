// The line as the batch and streaming engines use it: a byte read with the keyboard and the
// carrier watched while it waits, a run of bytes sent, the cancel each protocol's far end
// honours. Over the serial driver's waits (console_key.h has the single keys).
#pragma once

#include <cstdint>

#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "transfer/console_key.h"

namespace transfer {

// read_line_byte's values besides a byte (0-255) and kTimedOut.
constexpr int kEscTyped = -2;
constexpr int kCarrierLost = -3;

// Whether the line is still up: a direct line always is; a call ends when its carrier goes.
inline bool line_up() {
  const terminal::CommState& s = terminal::comm_state;
  return s.direct || !s.connected || serial::carrier_detect();
}

// The next byte, waiting up to `seconds` for one; Esc typed or the carrier lost meanwhile
// end the wait. A byte already waiting is taken without looking at either.
inline int read_line_byte(int seconds) {
  if (!serial::receive_ready()) {
    const auto arrived = [] { return serial::receive_ready() != 0 || !line_up(); };
    switch (wait_unless_esc(seconds, arrived)) {
      case Waited::kEsc:
        return kEscTyped;
      case Waited::kTimeUp:
        return kTimedOut;
      case Waited::kDone:
        if (!serial::receive_ready()) return kCarrierLost;
        break;
    }
  }
  return serial::receive_char() & 0xFF;
}

// Sends n bytes; false when the far end stopped taking them for timeout_seconds.
inline bool send_line_bytes(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (!serial::send_char(bytes[i])) return false;
  return true;
}

// ZMODEM's abort: eight CANs, then as many backspaces to take them off a terminal that
// showed them. lrzsz stops on five in a row.
inline void send_zmodem_cancel() {
  static constexpr uint8_t kCancel[] = {24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8};
  send_line_bytes(kCancel, sizeof kCancel);
}
// The block protocols' cancel: CANs in a row (lrzsz's sx and rx need two).
inline void send_block_cancel() {
  static constexpr uint8_t kCancel[] = {24, 24, 24, 24, 24, 8, 8, 8, 8, 8};
  send_line_bytes(kCancel, sizeof kCancel);
}

}  // namespace transfer
