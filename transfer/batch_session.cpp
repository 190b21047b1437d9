#include "transfer/batch_session.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/machine.h"
#include "terminal/log.h"
#include "transfer/sender_name.h"
#include "ui/window.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr int kScratchNames = 100;
constexpr int kNumberedNames = 1000;

// A name as the window shows it: what the line or a file name holds may not be text.
std::string printable(std::string_view s, size_t most = 40) {
  std::string out;
  for (char c : s.substr(0, most)) out += uint8_t(c) < 0x20 || c == 0x7F ? '?' : c;
  if (s.size() > most) out += "...";
  return out;
}

std::string error_text(int err) { return std::strerror(err); }

}  // namespace

// --- IncomingFiles -----------------------------------------------------------------------

IncomingFiles::~IncomingFiles() {
  std::string ignored;
  close(false, ignored);
}

BatchIo::Accept IncomingFiles::accept(const FileInfo& info, bool resume, uint64_t& offset,
                                      std::string& why) {
  std::string ignored;
  close(false, ignored);
  const LocalName local = transfer::local_name(info.name);
  if (local.name.empty()) {
    why = "Refused the name \"" + printable(info.name) + "\"";
    return BatchIo::Accept::kSkip;
  }
  local_ = local.name;
  has_time_ = info.has_time;
  mtime_ = info.mtime;
  std::error_code ec;
  if (resume) {
    // What a broken run of this file left: continued, if it is a plain file of ours.
    const fs::path kept = directory_ / scratch_name(local_);
    if (fs::is_regular_file(fs::symlink_status(kept, ec))) {
      file_ = std::fopen(kept.c_str(), "ab");
      if (file_) {
        scratch_ = kept;
        stored_ = kept.filename().string();
        offset = uint64_t(std::ftell(file_));
        return BatchIo::Accept::kResume;
      }
    }
  }
  // "x": never follows a link or takes a file that is there.
  int err = 0;
  for (int n = 0; n < kScratchNames && !file_; ++n) {
    scratch_ = directory_ / (scratch_name(local_) + (n ? std::to_string(n) : ""));
    file_ = std::fopen(scratch_.c_str(), "wbx");
    err = errno;
    if (!file_ && err != EEXIST) break;
  }
  if (!file_) {
    why = "Cannot create " + printable(local_) + ": " + error_text(err);
    return BatchIo::Accept::kSkip;
  }
  stored_ = scratch_.filename().string();
  offset = 0;
  return BatchIo::Accept::kNew;
}

bool IncomingFiles::write(const uint8_t* data, size_t n, std::string& why) {
  if (!file_) return true;
  errno = 0;
  if (std::fwrite(data, 1, n, file_) == n) return true;
  why = "Cannot write " + stored_ + ": " + error_text(errno ? errno : EIO);
  return false;
}

bool IncomingFiles::close(bool complete, std::string& why) {
  if (!file_) return true;
  errno = 0;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  const int err = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    why = "Cannot write " + stored_ + ": " + error_text(err ? err : EIO);
    return false;
  }
  if (!complete) return true;  // kept aside under the scratch name
  std::error_code ec;
  if (has_time_) {
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime_)));
    fs::last_write_time(scratch_, when, ec);
  }
  // A new link takes only a name that is free, with no window for another file to appear;
  // where links cannot be made, a rename after a look.
  for (int n = 0; n < kNumberedNames; ++n) {
    const std::string name = n ? local_ + "." + std::to_string(n) : local_;
    const fs::path target = directory_ / name;
    fs::create_hard_link(scratch_, target, ec);
    if (!ec) {
      fs::remove(scratch_, ec);
      stored_ = name;
      return true;
    }
    if (ec == std::errc::file_exists) continue;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(scratch_, target, ec);
    if (!ec) {
      stored_ = name;
      return true;
    }
    why = "Cannot name " + printable(name) + ": " + ec.message() + "; it is in " + stored_;
    return false;
  }
  why = "No free name for " + printable(local_) + "; it is in " + stored_;
  return false;
}

// --- ScreenBatch -------------------------------------------------------------------------

