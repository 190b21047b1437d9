#include "platform/posix/pty_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/device_line.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/uucp_lock.h"

namespace platform::posix {

namespace {

constexpr int64_t kFarEndCheckUs = 150'000;  // how often a closed far end is looked for

bool far_end_hung_up(int master) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// The process that holds the master of pty /dev/pts/`index` open (as its far end's line),
// from /proc: the descriptor of /dev/ptmx whose fdinfo names that tty index. -1 when none
// can be seen (it may be another user's).
pid_t pty_master_holder(long index) {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  const std::string want = "tty-index:\t" + std::to_string(index) + "\n";
  pid_t found = -1;
  while (dirent* p = readdir(proc)) {
    char* end;
    const long pid = std::strtol(p->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string base = std::string("/proc/") + p->d_name;
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[64];
      const std::string fd = base + "/fd/" + f->d_name;
      const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::strcmp(target, "/dev/ptmx") != 0 && std::strcmp(target, "/dev/pts/ptmx") != 0)
        continue;
      const int info = ::open((base + "/fdinfo/" + f->d_name).c_str(), O_RDONLY | O_CLOEXEC);
      if (info < 0) continue;
      char text[512];
      const ssize_t got = ::read(info, text, sizeof text - 1);
      ::close(info);
      if (got > 0 && std::string_view(text, size_t(got)).find(want) != std::string_view::npos) {
        found = pid_t(pid);
        break;
      }
    }
    closedir(fds);
    if (found > 0) break;
  }
  closedir(proc);
  return found;
}

// Points `link` at `target`, replacing what is there only if it is a dangling symlink, or a
// symlink to a /dev/pts device whose master no process can be seen to hold (one that some
// process does hold is that process's line: another varnoket's, a socat's). Empty on
// success, else the reason.
std::string make_link(const std::string& link, const std::string& target) {
  struct stat st;
  if (lstat(link.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot create " + link + ": " + std::strerror(errno);
    if (symlink(target.c_str(), link.c_str()) != 0)
      return "cannot create " + link + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISLNK(st.st_mode)) return link + " exists and is not a symlink";
  char old[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), old, sizeof old - 1);
  const std::string old_target(old, n > 0 ? size_t(n) : 0);
  struct stat target_st;
  const bool dangling = stat(link.c_str(), &target_st) != 0;
  if (!dangling && old_target.rfind("/dev/pts/", 0) != 0)
    return link + " exists and points to " + old_target + ", not to a pty";
  if (!dangling) {
    char* end;
    const long index = std::strtol(old_target.c_str() + 9, &end, 10);
    if (end != old_target.c_str() + 9 && *end == '\0') {
      if (const pid_t holder = pty_master_holder(index); holder > 0)
        return link + " is in use: it leads to " + old_target + ", the line of " +
               describe_process(holder);
    }
  }
  // Replace it in one step, so the name never points nowhere for a far end looking at it.
  const std::string tmp = link + ".new." + std::to_string(getpid());
  ::unlink(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0)
    return "cannot create " + link + ": " + std::strerror(errno);
  if (rename(tmp.c_str(), link.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return "cannot replace " + link + ": " + std::strerror(err);
  }
  return {};
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::open(const std::string& link_path, std::string& error) {
  const std::string name = "pty:" + link_path;
  if (link_path.empty()) {
    error = "pty: no path given (pty:PATH)";
    return nullptr;
  }
  std::unique_ptr<PtyLine> line(new PtyLine);
  line->link_ = link_path;
  line->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char slave[128];
  if (line->master_ < 0 || grantpt(line->master_) != 0 || unlockpt(line->master_) != 0 ||
      ptsname_r(line->master_, slave, sizeof slave) != 0) {
    error = name + ": cannot create a pseudo-terminal: " + std::strerror(errno);
    return nullptr;
  }
  line->slave_ = slave;

  // Open the far end once to make it raw. Closing it again also puts the master in the
  // hung-up state it is in whenever no process has the far end open, which is what the
  // carrier watches (a fresh master does not report it until the far end was once open).
  const int s = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    error = name + ": cannot open " + slave + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t;
  if (tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);  // binary passes; no echo, no signals, no XON/XOFF of the kernel's
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(s, TCSANOW, &t);
  }
  ::close(s);

  const std::string why = make_link(link_path, slave);
  if (!why.empty()) {
    error = name + ": " + why;
    return nullptr;
  }
  line->link_made_ = true;
  // The far end opening is an event (inotify on the device), so a closed far end costs no
  // wake-ups; without inotify it is looked for on a short timer.
  line->inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (line->inotify_ >= 0 && inotify_add_watch(line->inotify_, slave, IN_OPEN) < 0) {
    ::close(line->inotify_);
    line->inotify_ = -1;
  }
  line->far_open_ = !far_end_hung_up(line->master_);
  line->check_at_us_ = monotonic_us() + kFarEndCheckUs;
  return line;
}

PtyLine::~PtyLine() {
  remove_link();
  // Closing the master hangs the far end up, and the kernel then drops what the far end has
  // not read yet: the last characters sent would be lost. So give a far end that is there
  // a moment to read them (it is reading if it is alive, though on a loaded machine it may
  // not be scheduled for a while; a stuck one costs a second at the end).
  if (master_ >= 0 && far_open_) {
    const int s = ::open(slave_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s >= 0) {
      const int64_t give_up = monotonic_us() + 1'000'000;
      // What was written last may not have reached the far end's input yet (the kernel moves
      // it there later, and later still on a loaded machine); a poll of the far end moves it
      // at once, so the count that follows is all that is still unread.
      const auto unread = [s] {
        pollfd p{s, POLLIN, 0};
        (void)::poll(&p, 1, 0);
        int n = 0;
        return ioctl(s, FIONREAD, &n) == 0 ? n : 0;
      };
      while (unread() > 0 && monotonic_us() < give_up) {
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
      }
      ::close(s);
    }
  }
  if (master_ >= 0) ::close(master_);
  if (inotify_ >= 0) ::close(inotify_);
}

void PtyLine::remove_link() {
  if (!link_made_) return;
  // Only while it still points at our pty: another instance may have taken the name over.
  char target[PATH_MAX];
  const ssize_t n = readlink(link_.c_str(), target, sizeof target);
  if (n == ssize_t(slave_.size()) && std::memcmp(target, slave_.data(), size_t(n)) == 0)
    ::unlink(link_.c_str());
  link_made_ = false;
}

void PtyLine::emergency_cleanup() {
  remove_link();  // readlink, memcmp and unlink only
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  far_open_ = false;
}

void PtyLine::configure(const LineFormat& format) {
  if (master_ < 0) return;
  // Termios requests on the master act on the far end's settings, where stty reads them.
  termios t;
  if (tcgetattr(master_, &t) != 0) return;
  set_line_format(master_, t, format);
}

void PtyLine::far_end_closed(int64_t now_us) {
  far_open_ = false;
  check_at_us_ = now_us + kFarEndCheckUs;
}

void PtyLine::set_window_size(int columns, int rows) {
  if (master_ < 0 || columns <= 0 || rows <= 0) return;
  winsize ws{};
  ws.ws_col = uint16_t(columns);
  ws.ws_row = uint16_t(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

size_t PtyLine::read(uint8_t* buf, size_t cap) {
  // Bytes the far end wrote before it closed are still delivered.
  if (master_ < 0 || !readable_ || cap == 0) return 0;
  const ssize_t n = ::read(master_, buf, cap);
  if (n > 0) return size_t(n);  // read again until a read finds nothing, as a device is
  readable_ = false;
  // EIO: the far end is closed and nothing is left of what it sent.
  if (n == 0 || (errno != EAGAIN && errno != EINTR))
    if (far_open_) far_end_closed(monotonic_us());
  return 0;
}

size_t PtyLine::write(const uint8_t* buf, size_t n) {
  // With nobody at the far end the kernel still queues what fits in its buffer, so a program
  // that opens the far end just after us (a test peer) sees the modem strings; what does not
  // fit is dropped rather than holding the transmitter up.
  if (master_ < 0) return n;
  const ssize_t w = ::write(master_, buf, n);
  if (w >= 0) return size_t(w);
  if (!far_open_) return n;
  if (errno == EAGAIN || errno == EINTR) return 0;
  far_end_closed(monotonic_us());
  return n;
}

int64_t PtyLine::next_deadline_us() {
  return master_ >= 0 && !far_open_ && inotify_ < 0 ? check_at_us_ : -1;
}

void PtyLine::service(int64_t now_us) {
  if (master_ < 0 || far_open_ || now_us < check_at_us_) return;
  if (far_end_hung_up(master_))
    check_at_us_ = now_us + kFarEndCheckUs;
  else
    far_open_ = true;
}

void PtyLine::add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) {
  // While the far end is closed the master reports POLLHUP at every poll: leave it out and
  // watch for the far end being opened instead (or look again on the timer, in service).
  polled_inotify_ = false;
  if (master_ < 0) return;
  if (!far_open_) {
    if (inotify_ >= 0) {
      fds.push_back({inotify_, POLLIN, 0});
      polled_inotify_ = true;
    }
    return;
  }
  short events = 0;
  if (want_read) events |= POLLIN;
  if (want_write) events |= POLLOUT;
  fds.push_back({master_, events, 0});  // even with no interest: the far end closing wakes us
}

void PtyLine::after_poll(const pollfd* fds, size_t count) {
  if (master_ < 0 || count == 0) return;
  const short revents = fds[0].revents;
  if (polled_inotify_) {
    if (revents & POLLIN) {
      char events[4096];
      while (::read(inotify_, events, sizeof events) > 0) {
      }
      // Opened, and perhaps already closed again: the master's hang-up state says which.
      far_open_ = !far_end_hung_up(master_);
    }
    return;
  }
  if (revents & POLLIN) readable_ = true;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // What the far end sent before it closed may still wait (POLLIN is not reported when
    // it was not asked for): reads take it until EIO says there is no more.
    readable_ = true;
    far_end_closed(monotonic_us());
  }
}

}  // namespace platform::posix
