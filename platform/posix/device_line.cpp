#include "platform/posix/device_line.h"

#include "platform/posix/line_speed.h"
#include "platform/posix/monotonic_clock.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix {

namespace {

constexpr int64_t kCarrierRefreshUs = 50'000;  // DCD is read at most this often
constexpr int64_t kReopenIntervalUs = 2'000'000;

struct SpeedRow {
  int baud;
  speed_t code;
};

constexpr SpeedRow kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#elif defined(B921600)
    {921600, B921600},
#endif
};

tcflag_t size_bits(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

void apply_line_format(termios& t, const LineFormat& f) {
  t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CMSPAR
  t.c_cflag &= ~tcflag_t(CMSPAR);
#endif
  t.c_cflag |= size_bits(f.data_bits);
  if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (f.parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    // Stick parity: the parity bit is always 1 (mark) or 0 (space).
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: break;
  }
  const speed_t speed = speed_constant(f.baud);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

namespace {

void make_raw(termios& t) {
  cfmakeraw(&t);
  // No modem-line or software flow control by the kernel: XON/XOFF are the program's own
  // bytes, and DCD is read, not obeyed (a dropped carrier must not hang up the descriptor).
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~tcflag_t(CRTSCTS);
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  // One byte satisfies a read, so a non-blocking read with nothing there says EAGAIN, not 0
  // (which we take for a device that went away).
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// The process holding an flock on the file `st` describes, from /proc/locks; 0 when none is
// found. Read line by line, at most a bounded amount: the table lists every lock on the system.
pid_t flock_holder(const struct stat& st) {
  const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  std::FILE* f = fdopen(fd, "r");
  if (!f) {
    ::close(fd);
    return 0;
  }
  pid_t holder = 0;
  char line[256];
  for (int lines = 0; lines < 10'000 && std::fgets(line, sizeof line, f); ++lines) {
    // "1: FLOCK  ADVISORY  WRITE 16310 00:1b:5 0 EOF"; waiters' lines carry "->" and are skipped
    char kind[16], mode[16], access[16];
    long pid;
    unsigned maj, min;
    unsigned long long ino;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &maj,
                    &min, &ino) != 7)
      continue;
    if (std::strcmp(kind, "FLOCK") != 0) continue;
    if (maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino && pid > 0) {
      holder = pid_t(pid);
      break;
    }
  }
  std::fclose(f);
  return holder;
}

// "in use by PID 1234 (picocom)" when the holder of the device's flock can be found.
std::string in_use(const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0)
    if (const pid_t pid = flock_holder(st); pid > 0 && pid != getpid())
      return path + ": in use by " + describe_process(pid);
  return path + ": in use by another program";
}

std::string open_failure(const std::string& path, int err) {
  std::string msg = "cannot open " + path + ": " + std::strerror(err);
  struct stat st;
  if (err == EACCES && stat(path.c_str(), &st) == 0 && st.st_gid != 0)
    if (const group* g = getgrgid(st.st_gid)) {
      const std::string name = g->gr_name;
      msg += " (join the group '" + name + "': sudo usermod -aG " + name +
             " $USER, then log in again)";
    }
  return msg;
}

}  // namespace

speed_t speed_constant(int baud) {
  // Nearest by ratio, so 7200 goes to 4800 or 9600 as its bits would: the ratio of the larger
  // to the smaller, compared as fractions (so no floating point, and no maths library).
  const int64_t b = std::max(baud, 1);
  const SpeedRow* best = &kSpeeds[0];
  int64_t best_num = 0, best_den = 1;  // the best ratio so far; 0 for none yet
  for (const SpeedRow& row : kSpeeds) {
    const int64_t num = std::max<int64_t>(b, row.baud), den = std::min<int64_t>(b, row.baud);
    if (best_num == 0 || num * best_den < best_num * den) {
      best_num = num;
      best_den = den;
      best = &row;
    }
  }
  return best->code;
}

bool has_speed_constant(int baud) {
  for (const SpeedRow& row : kSpeeds)
    if (row.baud == baud) return true;
  return false;
}

void set_line_format(int fd, termios& t, const LineFormat& f) {
  // A speed of no termios constant leaves the speed bits as they were meanwhile, rather than
  // passing through the nearest constant's on its way to termios2.
  const tcflag_t speed_bits = t.c_cflag & (CBAUD | CIBAUD);
  apply_line_format(t, f);
  const bool exact = !has_speed_constant(f.baud);
  if (exact) t.c_cflag = (t.c_cflag & ~tcflag_t(CBAUD | CIBAUD)) | speed_bits;
  tcsetattr(fd, TCSANOW, &t);
  if (exact) set_exact_speed(fd, f.baud);
}

