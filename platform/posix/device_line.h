// The serial device backend: a tty path (/dev/ttyUSB0) in raw mode, held exclusively (TIOCEXCL,
// flock and a UUCP lock file, uucp_lock.h), speed and format from the UART (a speed without a
// termios constant through termios2, line_speed.h), DTR/RTS to the modem-control lines, RTS/CTS
// flow control and breaks where the device has those lines, DCD as the carrier. A speed the
// device does not run at is refused and the one it had kept. An unplugged device is reported
// once and then only retried every few seconds. Times are the monotonic clock's microseconds,
// as the host's.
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
  bool speed_refused(int& kept_baud) override;
  bool has_control_lines() override { return control_lines_; }
  bool set_hardware_flow(bool on) override;
  bool set_break(bool on) override;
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
  bool refused_ = false;
  int kept_baud_ = 0;
  bool dtr_ = false, rts_ = false;
  // Whether the device has modem-control lines (TIOCMGET works: not so on a pty). Without
  // them there is no RTS/CTS and no break either.
  bool control_lines_ = false;
  bool hardware_flow_ = false;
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
// Whether a termios constant stands for exactly `baud`; other speeds need termios2.
bool has_speed_constant(int baud);
// Whether a device that reports `actual` runs at `asked`: within 2%, as the kernel rounds.
bool runs_at(int actual, int asked);
// Sets speed, data bits, parity (mark and space by CMSPAR) and stop bits in `t`.
void apply_line_format(termios& t, const LineFormat& format);
// apply_line_format, then `t` set on `fd`; a speed of no termios constant goes by termios2,
// so that the tty's termios2 reads it back exactly.
void set_line_format(int fd, termios& t, const LineFormat& format);

}  // namespace platform::posix
