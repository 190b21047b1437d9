// The serial device backend: a tty path (/dev/ttyUSB0) in raw mode, held exclusively (TIOCEXCL,
// flock and a UUCP lock file, uucp_lock.h), speed and format from the UART, DTR/RTS to the
// modem-control lines, DCD as the carrier. An unplugged device is reported once and then only
// retried every few seconds. Times are the monotonic clock's microseconds, as the host's.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/posix/notice_queue.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/uucp_lock.h"

namespace platform::posix {

class DeviceLine final : public PosixLine {
 public:
  // Opens `path`; on failure null, with a one-line reason naming the device in `error`.
  // `lock_dir` is where the UUCP lock goes; empty means the system's.
  static std::unique_ptr<DeviceLine> open(const std::string& path, std::string& error,
                                          const std::string& lock_dir = default_lock_dir());
  ~DeviceLine() override;

  std::string name() const override { return path_; }
  void configure(const LineFormat& format) override;
  void set_control(bool dtr, bool rts) override;
  bool carrier() override;
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;
  int64_t next_deadline_us() override;
  void service(int64_t now_us) override;
  std::string take_notice() override;

  void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) override;
  void after_poll(const pollfd* fds, size_t count) override;
  void emergency_cleanup() override;

 private:
  explicit DeviceLine(std::string path, std::string lock_dir)
      : path_(std::move(path)), lock_dir_(std::move(lock_dir)) {}

  // Locks and opens the device, puts it in raw mode and applies the format and control
  // lines asked for so far. Used at open and when an unplugged device is tried again.
  bool open_device(std::string& error);
  void close_device();
  void device_gone();
  void apply_format();
  void apply_control();

  std::string path_, lock_dir_;
  int fd_ = -1;
  termios original_{};
  UucpLock lock_;
  LineFormat format_;
  bool format_set_ = false;
  bool dtr_ = false, rts_ = false;
  // DCD, as last read; re-read when older than the refresh interval (a DCD change wakes
  // no poll, and the terminal loop asks on every pass).
  bool carrier_ = false, carrier_reportable_ = true, carrier_stale_ = true;
  int64_t carrier_read_us_ = 0;
  bool readable_ = false;
  bool gone_ = false;
  int64_t reopen_at_us_ = -1;
  NoticeQueue notices_;
};

// The termios speed constant nearest to `baud` (110 -> B110, 2400 -> B2400).
speed_t speed_constant(int baud);
// Sets speed, data bits, parity (mark and space by CMSPAR) and stop bits in `t`.
void apply_line_format(termios& t, const LineFormat& format);

}  // namespace platform::posix
