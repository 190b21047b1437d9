#include "transfer/file_target.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "transfer/sender_name.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr int kScratchNames = 100;
constexpr int kNumberedNames = 999;

fs::path scratch_name(const fs::path& target, int n) {
  std::string base = "." + target.filename().string() + ".part";
  if (n) base += std::to_string(n);
  return target.parent_path() / base;
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

FileTarget::~FileTarget() { abandon(); }

std::string FileTarget::plain_name(std::string_view sender_name) {
  return local_name(sender_name).name;
}

bool FileTarget::open(const std::string& name, Existing existing) {
  if (name.empty()) return false;
  std::error_code ec;
  fs::path wanted = name;
  numbered_ = existing == Existing::kNumber;
  if (numbered_) {
    // The scratch file only: the name is taken at the end.
    target_ = wanted;
    existed_ = false;
    for (int n = 0; n < kScratchNames && !file_; ++n) {
      scratch_ = scratch_name(target_, n);
      file_ = std::fopen(scratch_.c_str(), "wbx");
      if (!file_ && errno != EEXIST) break;
    }
    if (!file_) scratch_.clear();
    if (file_) outcome_ = Outcome::kOpen;
    return file_ != nullptr;
  }
  // A link is followed, so that the file it names gets the data, as a plain write would.
  target_ = fs::weakly_canonical(wanted, ec);
  if (ec || target_.empty()) target_ = wanted;
  existed_ = fs::exists(fs::status(target_, ec));
  // The name must take a write before anything else is done: "ab" creates an absent file and
  // leaves a present one whole; a directory, a device or a FIFO is refused here.
  std::FILE* probe = platform::open_regular_file(target_.c_str(), "ab");
  if (!probe) return false;
  std::fclose(probe);

  for (int n = 0; n < kScratchNames && !file_; ++n) {
    scratch_ = scratch_name(target_, n);
    file_ = std::fopen(scratch_.c_str(), "wbx");
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    scratch_.clear();
    file_ = platform::open_regular_file(target_.c_str(), "wb");
  }
  if (file_) outcome_ = Outcome::kOpen;
  return file_ != nullptr;
}

bool FileTarget::resume(const std::string& name, int64_t& offset) {
  const fs::path kept = scratch_name(name, 0);
  std::error_code ec;
  if (name.empty() || !fs::is_regular_file(fs::symlink_status(kept, ec))) return false;
  file_ = std::fopen(kept.c_str(), "ab");
  if (!file_) return false;
  numbered_ = true;
  existed_ = false;
  target_ = name;
  scratch_ = kept;
  offset = std::ftell(file_);
  outcome_ = Outcome::kOpen;
  return true;
}

// NAME, else NAME.1 ... NAME.999: a new link takes only a name that is free, so that a file
// that appeared meanwhile is not replaced; where links cannot be made, a rename after a look.
bool FileTarget::take_free_name() {
  const fs::path wanted = target_;
  for (int n = 0; n <= kNumberedNames; ++n) {
    const fs::path candidate = n ? fs::path(wanted.string() + "." + std::to_string(n)) : wanted;
    std::error_code ec;
    fs::create_hard_link(scratch_, candidate, ec);
    if (!ec) {
      fs::remove(scratch_, ec);
      target_ = candidate;
      return true;
    }
    if (ec == std::errc::file_exists || taken(candidate)) continue;
    fs::rename(scratch_, candidate, ec);
    if (ec) return false;
    target_ = candidate;
    return true;
  }
  return false;
}

bool FileTarget::open_in_place(const std::string& name) {
  target_ = name;
  scratch_.clear();
  file_ = platform::open_regular_file(name.c_str(), "wb");
  if (file_) outcome_ = Outcome::kOpen;
  return file_ != nullptr;
}

bool FileTarget::cut_to(int64_t size) {
  if (!file_ || size < 0 || std::fflush(file_) != 0) return false;
  std::error_code ec;
  fs::resize_file(scratch_.empty() ? target_ : scratch_, uintmax_t(size), ec);
  return !ec && std::fseek(file_, 0, SEEK_END) == 0;
}

bool FileTarget::complete() {
  finish(true);
  return outcome_ == Outcome::kDone;
}

void FileTarget::abandon() { finish(false); }

void FileTarget::finish(bool complete) {
  if (!file_) return;
  const bool write_failed = std::ferror(file_);
  const bool arrived = std::ftell(file_) > 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  const Outcome failure = write_failed ? Outcome::kWriteFailed : Outcome::kNotKept;
  if (scratch_.empty()) {
    outcome_ = write_failed || !closed ? failure : Outcome::kDone;
    return;
  }

  std::error_code ec;
  if (numbered_) {
    if (complete && !write_failed && closed) {
      // A sender's empty file is a file too.
      if (take_free_name()) {
        outcome_ = Outcome::kDone;
      } else {
        kept_ = scratch_;
        outcome_ = Outcome::kLeftAside;
      }
    } else if (arrived) {
      kept_ = scratch_;  // for a later resume
      outcome_ = Outcome::kLeftAside;
    } else {
      fs::remove(scratch_, ec);
      outcome_ = write_failed ? Outcome::kWriteFailed : Outcome::kDone;
    }
    scratch_.clear();
    return;
  }
  if (write_failed || !closed || !arrived) {
    fs::remove(scratch_, ec);
    scratch_.clear();
    outcome_ = write_failed || !closed ? failure : Outcome::kDone;
    return;
  }
  // The old file's permissions go on; its other links and owner do not (a rename).
  if (existed_) fs::permissions(scratch_, fs::status(target_, ec).permissions(), ec);
  // A rename that fails leaves what arrived where it is, rather than losing it.
  std::error_code renamed;
  fs::rename(scratch_, target_, renamed);
  if (renamed) kept_ = scratch_;
  scratch_.clear();
  outcome_ = renamed ? Outcome::kLeftAside : Outcome::kDone;
}

}  // namespace transfer
