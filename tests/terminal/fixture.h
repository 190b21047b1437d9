// A fresh varnoket on the fake platform for each test: every module's state back to its load
// values, run in a scratch directory so configuration and log files start absent.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "terminal/varnoket.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace terminal::testing {

class VarnoketTest : public ::testing::Test {
 protected:
  VarnoketTest() {
    old_cwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("varnoket-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    ui::reset_ui_state();
    serial::reset_serial_state();
    serial::comm_params = {};
    comm_state = {};
    reset_terminal_window_state();
    reset_varnoket_state();
  }
  ~VarnoketTest() override {
    if (comm_state.log_file) std::fclose(comm_state.log_file);
    comm_state = {};
    reset_terminal_window_state();
    ui::reset_ui_state();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  // Runs the terminal loop until the program ends or waits for input the test never gives.
  void run_loop() {
    try {
      terminal_loop();
    } catch (const platform::fake::Starved&) {
    }
  }
  void run_keys(std::initializer_list<int> k) {
    pc.host.type(k);
    run_loop();
  }

  std::string row(int r, int left = 1, int right = 80) {
    return platform::fake::row_text(platform::screen(), r, left, right);
  }
  std::string picture(int l, int t, int r, int b) {
    return platform::fake::text_picture(platform::screen(), l, t, r, b);
  }
  uint8_t attr(int column, int r) { return platform::screen().at(column, r).attr; }
  platform::fake::FakeLine& line() { return pc.line(1); }
  void write_file(const char* name, const std::string& text) {
    std::FILE* f = std::fopen(name, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string read_file(const char* name) {
    std::string out;
    if (std::FILE* f = std::fopen(name, "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out += char(c);
      std::fclose(f);
    }
    return out;
  }

  platform::fake::FakePc pc;

 private:
  static inline int counter_ = 0;
  std::filesystem::path old_cwd_, dir_;
};

}  // namespace terminal::testing
