// A fresh terminal core on the fake platform for each test: every library below the top back
// to its load values, run in a scratch directory so configuration and log files start absent.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace terminal::testing {

// Isolates each test by giving it an empty working directory and resetting the core both before
// and after the body. The base constructor runs first, so a derived fixture's constructor can
// already open windows. Screen helpers read the global fake screen with columns and rows counted
// from 1, while file helpers resolve relative names in the scratch directory.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    old_cwd_ = std::filesystem::current_path();
    // The process id keeps parallel test processes apart, and the counter separates the tests
    // within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("varnoket-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    reset_core();
  }
  ~TerminalTest() override {
    reset_core();
    // Leaves the scratch directory before removing it, so the process never stands in a deleted
    // one.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  std::string row(int r, int left = 1, int right = 80) {
    return platform::fake::row_text(platform::screen(), r, left, right);
  }
  std::string picture(int l, int t, int r, int b) {
    return platform::fake::text_picture(platform::screen(), l, t, r, b);
  }
  // Takes the column first, unlike row() and its row-first order.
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
      // An int keeps the byte 0xff distinct from EOF.
      int c;
      while ((c = std::fgetc(f)) != EOF) out += char(c);
      std::fclose(f);
    }
    return out;
  }
  const std::filesystem::path& dir() const { return dir_; }

  platform::fake::FakePc pc;

 private:
  static void reset_core() {
    ui::reset_ui_state();
    serial::reset_serial();
    reset_terminal();
  }

  static inline int counter_ = 0;
  std::filesystem::path old_cwd_, dir_;
};

}  // namespace terminal::testing
