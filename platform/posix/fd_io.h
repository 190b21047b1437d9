// Writing a whole buffer to a descriptor, retrying short writes and interruptions. Uses only
// write(2) and errno, so the crash path may call it from a signal handler.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::posix {

// True when every byte went out; false at the first error other than EINTR (a non-blocking
// descriptor that is full counts as an error: the caller decides what that means).
inline bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace platform::posix