bool runs_at(int actual, int asked) {
  const int64_t off = int64_t(actual) - asked;
  return (off < 0 ? -off : off) * 50 <= asked;
}

std::unique_ptr<DeviceLine> DeviceLine::open(const std::string& path, std::string& error,
                                             const std::string& lock_dir) {
  std::unique_ptr<DeviceLine> line(new DeviceLine(path, lock_dir));
  if (!line->open_device(error)) return nullptr;
  return line;
}

DeviceLine::~DeviceLine() {
  close_device();
  lock_.release();
}

bool DeviceLine::open_device(std::string& error) {
  char real[PATH_MAX];
  if (!realpath(path_.c_str(), real)) {
    error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }

  // The UUCP lock first: its owner's PID is the clearest message when the port is busy.
  if (!lock_dir_.empty()) {
    pid_t owner = 0;
    int err = 0;
    switch (lock_.acquire(lock_dir_, real, owner, err)) {
      case UucpLock::Result::kTaken:
        break;
      case UucpLock::Result::kBusy:
        error = path_ + ": in use by " + describe_process(owner);
        return false;
      case UucpLock::Result::kFailed:
        // Without a lock file the flock below still keeps other careful programs out.
        if (!gone_)
          notices_.push(path_ + ": no lock file in " + lock_dir_ + " (" +
                             std::strerror(err) + ")");
        break;
    }
  }

  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = open_failure(path_, errno);
    lock_.release();
    return false;
  }
  auto fail = [&](std::string msg) {
    ::close(fd);
    lock_.release();
    error = std::move(msg);
    return false;
  };
  termios t;
  if (tcgetattr(fd, &t) != 0)
    return fail(path_ + ": not a serial device (" + std::strerror(errno) + ")");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return fail(errno == EWOULDBLOCK ? in_use(path_, fd)
                                     : "cannot lock " + path_ + ": " + std::strerror(errno));
#ifdef TIOCGEXCL
  // Root passes another program's TIOCEXCL; say busy rather than share the port.
  int excl = 0;
  if (ioctl(fd, TIOCGEXCL, &excl) == 0 && excl) return fail(in_use(path_, fd));
#endif
  ioctl(fd, TIOCEXCL);

  original_ = t;
  make_raw(t);
  if (hardware_flow_) t.c_cflag |= CRTSCTS;
  if (format_set_) {
    set_line_format(fd, t, format_);
  } else {
    tcsetattr(fd, TCSANOW, &t);
  }
  int bits = 0;
  control_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;

  fd_ = fd;
  gone_ = false;
  readable_ = false;
  carrier_reportable_ = true;
  carrier_stale_ = true;
  apply_control();
  return true;
}

void DeviceLine::close_device() {
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSANOW, &original_);
  // The exclusive mode belongs to the tty, not to our descriptor: it would outlive the close
  // and keep everyone but root out (and us too, next time, by the check above).
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // releases the flock
  fd_ = -1;
  readable_ = false;
}

void DeviceLine::device_gone() {
  if (gone_) return;
  notices_.push(path_ + " is gone; it is reopened when it comes back");
  close_device();
  lock_.release();  // the port is not ours while it is away; reopening locks it again
  gone_ = true;
  carrier_ = false;
  reopen_at_us_ = monotonic_us() + kReopenIntervalUs;
}

void DeviceLine::configure(const LineFormat& format) {
  format_ = format;
  format_set_ = true;
  apply_format();
}

void DeviceLine::apply_format() {
  if (fd_ < 0 || !format_set_) return;
  termios t;
  if (tcgetattr(fd_, &t) != 0) return;
  const int before = speed_in_force(fd_);
  const int asked = format_.baud;
  set_line_format(fd_, t, format_);
  // The driver reports the speed it settled on: one it cannot run at comes back as another
  // (its nearest, or a fallback such as 9600). 0: it cannot tell, and the speed is taken.
  const int now = speed_in_force(fd_);
  if (now == 0 || runs_at(now, asked)) return;
  if (before > 0) set_exact_speed(fd_, before);
  const int kept = speed_in_force(fd_);
  refused_ = true;
  kept_baud_ = kept > 0 ? kept : now;
  format_.baud = kept_baud_;  // what a reopened device is given
  notices_.push(path_ + " cannot run at " + std::to_string(asked) + " baud; it stays at " +
                std::to_string(kept_baud_));
}

