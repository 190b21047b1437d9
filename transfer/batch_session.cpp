#include "transfer/batch_session.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/machine.h"
#include "terminal/log.h"
#include "transfer/sender_name.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRedrawUs = 100'000;  // the figures redrawn at most this often
constexpr int kRowWidth = 31;           // the window's interior
constexpr int kNameWidth = 14;          // the block row's room left of the amount

// Every mode's text is as long as this once in brackets, so that a title covers the last.
constexpr size_t kModeRoom = 9;  // " (CRC-32)", " (CHKSUM)"

// The title with `mode` (or room for one), centred in a width that every mode fills.
std::string title(const std::string& base, const char* mode) {
  std::string t = mode ? base + " (" + mode + ")" : base;
  const size_t width = base.size() + kModeRoom;
  while (t.size() < width) t = t.size() % 2 ? t + " " : " " + t;
  return t;
}

// A name as the window shows it: what a file's name holds may not be text.
std::string printable(std::string_view s, size_t most) {
  std::string out;
  for (char c : s.substr(0, most)) out += uint8_t(c) < 0x20 || c == 0x7F ? '?' : c;
  return out;
}

std::string fit(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string base_title(const char* protocol, bool download) {
  std::string t = protocol;
  t += download ? " Download" : " Upload";
  return t;
}

void log_line(const std::string& text) {
  for (char c : "\r\n[" + text + "]\r\n") terminal::log_byte(uint8_t(c));
}

}  // namespace

ScreenBatch::ScreenBatch(const char* protocol, bool download, fs::path directory)
    : base_(base_title(protocol, download)),
      run_(title(base_, nullptr).c_str()),
      download_(download),
      directory_(std::move(directory)),
      target_(&own_) {
  drawn_us_ = platform::pc().now_us();
}

ScreenBatch::ScreenBatch(const char* protocol, FileTarget& target)
    : base_(base_title(protocol, true)),
      run_(title(base_, nullptr).c_str()),
      download_(true),
      target_(&target) {
  drawn_us_ = platform::pc().now_us();
}

void ScreenBatch::mode(const char* text) { run_.window().set_title(title(base_, text).c_str()); }

void ScreenBatch::file(int number, const std::string& name, const FileInfo& info) {
  figures_.file = number;
  figures_.size = info.has_size ? int64_t(info.size) : -1;
  figures_.bytes = 0;
  final_shown_ = false;
  // A download shows the name it stores under, not the sender's.
  const std::string& shown = download_ && !local_.empty() ? local_ : name;
  run_.window().write(ProgressWindow::kBlockRow, fit(printable(shown, kNameWidth), kNameWidth).c_str());
  show(true);
}

void ScreenBatch::bytes(uint64_t done) {
  // The clock runs from the first data, not from a start spent waiting for the far end.
  if (!clock_started_ && done > 0) {
    run_.window().restart_clock();
    clock_started_ = true;
  }
  if (figures_.bytes != int64_t(done)) final_shown_ = false;
  figures_.bytes = int64_t(done);
  show(false);
}

void ScreenBatch::show(bool now) {
  const int64_t t = platform::pc().now_us();
  if (!now && t - drawn_us_ < kRedrawUs) return;
  drawn_us_ = t;
  run_.window().show(figures_);
}

void ScreenBatch::note(const std::string& text) {
  run_.window().write(ProgressWindow::kTriesRow, fit(printable(text, kRowWidth), kRowWidth).c_str());
}

BatchIo::Accept ScreenBatch::accept(const FileInfo& info, bool resume, uint64_t& offset,
                                    std::string& why) {
  target_->abandon();
  const LocalName local = local_name(info.name);
  if (local.name.empty()) {
    why = "Refused the name \"" + printable(info.name, 40) + "\"";
    log_line(base_ + ": " + why);
    return Accept::kSkip;
  }
  local_ = local.name;
  has_time_ = info.has_time;
  mtime_ = info.mtime;
  const std::string path = (directory_ / local_).string();
  int64_t kept = 0;
  if (resume && target_->resume(path, kept)) {
    offset = uint64_t(kept);
    return Accept::kResume;
  }
  if (!target_->open(path, FileTarget::Existing::kNumber)) {
    why = "Cannot create " + local_ + ": " + target_->why();
    log_line(base_ + ": " + why);
    return Accept::kSkip;
  }
  offset = 0;
  return Accept::kNew;
}

bool ScreenBatch::write(const uint8_t* data, size_t n, std::string& why) {
  std::FILE* f = target_->file();
  if (!f) return true;
  errno = 0;
  if (std::fwrite(data, 1, n, f) == n) return true;
  why = std::string("Cannot write: ") + std::strerror(errno ? errno : EIO);
  return false;
}

bool ScreenBatch::close(bool complete, std::string& why) {
  if (!target_->file()) return true;
  if (complete) {
    target_->complete();
  } else {
    target_->abandon();
  }
  std::string text;
  bool ok = true;
  const std::string name = target_->path().filename().string();
  const std::string kept = target_->kept().filename().string();
  switch (target_->outcome()) {
    case FileTarget::Outcome::kDone:
      text = "Stored as " + name;
      if (has_time_) {
        // The sender's time for the file, as far as the clock of files goes.
        std::error_code ec;
        const auto when = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds(std::chrono::seconds(mtime_)));
        fs::last_write_time(target_->path(), when, ec);
      }
      break;
    case FileTarget::Outcome::kEmpty:  // a name the user gave, and nothing sent
      text = target_->note();
      break;
    case FileTarget::Outcome::kNothing:
      text = "Nothing kept of " + name;
      ok = !complete;  // complete, its last writes failed
      break;
    case FileTarget::Outcome::kKept:
      // Complete, a write failed; else broken off, kept for a resume.
      text = complete ? "Cannot write " + name + "; kept as " + kept : "Kept as " + kept;
      ok = !complete;
      break;
    case FileTarget::Outcome::kLeftAside:  // complete, but it could not take its name
      text = "Not renamed; kept as " + kept;
      ok = false;
      break;
    case FileTarget::Outcome::kOpen:
      text = "Cannot write " + name;
      ok = false;
      break;
  }
  if (!ok) why = text;
  show(true);
  final_shown_ = true;  // the rate as it stood at the file's end, not at the session's
  run_.window().show_note(text);
  log_line(base_ + ": " + text + ", " + std::to_string(figures_.bytes) + " bytes");
  return ok;
}

void ScreenBatch::finish(bool success, const std::string& why) {
  if (!final_shown_) show(true);
  if (!why.empty()) note(why);
  run_.finish(success ? "Transfer Complete" : "Transfer Aborted", !success);
}

}  // namespace transfer
