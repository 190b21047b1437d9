// The waits every engine's every wait goes through: a byte from the line or the end of a time,
// the line left to go quiet, a pause, a send to a far end that may have stopped reading, each
// with the keyboard looked at all the while, so that Esc is answered at once wherever the
// protocol stands (inside a block, after a rejected one, in the start phase, awaiting an
// answer). Keys other than Esc are taken and dropped (not through get_key: F1 opens no help in
// the middle of a transfer). Times: whole seconds on the shared time-out counter, as the
// protocols give them, or host microseconds for the waits shorter than a tick.
#pragma once

#include <cstdint>

namespace transfer {

// What a wait gives besides a byte 0-255.
constexpr int kTimedOut = -1;  // the time ran out with nothing received
constexpr int kEscaped = -2;   // Esc was typed first

// The next byte within `seconds` (the shared counter loaded for them; timeout_seconds is left
// as it is), or kTimedOut, or kEscaped. A byte that came with the last tick is a byte, a NUL
// too. Costs no system call while bytes are waiting: engines call it for every byte.
int await_byte(int seconds);
// The same, with the time given as a host time in microseconds.
int await_byte_until(int64_t deadline_us);

// What await_quiet found while it waited.
struct Drained {
  int bytes = 0;          // bytes taken and dropped
  int longest_can_run = 0;  // the longest run of CAN (18h) among them: a far end's cancel
  int trailing_cans = 0;  // the CANs the bytes ended with
  bool escaped = false;   // Esc was typed (the wait ended then)
  bool quiet = false;     // the line was quiet for the time asked; false when `most_us` ran out
};
// Takes and drops what arrives until nothing has come for `quiet_us`, or `most_us` have
// passed, or Esc is typed, or a run of `stop_at_cans` CANs has come (0: none stops it). For a
// receiver about to answer (the rest of a damaged block must not read as the next one) and a
// sender about to send (a receiver may empty its input just after it asks).
Drained await_quiet(int64_t quiet_us, int64_t most_us, int stop_at_cans = 0);

// A pause of `us` that Esc ends early; false then.
bool pause_unless_esc(int64_t us);

enum class Sent { kDone, kTimedOut, kEscaped };
// Sends `n` bytes in order. The line may take its time with each (a far end that reads
// slowly, or not at all): up to `seconds` for a byte, Esc looked at meanwhile.
Sent send_bytes(const uint8_t* bytes, int n, int seconds);

// Takes a key that is waiting, if any (an extended key whole); true when it was Esc. Never
// waits.
bool esc_typed();

}  // namespace transfer
