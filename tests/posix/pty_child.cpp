/*
 * Forks a body of test code onto a pseudo-terminal and lets the parent read, type at, resize or
 * drop the far side. What the child draws comes in through read_some, which appends it to the
 * shared output string that the waiting methods test or drain. A pid or master of -1 marks a child
 * already reaped or a master already closed, and the destructor and read_some check for it.
 * run_program is a body for such a child, and the text functions turn raw output into something a
 * test can compare.
 */
#include "tests/posix/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/posix/posix_host.h"
#include "platform/posix/monotonic_clock.h"

namespace posix_test {

namespace {

int64_t now_ms() { return platform::posix::monotonic_us() / 1000; }

// A COM line with no descriptors whose emergency cleanup removes a file, so a test can see
// that the fatal-signal path ran it.
class MarkerLine : public platform::posix::PosixLine {
 public:
  explicit MarkerLine(std::string path) : path_(std::move(path)) {}
  // As the real lines do, on an orderly close and on the emergency path alike.
  ~MarkerLine() override { unlink(path_.c_str()); }
  std::string name() const override { return "marker"; }
  void configure(const platform::LineFormat&) override {}
  void set_control(bool, bool) override {}
  bool carrier() override { return false; }
  size_t read(uint8_t*, size_t) override { return 0; }
  size_t write(const uint8_t*, size_t n) override { return n; }
  void add_poll_fds(std::vector<pollfd>&, bool, bool) override {}
  void after_poll(const pollfd*, size_t) override {}
  // Can run inside a signal handler: unlink is async-signal-safe and c_str allocates nothing. If
  // the destructor runs as well, its unlink merely finds no file.
  void emergency_cleanup() override { unlink(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace

PtyChild::PtyChild(const PtyOptions& options, const std::function<int()>& body) {
  winsize ws{};
  ws.ws_col = (unsigned short)options.columns;
  ws.ws_row = (unsigned short)options.rows;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
  tcgetattr(slave, &initial);
  // fork copies unflushed stdio buffers, and a flush in the child would write the same text again.
  fflush(stdout);
  fflush(stderr);
  pid = fork();
  if (pid == 0) {
    ::close(master);
    if (options.controlling) {
      // TIOCSCTTY works only for a session leader that has no controlling terminal yet, so setsid
      // comes first.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
    }
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    // If openpty handed out descriptor 0 or 1, closing it here would close the child's own stdin
    // or stdout.
    if (slave > STDOUT_FILENO) ::close(slave);
    setenv("TERM", options.term.c_str(), 1);
    // Curses lets these two variables override the window size, which would hide the one set on
    // the pty.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // _exit skips the exit handlers and static destructors copied from the test process.
    _exit(body());
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyChild::~PtyChild() {
  // With pid at -1, kill would signal every process it may reach, so a reaped or never started
  // child is skipped.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

// False covers a timeout, an error and a closed master alike; callers that need to tell them apart
// keep their own deadline.
bool PtyChild::read_some(int timeout_ms) {
  if (master < 0) return false;
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[8192];
  const ssize_t n = ::read(master, buf, sizeof buf);
  if (n <= 0) return false;
  output.append(buf, size_t(n));
  return true;
}

bool PtyChild::read_until(const std::function<bool(const std::string&)>& done, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  // The condition is tested before the clock, so output already collected passes even with a
  // timeout of 0.
  while (!done(output)) {
    const int64_t left = end - now_ms();
    if (left <= 0) return false;
    read_some(int(std::min<int64_t>(left, 50)));
  }
  return true;
}

bool PtyChild::read_until_contains(std::string_view text, int timeout_ms) {
  return read_until([&](const std::string& s) { return s.find(text) != std::string::npos; },
                    timeout_ms);
}

void PtyChild::settle(int quiet_ms) {
  while (read_some(quiet_ms)) {
  }
}

void PtyChild::type(std::string_view bytes) {
  if (master >= 0) (void)!::write(master, bytes.data(), bytes.size());
}

void PtyChild::resize(int columns, int rows) {
  winsize ws{};
  ws.ws_col = (unsigned short)columns;
  ws.ws_row = (unsigned short)rows;
  ioctl(master, TIOCSWINSZ, &ws);
}

void PtyChild::hang_up() {
  ::close(master);
  // The number may be reused by a later open, so nothing may read, write or close it again.
  master = -1;
}

// Keeps reading while it waits, since a child blocked on a full terminal buffer could never exit.
// Once reaped, the pid is dropped and a last settle picks up the final output.
bool PtyChild::wait_exit(int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) {
      pid = -1;
      settle(20);
      return true;
    }
    // After hang_up read_some returns at once, and the sleep keeps this loop from spinning.
    if (!read_some(10)) usleep(2000);
  }
  return false;
}

bool PtyChild::wait_stopped(int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status)) {
      settle(20);
      return true;
    }
    if (!read_some(10)) usleep(2000);
  }
  return false;
}

termios PtyChild::mode() const {
  termios t{};
  tcgetattr(slave, &t);
  return t;
}

int run_program(const std::function<void(platform::Machine&)>& draw,
                const std::string& marker_path) {
  platform::posix::PosixHost host("varnoket");
  std::string error;
  if (!host.open(error)) {
    fprintf(stderr, "run_program: %s\n", error.c_str());
    return 90;
  }
  if (!marker_path.empty()) host.set_line(1, std::make_unique<MarkerLine>(marker_path));
  platform::Machine m(host);
  platform::set_pc(&m);
  draw(m);
  // An end signal leaves the wait as EndRequested; the end is then the orderly one.
  for (;;) try {
    switch (m.read_key_byte()) {
      case 'q':
        host.close();
        return 0;
      case 'i':
        // Start and end scan lines: 0 to 7 covers the cell as a block, 6 to 7 only its bottom.
        m.console().bios_set_cursor_shape(0, 7);
        break;
      case 'o':
        m.console().bios_set_cursor_shape(6, 7);
        break;
      case 'h':
        // Rows count from 0 here, so 25 lies just below a 25-row screen.
        m.console().bios_set_cursor(0, 25);
        break;
      case 'b':
        for (int i = 0; i < 20; ++i) host.bell();
        break;
      case 'x': {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        break;
      }
    }
  } catch (const platform::EndRequested&) {
    m.present();
    // Read before close, which clears the end request.
    const int status = host.end_status();
    host.close();
    return status;
  }
}

void put_text(platform::Machine& m, int column, int row, std::string_view text, uint8_t attr) {
  for (unsigned char c : text) m.screen().put(column++, row, platform::Cell{c, attr});
}

bool decode_utf8(std::string_view bytes, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = (unsigned char)bytes[i];
    // The lead byte's high bits give the length; a stray continuation byte gives 0 and is refused.
    // For C3 A9 the length is 2, and 3 shifted by 6 plus 0x29 makes U+00E9.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + size_t(len) > bytes.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
      const unsigned char n = (unsigned char)bytes[i + size_t(k)];
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the two-byte minimum of 0x80.
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out += c;
    i += size_t(len);
  }
  return true;
}

std::string strip_escapes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c == 0x1B && i + 1 < s.size()) {
      const char kind = s[++i];
      if (kind == '[') {  // CSI: parameters and intermediates up to a final byte
        while (i + 1 < s.size() && !(s[i + 1] >= 0x40 && s[i + 1] <= 0x7E)) ++i;
        ++i;
      } else if (kind == ']') {  // OSC: up to BEL or Esc backslash
        while (i + 1 < s.size() && s[i + 1] != 0x07 && s[i + 1] != 0x1B) ++i;
        ++i;
        // Steps onto the backslash, which the loop's own increment then passes.
        if (i < s.size() && s[i] == 0x1B) ++i;
      } else if (kind == '(' || kind == ')' || kind == '#') {
        ++i;  // charset designation and the like: one more byte
      }
      out += ' ';  // an escape often moves the cursor: keep words apart
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
      continue;
    }
    out += char(c);
  }
  return out;
}

bool words_in_order(std::string_view haystack, std::string_view text) {
  std::istringstream words{std::string(text)};
  std::string word;
  // Each search starts behind the previous match, so "a a" is not found in "ab". Words match
  // inside longer ones, and an empty text holds.
  size_t pos = 0;
  while (words >> word) {
    pos = haystack.find(word, pos);
    if (pos == std::string_view::npos) return false;
    pos += word.size();
  }
  return true;
}

}  // namespace posix_test
