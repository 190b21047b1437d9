/*
 * Waits for the line, the clock and Esc together by looking at each in a loop and sleeping between
 * looks. In every loop Esc is looked at before the time limit. await_byte and send_bytes measure
 * time on the one counter in serial_state, which load_timeout sets anew, so neither can run inside
 * the other's wait; the other waits use host microseconds.
 */
#include "transfer/engine_waits.h"

#include "platform/machine.h"
#include "serial/serial_port.h"

namespace transfer {

namespace {

constexpr int kEsc = 27;
constexpr int kCan = 0x18;

bool byte_waiting() {
  const serial::SerialState& s = serial::serial_state;
  return s.rx_write != s.rx_read;
}

// The next received byte, which is there.
int take_byte() { return serial::receive_byte_within(0); }

// Sleeps until something arrives or `deadline_us` (host time) comes.
void sleep_until(int64_t deadline_us) {
  platform::Machine& m = platform::pc();
  m.wake_by(deadline_us);
  m.wait_ticks(-1);
}

}  // namespace

bool esc_typed() {
  platform::Machine& m = platform::pc();
  if (!m.key_waiting()) return false;
  const int b = m.read_key_byte();
  if (b == 0) {
    // Taken now, or the next call would read it as a key of its own, and a scan code of 27 would
    // pass for Esc.
    m.read_key_byte();  // an extended key's scan code
    return false;
  }
  return b == kEsc;
}

int await_byte(int seconds) {
  serial::SerialState& s = serial::serial_state;
  serial::load_timeout(seconds);
  for (;;) {
    // The keyboard first: a far end that floods must not keep Esc from being seen.
    if (esc_typed()) return kEscaped;
    if (byte_waiting()) return take_byte();
    if (s.timeout_ticks == 0) return kTimedOut;
    platform::pc().wait_ticks(s.timeout_ticks);
  }
}

int await_byte_until(int64_t deadline_us) {
  for (;;) {
    if (esc_typed()) return kEscaped;
    if (byte_waiting()) return take_byte();
    // Tested after the buffer, so a deadline already past still yields a byte that is waiting.
    if (platform::pc().now_us() >= deadline_us) return kTimedOut;
    sleep_until(deadline_us);
  }
}

Drained await_quiet(int64_t quiet_us, int64_t most_us, int stop_at_cans) {
  platform::Machine& m = platform::pc();
  Drained d;
  const int64_t give_up = m.now_us() + most_us;
  // Quiet counts from the call itself, so a line that stays silent ends the wait after quiet_us.
  int64_t quiet_from = m.now_us();
  int cans = 0;
  for (;;) {
    if (esc_typed()) {
      d.escaped = true;
      return d;
    }
    while (byte_waiting()) {
      const int c = take_byte();
      ++d.bytes;
      // The run survives sleeps but not another byte: CAN CAN x CAN leaves longest_can_run 2 and
      // trailing_cans 1.
      cans = c == kCan ? cans + 1 : 0;
      if (cans > d.longest_can_run) d.longest_can_run = cans;
      d.trailing_cans = cans;
      if (stop_at_cans > 0 && cans >= stop_at_cans) return d;
      quiet_from = m.now_us();
    }
    const int64_t now = m.now_us();
    if (now - quiet_from >= quiet_us) {
      d.quiet = true;
      return d;
    }
    if (now >= give_up) return d;
    // With quiet_us 200000, a last byte at 50000 and give_up at 1000000, this sleeps until 250000;
    // a byte before then moves quiet_from on.
    sleep_until(std::min(quiet_from + quiet_us, give_up));
  }
}

bool pause_unless_esc(int64_t us) {
  platform::Machine& m = platform::pc();
  const int64_t end = m.now_us() + us;
  for (;;) {
    if (esc_typed()) return false;
    if (m.now_us() >= end) return true;
    sleep_until(end);
  }
}

Sent send_bytes(const uint8_t* bytes, int n, int seconds) {
  serial::SerialState& s = serial::serial_state;
  int i = serial::send_chars_if_ready(bytes, n);
  // Each round loads the full time again, so a long block on a slow line does not time out while
  // bytes are still being taken.
  while (i < n) {
    // The line is full: the far end reads slowly, or not at all.
    serial::load_timeout(seconds);
    int sent;
    while ((sent = serial::send_chars_if_ready(bytes + i, n - i)) == 0) {
      if (esc_typed()) return Sent::kEscaped;
      if (s.timeout_ticks == 0) return Sent::kTimedOut;
      platform::pc().wait_ticks(s.timeout_ticks);
    }
    i += sent;
  }
  return Sent::kDone;
}

}  // namespace transfer