namespace {

constexpr int kLeft = 12, kTop = 9, kRight = 68, kBottom = 15;
constexpr int kInnerWidth = kRight - kLeft - 1;
constexpr int kFileRow = 2, kBytesRow = 3, kRateRow = 4, kNoteRow = 5, kMessageRow = 6;
constexpr int64_t kRedrawUs = 100'000;  // the byte count redrawn at most this often

std::string human_size(double bytes) {
  char b[32];
  if (bytes < 10'000)
    std::snprintf(b, sizeof b, "%.0f B", bytes);
  else if (bytes < 10'000'000)
    std::snprintf(b, sizeof b, "%.1f KiB", bytes / 1024);
  else
    std::snprintf(b, sizeof b, "%.1f MiB", bytes / (1024 * 1024));
  return b;
}

std::string clock_text(int64_t seconds) {
  char b[24];
  if (seconds >= 3600)
    std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(b, sizeof b, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return b;
}

void log_line(const std::string& text) {
  for (char c : "\r\n[" + text + "]\r\n") terminal::log_byte(uint8_t(c));
}

}  // namespace

ScreenBatch::ScreenBatch(const char* protocol, bool download, fs::path directory)
    : protocol_(protocol), download_(download), files_(std::move(directory)) {
  ui::open_window(kLeft, kTop, kRight, kBottom, 15, 1, 1);
  open_ = true;
  const std::string title = " " + protocol_ + (download_ ? " Download " : " Upload ");
  ui::put_window_title(title.c_str());
  file_started_us_ = drawn_us_ = platform::pc().now_us();
}

ScreenBatch::~ScreenBatch() {
  std::string ignored;
  files_.close(false, ignored);
  if (open_) ui::close_window();
}

void ScreenBatch::row(int r, const std::string& text) {
  std::string line = " " + text;
  line.resize(size_t(kInnerWidth), ' ');
  ui::put_text_at(2, r, line.c_str());
}

void ScreenBatch::mode(const char* text) {
  const std::string title =
      " " + protocol_ + (download_ ? " Download (" : " Upload (") + text + ") ";
  ui::put_window_title(title.c_str());
}

void ScreenBatch::file(int number, const std::string& name, const FileInfo& info) {
  number_ = number;
  has_size_ = info.has_size;
  size_ = info.size;
  done_ = start_offset_ = 0;
  first_count_ = true;
  file_started_us_ = platform::pc().now_us();
  std::string text = "File " + std::to_string(number);
  if (info.files_left > 1 || number > 1)
    text += " of " + std::to_string(number - 1 + std::max(info.files_left, 1));
  // A download shows the name it stores under, not the sender's.
  const std::string& local = files_.local_name();
  row(kFileRow, text + ": " + printable(download_ && !local.empty() ? local : name));
  draw_bytes(true);
}

void ScreenBatch::bytes(uint64_t done) {
  // The first count of a file is where it starts: a resumed one from its offset.
  if (first_count_) start_offset_ = done;
  first_count_ = false;
  done_ = done;
  draw_bytes(false);
}

void ScreenBatch::draw_bytes(bool now) {
  const int64_t t = platform::pc().now_us();
  if (!now && t - drawn_us_ < kRedrawUs) return;
  drawn_us_ = t;
  std::string text = std::to_string(done_);
  if (has_size_) {
    text += " of " + std::to_string(size_) + " bytes";
    if (size_) text += "  " + std::to_string(done_ >= size_ ? 100 : done_ * 100 / size_) + "%";
  } else {
    text += " bytes";
  }
  row(kBytesRow, text);
  const int64_t elapsed_us = t - file_started_us_;
  const double seconds = double(elapsed_us) / 1e6;
  const uint64_t moved = done_ > start_offset_ ? done_ - start_offset_ : 0;
  std::string rate = "Elapsed " + clock_text(elapsed_us / 1'000'000);
  if (seconds >= 0.5 && moved) {
    const double per_second = double(moved) / seconds;
    rate = human_size(per_second) + "/s   " + rate;
    if (has_size_ && size_ > done_)
      rate += "   remaining " + clock_text(int64_t(double(size_ - done_) / per_second));
  }
  row(kRateRow, rate);
}

void ScreenBatch::note(const std::string& text) { row(kNoteRow, printable(text, kInnerWidth - 2)); }

BatchIo::Accept ScreenBatch::accept(const FileInfo& info, bool resume, uint64_t& offset,
                                    std::string& why) {
  const Accept a = files_.accept(info, resume, offset, why);
  if (a == Accept::kSkip) {
    log_line(protocol_ + ": " + why);
    return a;
  }
  return a;
}

bool ScreenBatch::write(const uint8_t* data, size_t n, std::string& why) {
  return files_.write(data, n, why);
}

bool ScreenBatch::close(bool complete, std::string& why) {
  const bool ok = files_.close(complete, why);
  const std::string& stored = files_.stored_name();
  std::string text;
  if (!ok)
    text = why;
  else if (complete)
    text = "Stored as " + stored;
  else
    text = "Not complete: kept as " + stored;
  draw_bytes(true);
  note(text);
  log_line(protocol_ + " download: " + text + ", " + std::to_string(done_) + " bytes");
  return ok;
}

void ScreenBatch::finish(bool success, const std::string& why) {
  success_ = success;
  draw_bytes(true);
  if (!why.empty()) note(why);
  row(kMessageRow, success ? "Transfer Complete" : "Transfer Aborted");
  platform::console().put_char(7);
  platform::pc().pause_seconds(3);
  ui::close_window();
  open_ = false;
}

}  // namespace transfer
