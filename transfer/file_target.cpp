#include "transfer/file_target.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "terminal/comm_state.h"
#include "transfer/sender_name.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr int kScratchNames = 100;
constexpr int kNumberedNames = 999;

std::vector<std::string> g_end_notes;

fs::path scratch_name(const fs::path& target, int n) {
  std::string base = "." + target.filename().string() + ".part";
  if (n) base += std::to_string(n);
  return target.parent_path() / base;
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Whether `p` names one of the program's own files, there or still to be made.
bool reserved(const fs::path& p) {
  std::error_code ec;
  if (terminal::comm_state.log_file && platform::same_file(terminal::comm_state.log_file, p))
    return true;
  const fs::path mine = fs::weakly_canonical(p, ec);
  for (const std::string& r : reserved_files) {
    const fs::path theirs(platform::follow_links(r));
    if (fs::equivalent(p, theirs, ec)) return true;  // by identity: a hard link too
    if (fs::weakly_canonical(theirs, ec) == mine) return true;  // by name: one not made yet
  }
  return false;
}

}  // namespace

std::vector<std::string> take_end_notes() {
  std::vector<std::string> out;
  out.swap(g_end_notes);
  return out;
}

FileTarget::~FileTarget() {
  if (!file_) return;
  abandon();
  if (outcome_ == Outcome::kKept)
    g_end_notes.push_back(target_.string() + ": what arrived is in " + kept_.string());
}

std::string FileTarget::plain_name(std::string_view sender_name) {
  return local_name(sender_name).name;
}

bool FileTarget::refuse(const std::string& why) {
  why_ = why;
  target_.clear();
  return false;
}

bool FileTarget::open(const std::string& name, Existing existing) {
  why_.clear();
  if (file_) abandon();
  if (name.empty()) return refuse("no name");
  numbered_ = existing == Existing::kNumber;
  write_failed_ = false;
  kept_.clear();
  if (numbered_) {
    // The scratch file only: the name is taken at the end.
    target_ = name;
    existed_ = false;
    if (!open_scratch()) return false;
    outcome_ = Outcome::kOpen;
    return true;
  }
  const fs::path wanted = name;
  target_ = platform::follow_links(wanted.string());
  std::error_code ec;
  const fs::file_status st = fs::status(target_, ec);
  existed_ = fs::exists(st);
  if (existed_ && !fs::is_regular_file(st)) return refuse("not a regular file");
  if (reserved(target_)) return refuse(kReservedFile);
  // An old file must take a write, as it is to be replaced: "ab" opens it without a change,
  // and refuses one its owner made read-only.
  if (existed_) {
    std::FILE* probe = platform::open_regular_file(target_.c_str(), "ab");
    if (!probe) return refuse("may not be written");
    std::fclose(probe);
  }
  if (!open_scratch()) return false;
  outcome_ = Outcome::kOpen;
  return true;
}

bool FileTarget::resume(const std::string& name, int64_t& offset) {
  why_.clear();
  if (file_) abandon();
  if (name.empty()) return false;
  const fs::path kept = scratch_name(name, 0);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(kept, ec))) return false;
  std::FILE* f = std::fopen(kept.c_str(), "ab");
  if (!f) return false;
  if (!platform::lock_file(f)) {
    std::fclose(f);
    return refuse(kFileInUse);
  }
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return false;
  }
  file_ = f;
  numbered_ = true;
  existed_ = false;
  write_failed_ = false;
  target_ = name;
  scratch_ = kept;
  kept_.clear();
  offset = std::ftell(f);
  outcome_ = Outcome::kOpen;
  return true;
}

// NAME, else NAME.1 ... NAME.999: a new link takes only a name that is free, so that a file
// that appeared meanwhile is not replaced; where links cannot be made, a rename after a look.
// The program's own files count as taken even before they are made.
bool FileTarget::take_free_name(const fs::path& from) {
  const fs::path wanted = target_;
  for (int n = 0; n <= kNumberedNames; ++n) {
    const fs::path candidate = n ? fs::path(wanted.string() + "." + std::to_string(n)) : wanted;
    if (reserved(candidate)) continue;
    std::error_code ec;
    fs::create_hard_link(from, candidate, ec);
    if (!ec) {
      fs::remove(from, ec);
      target_ = candidate;
      return true;
    }
    if (ec == std::errc::file_exists || taken(candidate)) continue;
    fs::rename(from, candidate, ec);
    if (ec) return false;
    target_ = candidate;
    return true;
  }
  return false;
}

