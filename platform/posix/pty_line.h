// The pty backend ("pty:PATH"): a pseudo-terminal whose far end another program opens through
// the symlink PATH, removed again at close. Its termios follows the UART's speed and format
// (Linux keeps a pty at eight data bits without parity whatever is asked; speed, stop bits
// and the parity sense are kept). Carrier is present while the far end is open; while it is
// closed, writes go to the kernel's queue (or are dropped when it is full) and the far end's
// opening is watched with inotify (on a short timer where that fails), never by spinning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/posix_line.h"

namespace platform::posix {

class PtyLine final : public PosixLine {
 public:
  // Creates the pty and the symlink `link_path` to its far end. On failure null, with a
  // one-line reason in `error`.
  static std::unique_ptr<PtyLine> open(const std::string& link_path, std::string& error);
  ~PtyLine() override;

  std::string name() const override { return "pty:" + link_; }
  void configure(const LineFormat& format) override;
  void set_control(bool, bool) override {}
  bool carrier() override { return far_open_; }
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;
  int64_t next_deadline_us() override;
  void service(int64_t now_us) override;
  // The far end's window size (TIOCSWINSZ), so a program running on it lays out for it.
  void set_window_size(int columns, int rows) override;

  void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) override;
  void after_poll(const pollfd* fds, size_t count) override;
  void emergency_cleanup() override;

  // The far end's device name (/dev/pts/N).
  const std::string& far_end() const { return slave_; }

 private:
  PtyLine() = default;
  void far_end_closed(int64_t now_us);
  void remove_link();

  std::string link_, slave_;
  int master_ = -1;
  bool link_made_ = false;
  // Whether a process has the far end open. Linux reports POLLHUP on the master while none
  // has; so we never hold the far end open ourselves.
  bool far_open_ = false;
  int64_t check_at_us_ = 0;
  int inotify_ = -1;             // watches the far end's device for opens
  bool polled_inotify_ = false;  // what add_poll_fds added last: the inotify descriptor
  bool readable_ = false;
};

}  // namespace platform::posix
