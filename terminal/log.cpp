#include "terminal/log.h"

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/machine.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"

namespace terminal {

namespace {

constexpr int64_t kFlushDelayUs = 250'000;

struct LogState {
  std::string name;               // of the open log, for messages
  int64_t first_unwritten_us = -1;  // when the oldest byte not yet written out was logged
  std::string failure;            // a write failure not told yet
};
LogState g_log;

std::string write_error(int err) {
  return "Cannot write " + g_log.name + ": " + platform::file_error_text(err);
}

void fail(int err) {
  g_log.failure = write_error(err);
  std::fclose(comm_state.log_file);  // what it can still write out is lost with the error
  comm_state.log_file = nullptr;
  g_log.first_unwritten_us = -1;
}

}  // namespace

bool open_log(const char* name, std::string* error) {
  close_log();
  int err = 0;
  std::FILE* f = platform::open_regular_file(name, "ab", err);
  if (!f) {
    if (error) *error = std::string("Cannot open ") + name + ": " + platform::file_error_text(err);
    return false;
  }
  comm_state.log_file = f;
  g_log.name = name;
  g_log.first_unwritten_us = -1;
  return true;
}

void close_log() {
  if (!comm_state.log_file) return;
  if (std::fclose(comm_state.log_file) != 0)
    g_log.failure = write_error(errno);
  comm_state.log_file = nullptr;
  g_log.first_unwritten_us = -1;
}

void log_byte(int c) {
  std::FILE* f = comm_state.log_file;
  if (!f) return;
  if (std::fputc(c & 0xFF, f) == EOF) return fail(errno);
  if (g_log.first_unwritten_us < 0 && platform::g_pc)
    g_log.first_unwritten_us = platform::pc().now_us();
}

void log_bytes(const uint8_t* bytes, size_t n) {
  std::FILE* f = comm_state.log_file;
  if (!f || n == 0) return;
  if (std::fwrite(bytes, 1, n, f) != n) return fail(errno);
  if (g_log.first_unwritten_us < 0 && platform::g_pc)
    g_log.first_unwritten_us = platform::pc().now_us();
}

void flush_log_when_due() {
  if (!comm_state.log_file || g_log.first_unwritten_us < 0) return;
  platform::Machine& m = platform::pc();
  const int64_t due = g_log.first_unwritten_us + kFlushDelayUs;
  if (m.now_us() < due) {
    m.wake_by(due);
    return;
  }
  g_log.first_unwritten_us = -1;
  if (std::fflush(comm_state.log_file) != 0) {
    fail(errno);
    m.wake_by(m.now_us());  // not to sleep before the failure is told
  }
}

std::string take_log_failure() {
  std::string text = std::move(g_log.failure);
  g_log.failure.clear();
  return text;
}

void report_log_failure() {
  if (g_log.failure.empty()) return;
  const std::string text = take_log_failure();
  ui::show_error(text.c_str());
  show_status_line();
  place_terminal_cursor();
}

void reset_log_state() { g_log = LogState{}; }

}  // namespace terminal
