#include "transfer/cancel.h"

#include "platform/machine.h"
#include "serial/serial_port.h"

namespace transfer {

namespace {

constexpr int64_t kMostWaitUs = 1'000'000;
constexpr int64_t kStepUs = 10'000;

}  // namespace

void send_cancel() {
  platform::Machine& m = platform::pc();
  const int64_t give_up = m.now_us() + kMostWaitUs;
  for (int i = 0; i < 2 * kCancelLength; ++i) {
    const uint8_t c = i < kCancelLength ? kCancelByte : kRubOut;
    while (!serial::send_char_if_ready(c)) {
      if (m.now_us() >= give_up) return;
      m.pause_us(kStepUs);
    }
  }
  // Out of the UART to the line now: the run may be ending with the program, which reaches
  // no other wait point.
  m.wait_ticks(0);
}

}  // namespace transfer