// A new scratch file of its own, locked while it is written. A scratch file already there is
// left alone (what an earlier transfer kept), unless it is locked: another download is writing
// the same file, and this one is refused.
bool FileTarget::open_scratch() {
  for (int n = 0; n < kScratchNames; ++n) {
    const fs::path candidate = scratch_name(target_, n);
    if (taken(candidate)) {
      // A sender-named file takes a free name of its own at the end: two downloads of it
      // do not meet.
      if (platform::file_locked(candidate.string()) && !numbered_) return refuse(kFileInUse);
      continue;
    }
    std::FILE* f = std::fopen(candidate.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      return refuse("no scratch file can be made beside it");
    }
    if (!platform::lock_file(f)) {
      std::fclose(f);
      std::error_code ec;
      fs::remove(candidate, ec);
      return refuse(kFileInUse);
    }
    file_ = f;
    scratch_ = candidate;
    return true;
  }
  return refuse("no scratch file can be made beside it");
}

bool FileTarget::cut_to(int64_t size) {
  if (!file_ || size < 0 || std::fflush(file_) != 0) return false;
  std::error_code ec;
  fs::resize_file(scratch_, uintmax_t(size), ec);
  return !ec && std::fseek(file_, 0, SEEK_END) == 0;
}

// Closes the scratch file: kept as kept() (when `keep` and something is in it, or else
// removed). A failed write or close counts as a failed write.
void FileTarget::close_scratch(bool keep) {
  std::error_code ec;
  const bool arrived = std::ftell(file_) > 0 || fs::file_size(scratch_, ec) > 0;
  if (std::ferror(file_)) write_failed_ = true;
  if (std::fclose(file_) != 0) write_failed_ = true;
  file_ = nullptr;
  if (keep && arrived) {
    kept_ = scratch_;
  } else {
    fs::remove(scratch_, ec);
    kept_.clear();
  }
  scratch_.clear();
}

bool FileTarget::complete() {
  if (!file_) return outcome_ == Outcome::kDone || outcome_ == Outcome::kEmpty;
  if (!platform::sync_file(file_)) write_failed_ = true;
  if (numbered_) return complete_numbered();
  const bool empty = std::ftell(file_) == 0;
  if (empty) {
    // Nothing was sent: an old file stays as it was, a new one is made, empty.
    close_scratch(false);
    if (!existed_) {
      std::FILE* made = platform::open_regular_file(target_.c_str(), "ab");
      if (made) std::fclose(made);
    }
    outcome_ = Outcome::kEmpty;
    return true;
  }
  const fs::path scratch = scratch_;
  close_scratch(true);
  if (write_failed_) {
    outcome_ = Outcome::kKept;
    return false;
  }
  std::error_code ec;
  // The old file's permissions go on; its other links and owner do not (a rename).
  if (existed_) fs::permissions(scratch, fs::status(target_, ec).permissions(), ec);
  std::error_code renamed;
  fs::rename(scratch, target_, renamed);
  if (renamed) {
    outcome_ = Outcome::kLeftAside;
    return false;
  }
  kept_.clear();
  outcome_ = Outcome::kDone;
  return true;
}

// A sender's file, complete: it takes a free name, empty or not (a sender's empty file is a
// file too).
bool FileTarget::complete_numbered() {
  if (std::ferror(file_)) write_failed_ = true;
  if (std::fclose(file_) != 0) write_failed_ = true;
  file_ = nullptr;
  kept_ = scratch_;
  scratch_.clear();
  if (write_failed_) {
    std::error_code ec;
    if (fs::file_size(kept_, ec) == 0 && !ec) {
      fs::remove(kept_, ec);
      kept_.clear();
    }
    outcome_ = kept_.empty() ? Outcome::kNothing : Outcome::kKept;
    return false;
  }
  if (!take_free_name(kept_)) {
    outcome_ = Outcome::kLeftAside;
    return false;
  }
  kept_.clear();
  outcome_ = Outcome::kDone;
  return true;
}

void FileTarget::abandon() {
  if (!file_) return;
  close_scratch(true);
  outcome_ = kept_.empty() ? Outcome::kNothing : Outcome::kKept;
}

std::string FileTarget::note() const {
  switch (outcome_) {
    case Outcome::kEmpty:
      return existed_ ? "Nothing sent: file kept" : "Nothing sent: empty file";
    case Outcome::kKept:
      return "Kept in " + kept_.string();
    case Outcome::kLeftAside:
      return "Not renamed; in " + kept_.string();
    default:
      return "";
  }
}

}  // namespace transfer
