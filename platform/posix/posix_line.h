// A line backend that lives on file descriptors: the host's poll() asks each for the
// descriptors it wants watched and tells it what came ready. Reads and writes stay
// non-blocking; a backend reads its descriptor only after poll said it is readable.
#pragma once

#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/line.h"

namespace platform::posix {

class PosixLine : public Line {
 public:
  // Appends the descriptors to watch. `want_read`: the machine can take received bytes;
  // `want_write`: it has bytes waiting to go out.
  virtual void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) = 0;
  // Called after poll with the entries this line added (same order, revents filled).
  virtual void after_poll(const pollfd* fds, size_t count) = 0;
  // Leaves the line as another program expects to find it (lock file and symlink removed,
  // descriptors closed). Also run on the way out after a fatal signal, so it must only use
  // async-signal-safe calls (unlink, close).
  virtual void emergency_cleanup() {}

  // The COM port (1 or 2) the line is behind, for notices that tell how to set it up.
  void set_com_port(int port) { com_port_ = port; }

 protected:
  int com_port_ = 1;
};

// Opens the backend a COM port's setting names: a device path, "pty:PATH", "tcp:HOST:PORT",
// "modem" or "modem:PORT". On failure returns null and puts a one-line reason (naming the
// device) in `error`.
std::unique_ptr<PosixLine> open_line(const std::string& setting, std::string& error);

}  // namespace platform::posix
