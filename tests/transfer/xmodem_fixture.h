// The engines' fixture: the terminal core on the fake platform with the port open at 8 data
// bits and the terminal window up, files in a scratch directory, and the progress window as it
// stood while the run's final message was up.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "serial/serial_port.h"
#include "terminal/terminal_window.h"
#include "tests/terminal/fixture.h"
#include "tests/transfer/xmodem_peer.h"
#include "transfer/file_target.h"
#include "transfer/protocols.h"
#include "transfer/xmodem.h"

namespace transfer::testing {

class EngineTest : public terminal::testing::TerminalTest {
 protected:
  EngineTest() {
    reset_transfer();
    serial::comm_params.word_length = 8;
    serial::comm_params.parity = 0;
    serial::tick_hook_install();
    serial::serial_open();
    terminal::open_terminal_window();
    // The last time the program sleeps in a run is the final message's three seconds.
    pc.host.on_idle = [this] {
      final_window = window();
      return false;
    };
  }
  ~EngineTest() override { reset_transfer(); }

  std::string window() { return picture(20, 10, 52, 14); }
  int64_t now() { return pc.host.now_us(); }

  // Sends `data` with xmodem_upload from a file that holds it.
  void upload(const std::string& data) {
    write_file("up", data);
    std::FILE* f = std::fopen("up", "rb");
    ASSERT_NE(f, nullptr);
    xmodem_upload(f);
    std::fclose(f);
  }
  // Runs xmodem_download onto the file "down"; returns what the file holds ("-" when there is
  // none).
  std::string download() {
    FileTarget target;
    if (!target.open("down")) return "(cannot create)";
    xmodem_download(target);
    return std::filesystem::exists("down") ? read_file("down") : "-";
  }
  // What a download that did not complete kept beside it.
  std::string kept() { return read_file(".down.part"); }

  std::string final_window;
};

}  // namespace transfer::testing
