// The answer mode's echo guard. Answering, we are the host and every character a caller sends
// goes back to them; a caller's "+++" with its guard times would then come back to our own
// modem as its escape to command mode. EchoGuard never lets three '+' run together in the
// echo: a third is held back until well past the escape's guard time (S12, a second) after the
// one before it, or until the next other character, which follows it at once and so spoils
// the guard after it. Nothing is dropped and the order is kept.
//
// EchoGuard is a push machine: it reads no clock and sends nothing. Bytes come in with their
// time (microseconds of any monotonic clock); what may go now is appended to `out`, and
// `deadline_us` says when `advance` is next due. The functions after it are the terminal
// loop's use of it on the line.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

class EchoGuard {
 public:
  // How long after a second '+' a third may follow in the echo.
  static constexpr int64_t kPlusHoldUs = 1'200'000;

  // A byte received at `now_us`: what may be echoed now (held '+' first, then this byte)
  // is appended to `out`.
  void push(uint8_t c, int64_t now_us, std::string& out);
  // The held '+' whose time has come by `now_us`, appended to `out`.
  void advance(int64_t now_us, std::string& out);
  // When `advance` is next due; -1 when nothing is held.
  int64_t deadline_us() const { return held_pluses_ ? last_plus_us_ + kPlusHoldUs : -1; }
  bool holding() const { return held_pluses_ != 0; }

 private:
  void echo_plus(int64_t now_us, std::string& out);

  int plus_run_ = 0;     // '+' just echoed in a row
  int held_pluses_ = 0;  // '+' held back, all before anything else still to come
  int64_t last_plus_us_ = 0;
};

// The terminal loop in answer mode: a received byte to echo to the caller, through the
// guard, on the serial driver.
void echo_to_caller(int c);
// Each pass of the terminal loop: in answer mode, sends the held '+' now due and asks the
// machine to wake for the next; out of it, forgets what the guard knew of a caller who is
// gone. Inline: every pass asks, and mostly there is nothing to do.
void release_caller_echo_now();
inline bool g_caller_echo_used = false;  // the guard has seen a byte since its reset
inline void release_caller_echo() {
  if (g_caller_echo_used) release_caller_echo_now();
}
// The guard back to its load state (part of reset_terminal, comm_state.h).
void reset_caller_echo();

}  // namespace terminal
