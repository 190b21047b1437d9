/*
 * Appends bytes to comm_state.log_file through stdio's buffer and keeps the rest of the log's
 * state in g_log. The first byte after a write-out records its time in first_unwritten_us, and
 * flush_log_when_due measures the delay from it. An error in writing or flushing goes through
 * fail, which closes the file and leaves a message in g_log.failure, to be taken once by
 * report_log_failure or take_log_failure. A null log_file means logging is off, and the logging
 * calls then do nothing.
 */
#include "terminal/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/machine.h"
#include "terminal/comm_state.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"

namespace terminal {

namespace {

constexpr int64_t kFlushDelayUs = 250'000;

int64_t system_clock_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

struct LogState {
  std::string name;               // of the open log, for messages
  int64_t first_unwritten_us = -1;  // when the oldest byte not yet written out was logged
  std::string failure;            // a write failure not told yet
  std::string file_name = kLogFile;
  bool stamps = false;
  bool line_start = true;  // the next byte begins a line
  int64_t (*clock)() = system_clock_us;
  // The date and time of the second last stamped, so a stamp a line costs no time zone
  // look-up.
  int64_t stamp_second = INT64_MIN;
  char stamp_prefix[32] = "";
};
LogState g_log;

void format_stamp(int64_t unix_us, char* out, size_t size) {
  int64_t second = unix_us / 1'000'000;
  int64_t micro = unix_us % 1'000'000;
  // Division rounds toward zero, so a time before 1970 is moved to the second below: -1 becomes
  // second -1 and micro 999,999, not second 0 and micro -1.
  if (micro < 0) {
    micro += 1'000'000;
    --second;
  }
  if (second != g_log.stamp_second) {
    const std::time_t t = std::time_t(second);
    std::tm local{};
    if (!localtime_r(&t, &local) ||
        std::strftime(g_log.stamp_prefix, sizeof g_log.stamp_prefix, "%Y-%m-%d %H:%M:%S",
                      &local) == 0)
      std::snprintf(g_log.stamp_prefix, sizeof g_log.stamp_prefix, "%s", "0000-00-00 00:00:00");
    g_log.stamp_second = second;
  }
  std::snprintf(out, size, "%s.%03d ", g_log.stamp_prefix, int(micro / 1000));
}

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
  // The old log is closed while g_log.name still names it, so a failure in closing it is told
  // under the right name. If the new file then fails to open, no log is open.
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
  g_log.line_start = true;
  return true;
}

void close_log() {
  if (!comm_state.log_file) return;
  // fclose writes out what is still buffered, so an error in the last bytes can first show here.
  if (std::fclose(comm_state.log_file) != 0)
    g_log.failure = write_error(errno);
  comm_state.log_file = nullptr;
  g_log.first_unwritten_us = -1;
}

void log_byte(int c) {
  std::FILE* f = comm_state.log_file;
  if (!f) return;
  if (g_log.stamps) [[unlikely]] {
    if (g_log.line_start) {
      char stamp[48];
      format_stamp(g_log.clock(), stamp, sizeof stamp);
      if (std::fputs(stamp, f) == EOF) return fail(errno);
    }
    g_log.line_start = (c & 0xFF) == '\n';
  }
  if (std::fputc(c & 0xFF, f) == EOF) return fail(errno);
  // Only the oldest unwritten byte sets the time; later ones do not push the flush back. Without a
  // machine there is no clock for it, and the bytes stay with stdio until its buffer fills or the
  // log closes.
  if (g_log.first_unwritten_us < 0 && platform::g_pc)
    g_log.first_unwritten_us = platform::pc().now_us();
}

void log_bytes(const uint8_t* bytes, size_t n) {
  std::FILE* f = comm_state.log_file;
  if (!f || n == 0) return;
  if (g_log.stamps) [[unlikely]] {
    for (size_t i = 0; i < n && comm_state.log_file; ++i) log_byte(bytes[i]);
    return;
  }
  if (std::fwrite(bytes, 1, n, f) != n) return fail(errno);
  if (g_log.first_unwritten_us < 0 && platform::g_pc)
    g_log.first_unwritten_us = platform::pc().now_us();
}

void flush_log_when_due() {
  if (!comm_state.log_file || g_log.first_unwritten_us < 0) return;
  platform::Machine& m = platform::pc();
  // A byte logged at 1,000,000 us is due at 1,250,000; a call at 1,100,000 only asks to be woken
  // then.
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

bool log_failure_waiting() { return !g_log.failure.empty(); }

std::string take_log_failure() {
  std::string text = std::move(g_log.failure);
  // A moved-from string may hold anything, and log_failure_waiting needs it empty.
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

const std::string& log_file_name() { return g_log.file_name; }
void set_log_file_name(std::string name) { g_log.file_name = std::move(name); }
void set_log_time_stamps(bool on) { g_log.stamps = on; }
void set_log_clock(int64_t (*now_us)()) { g_log.clock = now_us ? now_us : system_clock_us; }

std::string log_time_stamp(int64_t unix_us) {
  char stamp[48];
  format_stamp(unix_us, stamp, sizeof stamp);
  return stamp;
}

void reset_log_state() { g_log = LogState{}; }

}  // namespace terminal
