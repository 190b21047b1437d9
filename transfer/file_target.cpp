#include "transfer/file_target.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "terminal/comm_state.h"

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
  const size_t slash = sender_name.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? sender_name : sender_name.substr(slash + 1));
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F) out += char(c);
  if (out == "." || out == "..") out.clear();
  return out;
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
  fs::path wanted = name;
  if (existing == Existing::kNumber && taken(wanted)) {
    wanted.clear();
    for (int n = 1; n <= kNumberedNames && wanted.empty(); ++n) {
      fs::path candidate = name + "." + std::to_string(n);
      if (!taken(candidate)) wanted = candidate;
    }
    if (wanted.empty()) return refuse("no free name");
  }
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
  write_failed_ = false;
  return true;
}

// A new scratch file of its own, locked while it is written. A scratch file already there is
// left alone (what an earlier transfer kept), unless it is locked: another download is writing
// the same file, and this one is refused.
bool FileTarget::open_scratch() {
  for (int n = 0; n < kScratchNames; ++n) {
    const fs::path candidate = scratch_name(target_, n);
    if (taken(candidate)) {
      if (platform::file_locked(candidate.string())) return refuse(kFileInUse);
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
