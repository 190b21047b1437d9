#include "platform/posix/posix_host.h"

#include "platform/posix/monotonic_clock.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::posix {

PosixHost::PosixHost(std::string program_name, int in_fd, int out_fd)
    : display_(std::move(program_name)), in_fd_(in_fd), out_fd_(out_fd) {}

PosixHost::~PosixHost() { close(); }

bool PosixHost::open(std::string& error) {
  if (open_) return true;
  if (!isatty(in_fd_) || !isatty(out_fd_)) {
    error = "needs a terminal: standard input and output must both be one";
    return false;
  }
  // The handlers go in before ncurses starts, so that it installs none of its own.
  if (!guard_.install(out_fd_, error)) return false;
  if (!display_.open(in_fd_, out_fd_, error)) {
    guard_.uninstall();
    return false;
  }
  guard_.set_crash_reset(display_.reset_bytes());
  for (int i = 0; i < 2; ++i) TerminalGuard::set_line(i, lines_[i].get());
  key_sequences_ = terminfo_key_sequences();
  open_ = true;
  terminal_gone_ = false;
  keys_len_ = 0;
  return true;
}

void PosixHost::close() {
  command_.stop();
  display_.close();
  for (int i = 0; i < 2; ++i) {
    TerminalGuard::set_line(i, nullptr);
    lines_[i].reset();
  }
  guard_.uninstall();
  open_ = false;
}

void PosixHost::set_line(int port, std::unique_ptr<PosixLine> line) {
  if (port != 1 && port != 2) return;
  const int i = port - 1;
  TerminalGuard::set_line(i, nullptr);  // withdrawn before the old one goes
  lines_[i] = std::move(line);
  if (lines_[i]) lines_[i]->set_com_port(port);
  if (open_) TerminalGuard::set_line(i, lines_[i].get());
}

void PosixHost::register_keys(const std::function<void(std::string_view, int)>& add) const {
  for (const KeySequence& k : key_sequences_) add(k.bytes, k.key);
}

int64_t PosixHost::now_us() { return monotonic_us(); }

void PosixHost::wait(int64_t timeout_us, const WaitInterest& interest) {
  const int64_t now = now_us();
  int64_t deadline = timeout_us < 0 ? -1 : now + timeout_us;

  // Every descriptor polled is one whose event this call consumes: the keyboard only while
  // its buffer has room, a line only for what the machine can take or has to send.
  fds_.clear();
  const bool keyboard = open_ && !terminal_gone_ && keys_len_ < kKeyBuffer;
  fds_.push_back({keyboard ? in_fd_ : -1, POLLIN, 0});
  fds_.push_back({guard_.installed() ? guard_.wake_fd() : -1, POLLIN, 0});
  // A running shell command: its end wakes us (or, without a pidfd, we look now and then).
  fds_.push_back({command_.wake_fd(), POLLIN, 0});
  if (command_.active() && command_.wake_fd() < 0) {
    const int64_t d = now + ShellCommand::kPollIntervalUs;
    if (deadline < 0 || d < deadline) deadline = d;
  }
  size_t first[2] = {0, 0}, count[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    PosixLine* line = lines_[i].get();
    if (!line) continue;
    first[i] = fds_.size();
    line->add_poll_fds(fds_, interest.line_read[i], interest.line_write[i]);
    count[i] = fds_.size() - first[i];
    const int64_t d = line->next_deadline_us();
    if (d >= 0 && (deadline < 0 || d < deadline)) deadline = d;
  }

  // A reader that drains the line as fast as we fill it (a program on a pty, a socket on
  // this machine) has only what the kernel holds between us: some 18 KiB on a pty, a few
  // hundred microseconds of its work, about what a wake from sleep can take here (more on a
  // virtual machine); it then waits for us. So while sleeps for room keep ending that soon,
  // a wait for room first polls for a moment; a moment that brings nothing ends that until a
  // sleep for room ends soon again. A slow line (a serial port, a distant host) or a reader
  // that stopped costs one such moment. A wait that would not sleep is no evidence either way.
  const bool sending = interest.line_write[0] || interest.line_write[1];
  const bool sleeps = deadline < 0 || deadline > now;
  int ready = 0;
  if (sending && sleeps && brief_poll_) {
    // A deadline inside the moment cuts it short, and a short moment proves nothing.
    const int64_t moment_end = now + kBriefPollUs;
    const bool whole_moment = deadline < 0 || deadline >= moment_end;
    const int64_t until = whole_moment ? moment_end : deadline;
    do ready = poll_until(now);  // a deadline already past: a poll that does not sleep
    while (ready == 0 && now_us() < until);
    if (ready == 0 && whole_moment) brief_poll_ = false;
  }
  if (ready == 0) {
    const int64_t slept_from = now_us();
    ready = poll_until(deadline);
    if (sending && sleeps && !brief_poll_ && ready > 0 && now_us() - slept_from <= kFastRoomUs)
      brief_poll_ = room_came(first, count, interest);
  }
  if (ready < 0)
    for (pollfd& f : fds_) f.revents = 0;  // a signal: its byte is in the pipe for next time

  if (fds_[0].revents) read_terminal();
  if (fds_[1].revents) {
    const TerminalGuard::Wakes wakes = guard_.drain();
    if (wakes.stop && open_) {
      display_.suspend();
      raise(SIGSTOP);  // this process only; we carry on here once continued
      display_.resume();
    } else if (wakes.resumed) {
      display_.resume();
    } else if (wakes.resized) {
      display_.resize();
    }
    // Stopped, the terminal may have changed size as well.
    if (wakes.stop || wakes.resumed || wakes.resized) ++size_changes_;
  }
  for (int i = 0; i < 2; ++i)
    if (lines_[i]) lines_[i]->after_poll(fds_.data() + first[i], count[i]);

  const int64_t after = now_us();
  for (auto& line : lines_) {
    if (!line) continue;
    const int64_t d = line->next_deadline_us();
    if (d >= 0 && d <= after) line->service(after);
  }
}

