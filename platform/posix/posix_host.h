// The real host: the terminal the program runs in (display.h presents, the keyboard is read
// here from the input descriptor), the monotonic clock, and one ppoll over the keyboard, the
// signal pipe (terminal_guard.h) and the descriptors of the COM lines it owns. Times are
// CLOCK_MONOTONIC microseconds.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/posix/display.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/shell_command.h"
#include "platform/posix/terminal_guard.h"
#include "platform/posix/terminal_keys.h"

namespace platform::posix {

class PosixHost : public Host {
 public:
  // `program_name` is what the too-small message calls the program ("varnoket").
  explicit PosixHost(std::string program_name, int in_fd = STDIN_FILENO,
                     int out_fd = STDOUT_FILENO);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // Takes the terminal: signal handlers, raw mode, the alternate screen. False, with a reason
  // for the user, when it cannot; the terminal is then left as it was.
  bool open(std::string& error);
  // Gives the terminal back and closes the lines, in the order the user sees fit: screen
  // first. Idempotent; the destructor calls it.
  void close();

  // Gives the host COM port `port` (1 or 2); replaces (and closes) the one it had. Lines must
  // be set before the machine is made: it attaches the UARTs to them once.
  void set_line(int port, std::unique_ptr<PosixLine> line);

  // Hands the terminal's own key strings (terminfo) to the key decoder, through whatever the
  // caller reaches it by, e.g. [&](auto s, int k) { machine.add_key_sequence(s, k); }.
  void register_keys(const std::function<void(std::string_view, int)>& add) const;

  // Host
  int64_t now_us() override;
  void wait(int64_t timeout_us, const WaitInterest& interest) override;
  size_t read_keyboard(uint8_t* buf, size_t cap) override;
  void terminal_size(int& columns, int& rows) override;
  void set_minimum_size(int columns, int rows) override { display_.set_minimum_size(columns, rows); }
  void present(const TextScreen& screen, const CursorState& cursor) override;
  bool needs_present() override { return display_.needs_redraw(); }
  void bell() override;
  Line* line(int port) override;
  bool start_command(const char* command) override { return command_.start(command); }
  bool command_running() override { return command_.running(); }
  void stop_command() override { command_.stop(); }
  bool end_requested() override;

  // The exit status for an end the host asked for: 128 + the end signal (SIGHUP's when the
  // terminal went away); 0 when none was asked for.
  int end_status() const;
  bool terminal_gone() const { return terminal_gone_; }
  // Whether a wait for room on a line polls for a moment before it sleeps (see wait()).
  bool brief_polling() const { return brief_poll_; }

 private:
  static constexpr size_t kKeyBuffer = 4096;
  static constexpr int64_t kBellIntervalUs = 250'000;  // a flood of bells rings four a second
  // How long a wait for room on a line that its reader drains at once polls before it sleeps,
  // and how soon a sleep for room must end for the next wait to poll so.
  static constexpr int64_t kBriefPollUs = 200;
  static constexpr int64_t kFastRoomUs = 1'000;

  // One poll of fds_ until `deadline_us` (negative: none); its ppoll result.
  int poll_until(int64_t deadline_us);
  bool room_came(const size_t first[2], const size_t count[2], const WaitInterest& interest) const;
  void read_terminal();

  Display display_;
  TerminalGuard guard_;
  int in_fd_, out_fd_;
  bool open_ = false;
  bool terminal_gone_ = false;
  std::unique_ptr<PosixLine> lines_[2];
  ShellCommand command_;  // the script's system command while it runs
  std::vector<KeySequence> key_sequences_;
  std::vector<pollfd> fds_;
  uint8_t keys_[kKeyBuffer];
  size_t keys_len_ = 0;
  int64_t last_bell_us_ = INT64_MIN / 2;
  bool brief_poll_ = false;  // the last sleep for room ended within kFastRoomUs
};

}  // namespace platform::posix
