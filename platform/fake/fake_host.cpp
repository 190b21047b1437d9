/*
 * Plays a scripted user, lines and shell commands against a virtual clock. The work is in wait: it
 * hands over what is due, else one queued key, else asks on_idle, and only then moves now_ to the
 * nearest event. something_due both delivers and reports, and runs again after the jump.
 */
#include "platform/fake/fake_host.h"

#include <algorithm>

namespace platform::fake {

FakeHost::FakeHost() {
  for (auto& l : lines) {
    l = std::make_unique<FakeLine>();
    // The line reads this host's own clock through the pointer, so the host must stay at its
    // address.
    l->clock = &now_;
  }
}

bool FakeHost::something_due(const WaitInterest& interest) {
  bool due = !raw.empty();
  for (int i = 0; i < 2; ++i) {
    lines[i]->release_due(now_);
    // Bytes the machine cannot take now are not news: it would sleep on a real host too.
    if (!lines[i]->incoming.empty() && interest.line_read[i]) due = true;
  }
  while (!timed_keys.empty() && timed_keys.begin()->first <= now_) {
    pc().type_key(timed_keys.begin()->second);
    timed_keys.erase(timed_keys.begin());
    due = true;
  }
  return due;
}

bool FakeHost::start_command(const char* command) {
  if (commands_fail) return false;
  commands.emplace_back(command);
  if (on_command) on_command(commands.back());
  // Counted after on_command, which may itself advance the clock; with a duration of 0 the command
  // has ended by the next check.
  command_end_us_ = now_ + command_duration_us;
  return true;
}

bool FakeHost::command_running() {
  if (command_end_us_ >= 0 && now_ >= command_end_us_) command_end_us_ = -1;
  return command_end_us_ >= 0;
}

void FakeHost::stop_command() {
  command_end_us_ = -1;
  ++commands_stopped;
}

void FakeHost::wait(int64_t timeout_us, const WaitInterest& interest) {
  if (on_wait) on_wait();
  if (something_due(interest) || timeout_us == 0) return;
  if (command_end_us_ >= 0 && now_ >= command_end_us_) return;  // the command has ended
  if (!keys.empty() && !pc().keyboard().waiting()) {
    pc().type_key(keys.front());
    keys.pop_front();
    return;
  }
  if (on_idle && on_idle()) return;
  // Jump to whichever comes first: the wait's deadline or the next scripted event.
  int64_t next = timeout_us < 0 ? -1 : now_ + timeout_us;
  // A negative time means none. At 1,000,000 with a 60-second time-out, a key at 3,000,000 wins
  // over the deadline of 61,000,000.
  auto consider = [&](int64_t t) {
    if (t >= 0 && (next < 0 || t < next)) next = t;
  };
  for (int i = 0; i < 2; ++i)
    if (interest.line_read[i]) consider(lines[i]->next_timed_us());
  if (!timed_keys.empty()) consider(timed_keys.begin()->first);
  if (command_end_us_ >= 0) consider(command_end_us_);
  if (next < 0) throw Starved();
  // An event time already past must not turn the clock back.
  now_ = std::max(now_, next);
  if (now_ > max_time_us) throw Starved();
  something_due(interest);
}

size_t FakeHost::read_keyboard(uint8_t* buf, size_t cap) {
  size_t n = 0;
  while (n < cap && !raw.empty()) {
    buf[n++] = raw.front();
    raw.pop_front();
  }
  return n;
}

void FakeHost::present(const TextScreen&, const CursorState& cursor) {
  ++presents;
  last_cursor = cursor;
}

}  // namespace platform::fake