int PosixHost::poll_until(int64_t deadline_us) {
  timespec ts;
  timespec* limit = nullptr;
  if (deadline_us >= 0) {
    const int64_t us = std::max<int64_t>(0, deadline_us - now_us());
    ts.tv_sec = time_t(us / 1'000'000);
    ts.tv_nsec = long(us % 1'000'000) * 1000;
    limit = &ts;
  }
  return ppoll(fds_.data(), fds_.size(), limit, nullptr);
}

bool PosixHost::room_came(const size_t first[2], const size_t count[2],
                          const WaitInterest& interest) const {
  for (int i = 0; i < 2; ++i) {
    if (!interest.line_write[i]) continue;
    for (size_t k = first[i]; k < first[i] + count[i]; ++k)
      if (fds_[k].revents & POLLOUT) return true;
  }
  return false;
}

void PosixHost::read_terminal() {
  // Only after poll said so: the terminal is in raw mode (VMIN 1, VTIME 0), so this read
  // returns what is there without blocking. The descriptor stays blocking because its open
  // file is shared with the shell that started us, which must not find it changed.
  const ssize_t n = ::read(in_fd_, keys_ + keys_len_, kKeyBuffer - keys_len_);
  if (n > 0) {
    keys_len_ += size_t(n);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    // End of input or EIO: the terminal is gone. It is not polled again (that would spin).
    terminal_gone_ = true;
  }
}

size_t PosixHost::read_keyboard(uint8_t* buf, size_t cap) {
  const size_t n = std::min(cap, keys_len_);
  if (n == 0) return 0;
  std::memcpy(buf, keys_, n);
  std::memmove(keys_, keys_ + n, keys_len_ - n);
  keys_len_ -= n;
  return n;
}

void PosixHost::terminal_size(int& columns, int& rows) {
  columns = display_.columns();
  rows = display_.rows();
}

void PosixHost::present(const TextScreen& screen, const CursorState& cursor) {
  if (!open_ || terminal_gone_) return;
  display_.present(screen, cursor);
}

void PosixHost::bell() {
  const int64_t now = now_us();
  if (now - last_bell_us_ < kBellIntervalUs) return;
  last_bell_us_ = now;
  if (open_ && !terminal_gone_) display_.beep();
}

Line* PosixHost::line(int port) {
  if (port != 1 && port != 2) return nullptr;
  return lines_[port - 1].get();
}

bool PosixHost::end_requested() { return terminal_gone_ || TerminalGuard::end_signal() != 0; }

int PosixHost::end_status() const {
  if (const int sig = TerminalGuard::end_signal()) return 128 + sig;
  if (terminal_gone_) return 128 + SIGHUP;
  return 0;
}

}  // namespace platform::posix