bool DeviceLine::speed_refused(int& kept_baud) {
  if (!refused_) return false;
  refused_ = false;
  kept_baud = kept_baud_;
  return true;
}

bool DeviceLine::set_hardware_flow(bool on) {
  if (on && !control_lines_) return false;  // no CTS to obey, no RTS to drive
  hardware_flow_ = on;
  if (fd_ < 0) return true;
  termios t;
  if (tcgetattr(fd_, &t) != 0) return !on;
  if (on)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~tcflag_t(CRTSCTS);
  tcsetattr(fd_, TCSANOW, &t);
  if (on && (tcgetattr(fd_, &t) != 0 || !(t.c_cflag & CRTSCTS))) {
    hardware_flow_ = false;  // the driver would not keep it
    return false;
  }
  return true;
}

bool DeviceLine::set_break(bool on) {
  if (fd_ < 0 || !control_lines_) return !on;
  return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 || !on;
}

void DeviceLine::set_control(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  apply_control();
}

void DeviceLine::apply_control() {
  if (fd_ < 0) return;
  int raise = 0, lower = 0;
  (dtr_ ? raise : lower) |= TIOCM_DTR;
  (rts_ ? raise : lower) |= TIOCM_RTS;
  // Devices without modem-control lines (a pty given as a path) refuse these: no matter.
  if (raise) ioctl(fd_, TIOCMBIS, &raise);
  if (lower) ioctl(fd_, TIOCMBIC, &lower);
}

bool DeviceLine::carrier() {
  if (fd_ < 0) return false;
  if (!carrier_reportable_) return true;
  const int64_t now = monotonic_us();
  if (carrier_stale_ || now - carrier_read_us_ >= kCarrierRefreshUs) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      carrier_reportable_ = false;  // no DCD to read: the carrier is taken as present
      return true;
    }
    carrier_ = bits & TIOCM_CAR;
    carrier_read_us_ = now;
    carrier_stale_ = false;
  }
  return carrier_;
}

size_t DeviceLine::read(uint8_t* buf, size_t cap) {
  if (fd_ < 0 || !readable_ || cap == 0) return 0;
  const ssize_t n = ::read(fd_, buf, cap);
  // Read again until a read finds nothing (a tty hands out what its line discipline holds, a
  // few KiB, so a short read is no sign that no more is coming): that costs a flood one read a
  // piece, not a poll and a read.
  if (n > 0) return size_t(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    readable_ = false;
    return 0;
  }
  device_gone();  // end of file or EIO: the device is no longer there
  return 0;
}

size_t DeviceLine::write(const uint8_t* buf, size_t n) {
  if (fd_ < 0) return n;  // an unplugged port swallows what is sent, as a dead UART does
  const ssize_t w = ::write(fd_, buf, n);
  if (w >= 0) return size_t(w);
  if (errno == EAGAIN || errno == EINTR) return 0;
  device_gone();
  return n;
}

int64_t DeviceLine::next_deadline_us() { return gone_ ? reopen_at_us_ : -1; }

void DeviceLine::service(int64_t now_us) {
  if (!gone_ || now_us < reopen_at_us_) return;
  std::string ignored;
  if (open_device(ignored))
    notices_.push(path_ + " is back");
  else
    reopen_at_us_ = now_us + kReopenIntervalUs;
}

std::string DeviceLine::take_notice() { return notices_.take(); }

void DeviceLine::add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) {
  if (fd_ < 0) return;
  // Added even with no interest, so that an unplugged device wakes the host.
  short events = 0;
  if (want_read) events |= POLLIN;
  if (want_write) events |= POLLOUT;
  fds.push_back({fd_, events, 0});
}

void DeviceLine::after_poll(const pollfd* fds, size_t count) {
  if (fd_ < 0 || count == 0) return;
  const short revents = fds[0].revents;
  if (revents == 0) return;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    device_gone();
    return;
  }
  if (revents & POLLIN) readable_ = true;
}

void DeviceLine::emergency_cleanup() {
  if (fd_ >= 0) {
    tcflush(fd_, TCOFLUSH);  // do not wait on the way out for output to drain
    tcsetattr(fd_, TCSANOW, &original_);
    ioctl(fd_, TIOCNXCL);  // a bare system call, safe in a signal handler
    ::close(fd_);
    fd_ = -1;
  }
  lock_.emergency_release();
}

}  // namespace platform::posix
