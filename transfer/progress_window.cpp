/*
 * Shows a transfer's progress in a small window: amount and rate at the right of two rows, file
 * number and times in the bottom frame. show() keeps the figures it is given, so that frame_text()
 * can redraw the frame when only the note changes. Rate and time left are averages since
 * clock_from_us_, which the constructor sets and restart_clock() moves. The window is closed once,
 * by whichever of finish(), close() or the destructor comes first.
 */
#include "transfer/progress_window.h"

#include <cinttypes>
#include <cstdio>

#include "platform/machine.h"
#include "ui/window.h"

namespace transfer {

namespace {

constexpr int kLeft = 20, kTop = 10, kRight = 52, kBottom = 14;
constexpr int kTextColumn = 2;
constexpr int kLastColumn = kRight - kLeft;  // the interior's last column, 32
constexpr int kFrameRow = kBottom - kTop + 1;
constexpr uint8_t kHorizontal = 0xC4;  // the frame's line
// The figures' places: right-aligned up to the last interior column, in widths that leave the
// engine's texts on the same rows their room ("Block 999999   ", "Transfer Completed").
constexpr int kAmountWidth = 16;
constexpr int kRateWidth = 11;
// In the bottom frame: the file number from column 3, the times up to column 31.
constexpr int kFrameFirst = 3, kFrameLast = kLastColumn - 1;
// The frame text has 29 columns, so 11 remain for the file number: " File 9999 " just fills them.
constexpr int kTimesWidth = 18;
constexpr int64_t kSecondUs = 1'000'000;

// A unit for the amounts of a file of `size` bytes, so that both are in it.
struct Unit {
  int64_t divisor;
  const char* suffix;
};
// The limits keep amounts within kAmountWidth: "99999/99999 100%" and "9999K/9999K 100%" are both
// 16 characters.
Unit unit_for(int64_t size) {
  if (size < 100'000) return {1, ""};
  if (size < 10'000 * 1024) return {1024, "K"};
  return {1024 * 1024, "M"};
}

}  // namespace

std::string amount_text(int64_t bytes, int64_t size) {
  char text[48];
  // A negative size means the length is not known, so there is no total or percentage.
  if (size < 0) {
    if (bytes < 1'000'000'000)
      std::snprintf(text, sizeof text, "%" PRId64 " bytes", bytes);
    else
      std::snprintf(text, sizeof text, "%" PRId64 "M bytes", bytes / (1024 * 1024));
    return text;
  }
  const Unit u = unit_for(size);
  // An empty file counts as 100, which also avoids dividing by zero. More bytes than the size stay
  // at 100, and 999 of 1000 is cut to 99.
  const int64_t percent = size == 0 ? 100 : bytes >= size ? 100 : bytes * 100 / size;
  std::snprintf(text, sizeof text, "%" PRId64 "%s/%" PRId64 "%s %" PRId64 "%%", bytes / u.divisor,
                u.suffix, size / u.divisor, u.suffix, percent);
  return text;
}

std::string rate_text(int64_t bytes, int64_t us) {
  if (us < kSecondUs / 10 || bytes <= 0) return "";  // too soon to say
  const double per_second = double(bytes) * double(kSecondUs) / double(us);
  char text[32];
  // Changing unit at 1000 rather than 1024 keeps the number short: 1000 bytes a second reads "1.0
  // KB/s", and the longest KB text, "1000.0 KB/s", just fits kRateWidth.
  if (per_second < 1000)
    std::snprintf(text, sizeof text, "%d B/s", int(per_second));
  else if (per_second < 1000 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB/s", per_second / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB/s", per_second / (1024 * 1024));
  return text;
}

std::string time_text(int64_t us) {
  const int64_t s = us / kSecondUs;
  char text[32];
  // Part seconds are cut off: 3599.9 seconds gives "59:59", 3600 gives "1:00:00".
  if (s < 3600)
    std::snprintf(text, sizeof text, "%d:%02d", int(s / 60), int(s % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
  return text;
}

ProgressWindow::ProgressWindow(const char* title) {
  ui::open_window(kLeft, kTop, kRight, kBottom, 15, 1, 1);
  ui::put_window_title(title);
  clock_from_us_ = platform::pc().now_us();
}

ProgressWindow::~ProgressWindow() { close(); }

void ProgressWindow::set_title(const char* title) { ui::put_window_title(title); }

void ProgressWindow::write(int row, const char* text) { ui::put_text_at(kTextColumn, row, text); }

void ProgressWindow::restart_clock() { clock_from_us_ = platform::pc().now_us(); }

void ProgressWindow::right_text(int row, int width, const std::string& text) {
  // The blanks wipe a longer text drawn before, so an empty rate clears its place. A text wider
  // than the field loses its front.
  std::string field(size_t(width), ' ');
  const size_t n = std::min(text.size(), field.size());
  field.replace(field.size() - n, n, text, 0, n);
  ui::put_text_at(kLastColumn - width + 1, row, field.c_str());
}

void ProgressWindow::show(const Figures& f) {
  last_ = f;
  const int64_t us = platform::pc().now_us() - clock_from_us_;
  right_text(kBlockRow, kAmountWidth, amount_text(f.bytes, f.size));
  right_text(kMessageRow, kRateWidth, rate_text(f.bytes, us));
  frame_text();
}

void ProgressWindow::frame_text() {
  std::string line(size_t(kFrameLast - kFrameFirst + 1), char(kHorizontal));
  // A note takes the whole frame line: file number and times are not drawn while there is one.
  if (!note_.empty()) {
    line.replace(0, note_.size(), note_);
  } else {
    if (last_.file > 0) {
      const std::string file = " File " + std::to_string(last_.file) + " ";
      line.replace(0, file.size(), file);
    }
    const int64_t us = platform::pc().now_us() - clock_from_us_;
    std::string times = " " + time_text(us);
    // These tests keep both divisions below from dividing by zero, and leave out the estimate for
    // an unknown size or a finished file.
    if (last_.size > 0 && last_.bytes > 0 && last_.bytes < last_.size && us > 0) {
      // For example, 300000 of 1200000 bytes in 10 seconds is 0.03 a microsecond; the other 900000
      // need 30 seconds, shown as "0:30 left".
      const double per_us = double(last_.bytes) / double(us);
      const double left_us = double(last_.size - last_.bytes) / per_us;
      // A size a sender made up can promise years: no time is said beyond a day.
      if (left_us < 86'400e6) times += ", " + time_text(int64_t(left_us)) + " left";
    }
    times += " ";
    if (times.size() <= size_t(kTimesWidth)) line.replace(line.size() - times.size(), times.size(), times);
  }
  ui::put_text_at(kFrameFirst, kFrameRow, line.c_str());
}

void ProgressWindow::show_note(const std::string& text) {
  // The line's 29 columns less a blank at each side leave 27; frame_text() relies on this, as it
  // puts the note in without checking its length.
  const size_t room = size_t(kFrameLast - kFrameFirst + 1) - 2;
  std::string t = text;
  if (t.size() > room) {
    // A longer text keeps its first 12 and last 12 characters around the dots, so the end of a
    // file name stays readable.
    const size_t keep = room - 3;
    t = t.substr(0, keep / 2) + "..." + t.substr(t.size() - (keep - keep / 2));
  }
  note_ = " " + t + " ";
  frame_text();
}

// Blocks for the whole pause, and the window is gone on return.
void ProgressWindow::finish(const char* message, int seconds) {
  write(kMessageRow, message);
  platform::console().put_char(7);
  platform::pc().pause_seconds(seconds);
  close();
}

void ProgressWindow::close() {
  if (!open_) return;
  open_ = false;
  ui::close_window();
}

}  // namespace transfer
