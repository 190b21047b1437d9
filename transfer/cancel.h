// The abort both ends of a transfer honour, for every engine and phase: a run of CANs as the
// common receivers and senders look for it (two in a row end their XMODEM and YMODEM, five
// their ZMODEM), then as many backspaces, which rub the CANs out on a far end that has gone
// back to showing what it receives. And the count of CANs in a row from the far end, for
// the engines' own rule of when its cancel holds. The waits themselves are engine_waits.h's.
#pragma once

#include <cstdint>

namespace transfer {

constexpr uint8_t kCancelByte = 0x18;  // CAN
constexpr uint8_t kRubOut = 0x08;      // BS
constexpr int kCancelLength = 8;       // CANs sent, then as many backspaces

// Sends the cancel. Waits for the line at most about a second in all: it also runs while a
// run is left because the program is ending, which a far end that stopped reading must not
// hold up. Its waits are wait points like any other (an end asked for meanwhile throws).
void send_cancel();

// CANs in a row from the far end: feed it every byte that arrives where an answer or a block
// would begin; any other byte starts the count again.
class CanRun {
 public:
  // Counts `c`; true once `needed` CANs have come in a row.
  bool add(int c, int needed) {
    run_ = c == kCancelByte ? run_ + 1 : 0;
    return run_ >= needed;
  }
  int length() const { return run_; }
  void reset() { run_ = 0; }

 private:
  int run_ = 0;
};

}  // namespace transfer
