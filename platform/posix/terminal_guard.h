// The process's signals and the host terminal's way back: the self-pipe that wakes the host's
// poll on SIGWINCH, SIGTSTP, SIGCONT and the end signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT),
// and the crash path that puts the terminal back (mode, screen, cursor) and cleans the lines
// up with async-signal-safe calls only before the signal does its work. Signals are per process, so one guard is
// installed at a time. The display (display.h) owns the orderly restore; this file owns what
// happens when there is none.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

class PosixLine;

class TerminalGuard {
 public:
  // Slots for the lines whose emergency_cleanup runs on a fatal signal (COM1, COM2).
  static constexpr int kLines = 2;

  TerminalGuard() = default;
  ~TerminalGuard() { uninstall(); }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Saves the terminal mode of `tty_fd` (when it is a terminal), makes the self-pipe and
  // installs the handlers. Must run before ncurses starts, so that ncurses leaves SIGWINCH,
  // SIGTERM, SIGINT and SIGTSTP to us. False, with a reason, when another guard is installed
  // or the pipe cannot be made.
  bool install(int tty_fd, std::string& error);
  // Puts the handlers back as they were, closes the pipe and forgets the lines. Idempotent.
  void uninstall();
  bool installed() const { return installed_; }

  // The bytes that undo what the display did to the terminal (leave the alternate screen,
  // show the cursor, reset colours and cursor shape), written on a crash. Copied into
  // static storage; longer strings are cut.
  void set_crash_reset(std::string_view bytes);
  // Registers (or with null, withdraws) the line of slot `index` for the fatal-signal path.
  // Withdraw a line before destroying it.
  static void set_line(int index, PosixLine* line);
  // Runs every registered line's emergency_cleanup (async-signal-safe).
  static void cleanup_lines();
  // Writes the crash reset bytes and puts back the saved terminal mode (async-signal-safe).
  static void restore_terminal();

  // Read end of the self-pipe: readable when a signal came in.
  int wake_fd() const;
  // What the signals since the last call ask of the host.
  struct Wakes {
    bool resized = false;  // SIGWINCH
    bool stop = false;     // SIGTSTP: give the terminal back, then stop
    bool resumed = false;  // SIGCONT: the terminal may show anything now
  };
  // Empties the pipe.
  Wakes drain();
  // The end signal received (SIGTERM, SIGHUP, SIGINT, SIGQUIT), 0 while there is none. Readable
  // without draining, so a program busy in non-blocking tests still sees it.
  static int end_signal();

 private:
  bool installed_ = false;
};

}  // namespace platform::posix
