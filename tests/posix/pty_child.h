// Test harness for the real host: a child process on a pseudo-terminal whose master side the
// test plays as the host terminal (reads what was drawn, types, resizes, hangs up), and the
// small program the child runs (a machine over a PosixHost, driven by keys). Helpers read the
// terminal output as text: strict UTF-8 decoding and escape sequences stripped.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace posix_test {

struct PtyOptions {
  std::string term = "xterm-256color";
  int columns = 80, rows = 25;
  // The pty is the child's controlling terminal (it gets SIGHUP and SIGWINCH from it).
  bool controlling = true;
};

class PtyChild {
 public:
  // Forks; the child runs `body` with the pty as its stdin and stdout and exits with what it
  // returns. The parent keeps the slave open too, so its mode can be read after the child.
  PtyChild(const PtyOptions& options, const std::function<int()>& body);
  ~PtyChild();

  // Reads the terminal output until `done(output)` holds; false after `timeout_ms`.
  bool read_until(const std::function<bool(const std::string&)>& done, int timeout_ms = 3000);
  bool read_until_contains(std::string_view text, int timeout_ms = 3000);
  // Reads whatever comes until the output has been quiet for `quiet_ms`.
  void settle(int quiet_ms = 60);
  void type(std::string_view bytes);
  // Sets the window size on the master; the kernel sends SIGWINCH to the child.
  void resize(int columns, int rows);
  void hang_up();  // closes the master: the terminal goes away
  // Waits for the child to end, draining its output meanwhile; false after `timeout_ms`.
  bool wait_exit(int timeout_ms = 3000);
  // Waits for the child to stop (job control), draining its output meanwhile.
  bool wait_stopped(int timeout_ms = 3000);
  termios mode() const;  // the terminal's mode now (as the child left it, once it ended)

  pid_t pid = -1;
  int master = -1, slave = -1;
  termios initial{};  // the mode before the child started
  std::string output;
  int status = 0;
  rusage usage{};

 private:
  bool read_some(int timeout_ms);
};

// The program a child runs: a machine over a PosixHost on stdin and stdout with a line on
// COM1 whose emergency cleanup removes `marker_path` (when given). `draw` fills the screen;
// then keys drive it: q close and exit 0, i / o insert / overwrite cursor, h hide it,
// b twenty bells, x a real segmentation fault.
int run_program(const std::function<void(platform::Machine&)>& draw,
                const std::string& marker_path = {});

// Writes text at screen position (column, row) in attribute `attr`.
void put_text(platform::Machine& m, int column, int row, std::string_view text, uint8_t attr);

// Decodes UTF-8 strictly: false on any malformed, overlong or truncated sequence.
bool decode_utf8(std::string_view bytes, std::u32string& out);
// The output with escape sequences (CSI, OSC, two-byte Esc forms) and controls removed.
std::string strip_escapes(std::string_view bytes);
// Whether every blank-separated word of `text` occurs in `haystack`, in order.
bool words_in_order(std::string_view haystack, std::string_view text);

}  // namespace posix_test
