// The host clock every posix piece shares: CLOCK_MONOTONIC in microseconds, the unit of the
// machine's deadlines (host.h, line.h).
#pragma once

#include <time.h>

#include <cstdint>

namespace platform::posix {

inline int64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace platform::posix
