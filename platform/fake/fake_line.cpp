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

int FakeLine::apply(Direction d, size_t index, uint8_t& b, int64_t& delay_us) const {
  int copies = 1;
  auto [first, last] = faults_[d].equal_range(index);
  for (auto it = first; it != last; ++it) {
    const FaultRule& r = it->second;
    switch (r.fault) {
      case Fault::kFlip:
        b ^= r.mask;
        break;
      case Fault::kDrop:
        copies = 0;
        break;
      case Fault::kRepeat:
        if (copies) copies = 2;
        break;
      case Fault::kDelay:
        delay_us = r.delay_us;
        break;
    }
  }
  return copies;
}

void FakeLine::send(const std::string& bytes) {
  if (silent) return;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    int64_t delay = 0;
    const int copies = apply(kIn, counted_[kIn]++, b, delay);
    if (delay > 0) {
      // This byte and the rest of the send come later, in order, each through its own
      // faults but for a delay of its own (it goes with this one).
      std::string later(copies, char(b));
      for (size_t j = i + 1; j < bytes.size(); ++j) {
        uint8_t rest = uint8_t(bytes[j]);
        int64_t ignored = 0;
        const int n = apply(kIn, counted_[kIn]++, rest, ignored);
        later.append(size_t(n), char(rest));
      }
      delayed_[(clock ? *clock : 0) + delay] += later;
      return;
    }
    for (int c = 0; c < copies; ++c) incoming.push_back(b);
  }
}

void FakeLine::deliver_to_peer(uint8_t b) {
  sent.push_back(b);
  sent_times.push_back(clock ? *clock : 0);
  if (on_sent) on_sent(*this, b);
}

size_t FakeLine::write(const uint8_t* buf, size_t n) {
  n = std::min(n, write_capacity);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = buf[i];
    int64_t unused = 0;
    const int copies = apply(kOut, counted_[kOut]++, b, unused);
    for (int c = 0; c < copies; ++c) deliver_to_peer(b);
  }
  return n;
}

void FakeLine::release_due(int64_t now_us) {
  // In time order; what the test scheduled passes the faults now, what a delay held back
  // has been through them already.
  for (;;) {
    const bool t = !timed.empty() && timed.begin()->first <= now_us;
    const bool d = !delayed_.empty() && delayed_.begin()->first <= now_us;
    if (!t && !d) return;
    if (t && (!d || timed.begin()->first <= delayed_.begin()->first)) {
      const std::string bytes = std::move(timed.begin()->second);
      timed.erase(timed.begin());
      send(bytes);
    } else {
      if (!silent) incoming.insert(incoming.end(), delayed_.begin()->second.begin(), delayed_.begin()->second.end());
      delayed_.erase(delayed_.begin());
    }
  }
}

}  // namespace platform::fake
