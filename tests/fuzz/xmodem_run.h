// What the two XMODEM targets share: a fresh machine in an empty scratch directory, the line
// at 8 data bits and no parity opened through the real serial driver, the terminal window
// drawn under the engine's window; the window's message row as it stood when the engine last
// slept; and, at the end, every library back to its first state.
#pragma once

#include <string>

#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "tests/fuzz/fuzz_support.h"
#include "transfer/protocols.h"
#include "ui/menu.h"

namespace fuzz {

class XmodemRun {
  struct Scratch {
    Scratch() { enter_scratch(); }
  } scratch_;  // first: the machine starts in it

 public:
  Pc pc;
  std::string message;  // the window's message row, as it stood when the engine last slept

  XmodemRun() {
    ui::reset_ui_state();
    serial::reset_serial();
    terminal::reset_terminal();
    transfer::reset_transfer();
    serial::comm_params.word_length = 8;
    serial::comm_params.parity = 0;
    serial::tick_hook_install();
    serial::serial_open();
    terminal::open_terminal_window();
    before_ = platform::screen();
    pc.host.on_idle = [this] {
      message = platform::fake::row_text(platform::screen(), 12, 21, 51);
      return false;
    };
  }
  ~XmodemRun() {
    transfer::reset_transfer();
    terminal::reset_terminal();
    serial::reset_serial();
    ui::reset_ui_state();
  }
  XmodemRun(const XmodemRun&) = delete;
  XmodemRun& operator=(const XmodemRun&) = delete;

  // Once the engine has returned: the far side stops answering, and the engine must have left
  // the screen and the line's settings as it found them.
  void check_ended() {
    pc.line().on_sent = nullptr;
    pc.host.on_idle = nullptr;
    FUZZ_CHECK(same_screen(before_, platform::screen()), "the window left the screen changed");
    FUZZ_CHECK(serial::comm_params.timeout_seconds == 10 && serial::comm_params.xon_xoff == 1,
               "the run left the line's settings changed");
  }

 private:
  platform::TextScreen before_;
};

}  // namespace fuzz
