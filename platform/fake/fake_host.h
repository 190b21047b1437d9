// The fake host for tests: virtual time, scripted keys, fake lines, and a record of what the
// program presented and rang. Time moves only when the program waits: when nothing scripted
// is due before the wait's deadline, the clock jumps to it, so a 60-second time-out is free.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/fake_line.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace platform::fake {

// Thrown when the program waits with no limit and the script has nothing left to give: the
// test would otherwise hang.
struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waits for input the test never gives") {}
};

class FakeHost : public Host {
 public:
  FakeHost();

  int64_t now_us() override { return now_ += us_per_clock_read; }
  void wait(int64_t timeout_us, const WaitInterest& interest) override;
  size_t read_keyboard(uint8_t* buf, size_t cap) override;
  void present(const TextScreen& screen, const CursorState& cursor) override;
  void bell() override { ++bells; }
  Line* line(int port) override { return port == 1 ? lines[0].get() : port == 2 ? lines[1].get() : nullptr; }
  bool start_command(const char* command) override;
  bool command_running() override;
  void stop_command() override;
  bool end_requested() override { return end_flag; }
  void terminal_size(int& columns, int& rows) override {
    columns = terminal_columns;
    rows = terminal_rows;
  }
  void set_minimum_size(int columns, int rows) override {
    minimum_columns = columns;
    minimum_rows = rows;
  }

  // The terminal takes a new size, as a SIGWINCH tells it: the machine follows at its next
  // wait point.
  void resize_terminal(int columns, int rows) {
    terminal_columns = columns;
    terminal_rows = rows;
    ++size_changes_;
  }

  // Keys the user types, one each time the program would otherwise sleep with the keyboard
  // buffer empty (key codes as keys.h gives them).
  void type(std::initializer_list<int> codes) { keys.insert(keys.end(), codes); }
  void type_text(const std::string& text) { for (unsigned char c : text) keys.push_back(c); }
  // Raw terminal bytes (through the decoder), given at the next wait.
  void type_bytes(const std::string& bytes) { raw.insert(raw.end(), bytes.begin(), bytes.end()); }
  // A key typed at a virtual time.
  void type_at(int64_t time_us, int code) { timed_keys.emplace(time_us, code); }
  // Called when the program would sleep with nothing scripted; return true if it gave the
  // program something (bytes on a line, a key).
  std::function<bool()> on_idle;
  // Called on every wait, polls included, before anything else (a resize in the middle of a
  // burst, say).
  std::function<void()> on_wait;

  void advance(int64_t us) { now_ += us; }
  // Time that passes each time the program reads the clock: stands for the computing done
  // between two reads, so that timed keys and bytes come due while a program computes.
  int64_t us_per_clock_read = 0;

  // Shell commands the program ran, in order. Each runs `on_command` (the test's stand-in
  // for what it does) when it starts, then takes `command_duration_us` of virtual time.
  std::vector<std::string> commands;
  std::function<void(const std::string&)> on_command;
  int64_t command_duration_us = 0;
  bool commands_fail = false;  // start_command refuses
  int commands_stopped = 0;

  std::unique_ptr<FakeLine> lines[2];
  std::deque<int> keys;
  std::deque<uint8_t> raw;
  std::multimap<int64_t, int> timed_keys;
  int presents = 0;
  CursorState last_cursor;
  long bells = 0;
  int terminal_columns = kPcColumns, terminal_rows = kPcRows;
  int minimum_columns = kMinColumns, minimum_rows = kMinRows;
  bool end_flag = false;  // an end signal: the next wait point throws EndRequested
  int64_t max_time_us = int64_t(3600) * 1'000'000;  // a runaway test ends at an hour of virtual time

 private:
  bool something_due(const WaitInterest& interest);
  int64_t now_ = 1'000'000;
  int64_t command_end_us_ = -1;  // while a command runs
};

// A fresh machine over a fresh fake host, installed as pc() for the test's lifetime.
struct FakePc {
  FakePc() : machine(host) { set_pc(&machine); }
  ~FakePc() { set_pc(nullptr); }
  FakeLine& line(int port = 1) { return *host.lines[port - 1]; }
  FakeHost host;
  Machine machine;
};

}  // namespace platform::fake
