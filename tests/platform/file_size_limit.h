// A file size limit for a test's lifetime: writes past it fail (EFBIG) as on a full disk,
// for the code that must say so and keep what it had.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace platform::testing {

// While it lives, no file may grow past `bytes`: a write beyond fails (EFBIG), as on a full
// disk, without the signal that would end the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*handler_)(int) = nullptr;
};

}  // namespace platform::testing
