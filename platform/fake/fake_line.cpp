#include "platform/fake/fake_line.h"

#include <algorithm>

namespace platform::fake {

size_t FakeLine::read(uint8_t* buf, size_t cap) {
  size_t n = 0;
  while (n < cap && !incoming.empty()) {
    buf[n++] = incoming.front();
    incoming.pop_front();
  }
  return n;
}

size_t FakeLine::write(const uint8_t* buf, size_t n) {
  n = std::min(n, write_capacity);
  for (size_t i = 0; i < n; ++i) {
    sent.push_back(buf[i]);
    sent_times.push_back(clock ? *clock : 0);
    if (on_sent) on_sent(*this, buf[i]);
  }
  return n;
}

void FakeLine::release_due(int64_t now_us) {
  while (!timed.empty() && timed.begin()->first <= now_us) {
    send(timed.begin()->second);
    timed.erase(timed.begin());
  }
}

}  // namespace platform::fake
