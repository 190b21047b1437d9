// The host: what the small PC runs on. The real one (posix/) is the terminal, the clock and
// the line descriptors under one poll(); the fake one (fake/) is scripted with virtual time.
// The machine (machine.h) drives it; nothing else calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line.h"
#include "platform/text_screen.h"

namespace platform {

struct CursorState {
  int column = 1, row = 1;  // screen position from 1
  bool hidden = false;
  bool insert_shape = false;  // tall cursor for insert mode, underline for overwrite
  bool operator==(const CursorState&) const = default;
};

// What the machine wants from a wait: per COM port (index 0 for COM1), whether it can take
// received bytes now and whether it has bytes to send.
struct WaitInterest {
  bool line_read[2] = {false, false};
  bool line_write[2] = {false, false};
};

class Host {
 public:
  virtual ~Host() = default;

  // Monotonic time in microseconds.
  virtual int64_t now_us() = 0;

  // Sleeps until keyboard input, line activity of interest, a line deadline, or `timeout_us`
  // (negative: no limit). May return early for no reason; callers re-check.
  virtual void wait(int64_t timeout_us, const WaitInterest& interest) = 0;

  // Raw bytes typed at the host terminal since the last call (already-decoded keys come
  // through `Keyboard` directly in tests). Never blocks.
  virtual size_t read_keyboard(uint8_t* buf, size_t cap) = 0;

  // The host terminal's size in cells (a fake host says 80 x 25 until a test resizes it).
  virtual void terminal_size(int& columns, int& rows) {
    columns = kPcColumns;
    rows = kPcRows;
  }
  // Counts the changes of the terminal's size (SIGWINCH): the machine compares it after each
  // wait, so a resize costs nothing per received byte.
  uint64_t size_changes() const { return size_changes_; }
  // The smallest terminal the screen is shown on; a smaller one shows a message saying so.
  virtual void set_minimum_size(int /*columns*/, int /*rows*/) {}

  virtual void present(const TextScreen& screen, const CursorState& cursor) = 0;
  // True when the display must be drawn again whatever changed (a resize, for one).
  virtual bool needs_present() { return false; }
  virtual void bell() = 0;

  // The line of COM port `port` (1 or 2), or null when it has none.
  virtual Line* line(int port) = 0;

  // The shell command of the script's `system`: `/bin/sh -c command` with its standard
  // streams on the null device, in a session (so a process group) of its own. While it runs,
  // wait() also returns when it ends. False when it could not be started.
  virtual bool start_command(const char* command) {
    (void)command;
    return false;
  }
  // True while the command started last runs; once it has ended it is reaped here.
  virtual bool command_running() { return false; }
  // Ends the running command, its whole process group, and reaps it (the program is ending).
  virtual void stop_command() {}

  // Set when the program must end now (SIGTERM, SIGHUP, the terminal gone): the machine's
  // next wait point then throws EndRequested (machine.h). Must be cheap: long computations
  // ask it now and then.
  virtual bool end_requested() { return false; }

 protected:
  uint64_t size_changes_ = 0;
};

}  // namespace platform
