// What the two XMODEM targets share: the protocol's bytes and block checks, written here apart
// from the engines'; and a run: a fresh machine in an empty scratch directory, the line at 8
// data bits and no parity opened through the real serial driver, the terminal window drawn
// under the engine's window, the window's message row as it stood when the engine last slept,
// and, at the end, every library back to its first state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "tests/fuzz/fuzz_support.h"
#include "transfer/protocols.h"
#include "ui/menu.h"

namespace fuzz {

inline constexpr uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

// CRC-16 with polynomial 1021h from 0, most significant bit first.
inline uint16_t crc16(const uint8_t* d, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(d[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The checksum: the bytes' sum, modulo 256.
inline uint8_t sum(const uint8_t* d, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += d[i];
  return uint8_t(s);
}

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
