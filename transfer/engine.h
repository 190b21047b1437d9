// What every engine's run shares: flow control off while it lasts (the data is binary both
// ways), the progress window, the refusal of a line without 8 data bits, and the end: the
// final message, the bell, the wait to read it, the screen and flow control given back. The
// pieces a run uses beside it are their own: the waits (engine_waits.h), the cancel
// (cancel.h), the window (progress_window.h) and the file a download writes (file_target.h).
// A protocol is then one file: its bytes as pure functions and tables, its conversation as an
// engine over these pieces (xmodem.h is the model).
//
// The engines are loops on the driver's wait points, not push machines fed bytes and the
// time, as the key decoder and the modem's command interpreter are. A transfer is one long
// conversation whose every step is "send this, then wait for that or for a time", with the
// file, the window and the keyboard in the middle of it; as a machine it would be a state for
// every wait, with the file's position, the tries and the window's rows carried from one to
// the next, and nothing of it would serve anyone else. What a push machine buys, tests that
// cost no time, the loops have too: every wait goes through the platform, whose fake clock
// jumps to the next event. So the byte logic (frames, checks, the verdicts and their answers)
// stays pure and in tables, and the conversation reads in the order the protocol tells it.
#pragma once

#include "transfer/progress_window.h"

namespace transfer {

class EngineRun {
 public:
  // Flow control off and the window up with `title`. Without 8 data bits the window says
  // "Must be 8 Data Bits" and refused() is true: the run ends at once, aborted.
  explicit EngineRun(const char* title);
  // Left without finish(), because the program is ending: the cancel goes out (a far end
  // must not go on sending or waiting for a run that is gone), then the screen and flow
  // control are given back.
  ~EngineRun();
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  bool refused() const { return refused_; }
  ProgressWindow& window() { return window_; }
  // The abort the far end honours (cancel.h), sent once.
  void cancel();
  // The final message on its row, the bell, three seconds to read it, the screen as it was,
  // flow control back. After an abort what the far end still sends is dropped meanwhile:
  // the rest of a block, a cancel, which would otherwise pour into the terminal window.
  void finish(const char* message, bool aborted = false);

 private:
  void give_back();

  ProgressWindow window_;
  int kept_xon_xoff_ = 1;
  bool refused_ = false;
  bool open_ = true;
  bool cancelled_ = false;
};

}  // namespace transfer
