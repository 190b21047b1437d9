// What the line tests share: a pump that drives a line the way the host's wait does (one poll
// over the line's descriptors up to its deadline, after_poll, service when due, one read),
// counting its passes so that a test can tell a line that sleeps from one that spins; the far
// side's descriptor helpers; and a temporary directory.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix_line.h"
#include "platform/posix/monotonic_clock.h"

namespace posix_lines_test {

// A whole file as bytes (empty when it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A UUCP lock file's content for `pid`: ten characters right-aligned and a newline.
inline std::string hdb(long pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10ld\n", pid);
  return buf;
}

// This process's program name as the kernel keeps it (/proc/PID/comm, 15 bytes at most).
inline std::string own_name() {
  std::string name = slurp("/proc/self/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

using platform::posix::monotonic_us;

struct LinePump {
  explicit LinePump(platform::posix::PosixLine& l) : line(l) {}

  // One wait of at most `max_ms`.
  void once(int max_ms) {
    ++passes;
    std::vector<pollfd> fds;
    line.add_poll_fds(fds, want_read, want_write);
    const int64_t now = monotonic_us();
    int64_t timeout_us = int64_t(max_ms) * 1000;
    const int64_t d = line.next_deadline_us();
    if (d >= 0) timeout_us = std::clamp<int64_t>(d - now, 0, timeout_us);
    poll(fds.data(), fds.size(), int((timeout_us + 999) / 1000));
    line.after_poll(fds.data(), fds.size());
    const int64_t after = monotonic_us();
    const int64_t due = line.next_deadline_us();
    if (due >= 0 && due <= after) line.service(after);
    if (want_read) {
      uint8_t buf[512];
      const size_t n = line.read(buf, sizeof buf);
      received.append(reinterpret_cast<char*>(buf), n);
    }
    for (std::string n; !(n = line.take_notice()).empty();) notices.push_back(n);
  }

  // Waits until `done` holds or `timeout_ms` has passed; returns `done()`.
  bool until(const std::function<bool()>& done, int timeout_ms = 2000) {
    const int64_t end = monotonic_us() + int64_t(timeout_ms) * 1000;
    while (!done()) {
      const int64_t left = end - monotonic_us();
      if (left <= 0) return done();
      once(int(std::min<int64_t>(left / 1000 + 1, 50)));
    }
    return true;
  }

  // Runs for `ms` of real time.
  void run_for(int ms) {
    const int64_t end = monotonic_us() + int64_t(ms) * 1000;
    for (int64_t left; (left = end - monotonic_us()) > 0;) once(int(left / 1000 + 1));
  }

  // Sends `bytes` through the line, waiting while it cannot take them.
  bool send(const std::string& bytes, int timeout_ms = 2000) {
    size_t sent = 0;
    want_write = true;
    const bool ok = until(
        [&] {
          sent += line.write(reinterpret_cast<const uint8_t*>(bytes.data()) + sent,
                             bytes.size() - sent);
          return sent == bytes.size();
        },
        timeout_ms);
    want_write = false;
    return ok;
  }

  platform::posix::PosixLine& line;
  bool want_read = true, want_write = false;
  int passes = 0;
  std::string received;
  std::vector<std::string> notices;
};

// Every byte value once, so that a line that is not raw (CR mapping, XON/XOFF, echo, signal
// characters) shows it.
inline std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(char(i));
  return s;
}

// Reads from the far side's `fd` until `n` bytes came or `timeout_ms` passed.
inline std::string read_fd(int fd, size_t n, int timeout_ms = 2000) {
  std::string got;
  const int64_t end = monotonic_us() + int64_t(timeout_ms) * 1000;
  while (got.size() < n) {
    const int64_t left = end - monotonic_us();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left / 1000 + 1)) <= 0) continue;
    char buf[1024];
    const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

inline bool write_fd(int fd, const std::string& s, int timeout_ms = 2000) {
  size_t done = 0;
  const int64_t end = monotonic_us() + int64_t(timeout_ms) * 1000;
  while (done < s.size() && monotonic_us() < end) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w > 0) {
      done += size_t(w);
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  return done == s.size();
}

// A fresh directory under /tmp, removed with all it holds.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/posix_lines.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

}  // namespace posix_lines_test
