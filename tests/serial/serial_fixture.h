// The serial tests' common fixture: a fresh fake PC with the driver's and the line state's
// load values, and small verbs for "deliver what arrived", "read everything held" and time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_host.h"
#include "serial/modem.h"
#include "serial/serial_port.h"

namespace serial_test {

constexpr int64_t kSecond = 1'000'000;

struct SerialFixture : ::testing::Test {
  SerialFixture() {
    serial::reset_serial();
  }

  // Hooks the tick and programs the port, as start-up does (without the modem strings).
  void open() {
    serial::tick_hook_install();
    serial::serial_open();
  }
  // Lets the machine deliver what the line has, a few times over (512 bytes each).
  void deliver(int times = 1) {
    for (int i = 0; i < times; ++i) pc.machine.wait_ticks(0);
  }
  // Everything already in the ring, read with receive_char, as bytes.
  std::string read_held() {
    std::string out;
    while (serial::serial_state.rx_write != serial::serial_state.rx_read)
      out += char(serial::receive_char());
    return out;
  }
  int64_t now() { return pc.host.now_us(); }
  platform::fake::FakeLine& line(int port = 1) { return pc.line(port); }

  platform::fake::FakePc pc;
};

}  // namespace serial_test
