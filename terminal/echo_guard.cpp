/*
 * Echoes bytes through one shared guard: push takes each as it arrives, and advance lets held '+'
 * go as their time comes. echo_to_caller marks the guard used, which is what makes the loop's
 * inline check call release_caller_echo_now. Both collect the guard's output in a string and send
 * it afterwards.
 */
#include "terminal/echo_guard.h"

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"

namespace terminal {

void EchoGuard::echo_plus(int64_t now_us, std::string& out) {
  out += '+';
  ++plus_run_;
  last_plus_us_ = now_us;
}

void EchoGuard::advance(int64_t now_us, std::string& out) {
  // Five '+' at time 0: two go at once, the third and fourth at 1.2 s, the fifth at 2.4 s.
  while (held_pluses_ > 0) {
    if (plus_run_ >= 2) {
      if (now_us < last_plus_us_ + kPlusHoldUs) return;
      plus_run_ = 0;  // that long a gap ends the run
    }
    --held_pluses_;
    echo_plus(now_us, out);
  }
}

void EchoGuard::push(uint8_t c, int64_t now_us, std::string& out) {
  if (c == '+') {
    ++held_pluses_;
    advance(now_us, out);
    return;
  }
  // Whatever is held goes first, this byte right behind it.
  while (held_pluses_ > 0) {
    --held_pluses_;
    echo_plus(now_us, out);
  }
  out += char(c);
  plus_run_ = 0;
}

namespace {

EchoGuard g_guard;

void send_echo(const std::string& out) {
  for (unsigned char b : out) serial::send_char(b);
}

}  // namespace

void echo_to_caller(int c) {
  g_caller_echo_used = true;
  std::string out;
  g_guard.push(uint8_t(c), platform::pc().now_us(), out);
  send_echo(out);
}

void release_caller_echo_now() {
  if (!comm_state.answer_mode) {
    reset_caller_echo();
    return;
  }
  if (!g_guard.holding()) return;
  platform::Machine& m = platform::pc();
  std::string out;
  g_guard.advance(m.now_us(), out);
  send_echo(out);
  if (g_guard.holding()) m.wake_by(g_guard.deadline_us());
}

void reset_caller_echo() {
  g_guard = EchoGuard{};
  g_caller_echo_used = false;
}

}  // namespace terminal
