#include "platform/fake/fake_host.h"

#include <algorithm>

namespace platform::fake {

FakeHost::FakeHost() {
  for (auto& l : lines) {
    l = std::make_unique<FakeLine>();
    l->clock = &now_;
  }
}

bool FakeHost::something_due() {
  bool due = !raw.empty();
  for (auto& l : lines) {
    l->release_due(now_);
    if (!l->incoming.empty()) due = true;
  }
  while (!timed_keys.empty() && timed_keys.begin()->first <= now_) {
    pc().type_key(timed_keys.begin()->second);
    timed_keys.erase(timed_keys.begin());
    due = true;
  }
  return due;
}

void FakeHost::wait(int64_t timeout_us, const WaitInterest& interest) {
  (void)interest;
  if (something_due() || timeout_us == 0) return;
  if (!keys.empty() && !pc().keyboard().waiting()) {
    pc().type_key(keys.front());
    keys.pop_front();
    return;
  }
  if (on_idle && on_idle()) return;
  // Jump to whichever comes first: the wait's deadline or the next scripted event.
  int64_t next = timeout_us < 0 ? -1 : now_ + timeout_us;
  auto consider = [&](int64_t t) {
    if (t >= 0 && (next < 0 || t < next)) next = t;
  };
  for (auto& l : lines) consider(l->next_timed_us());
  if (!timed_keys.empty()) consider(timed_keys.begin()->first);
  if (next < 0) throw Starved();
  now_ = std::max(now_, next);
  if (now_ > max_time_us) throw Starved();
  something_due();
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
