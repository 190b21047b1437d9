#include "transfer/download_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr int kScratchNames = 100;

fs::path scratch_name(const fs::path& target, int n) {
  std::string base = "." + target.filename().string() + ".part";
  if (n) base += std::to_string(n);
  return target.parent_path() / base;
}

}  // namespace

DownloadFile::~DownloadFile() { finish(); }

bool DownloadFile::open(const char* name) {
  std::error_code ec;
  // A link is followed, so that the file it names gets the data, as a plain write would.
  target_ = fs::weakly_canonical(fs::path(name), ec);
  if (ec || target_.empty()) target_ = name;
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
  return file_ != nullptr;
}

DownloadFile::Outcome DownloadFile::finish() {
  if (!file_) return Outcome::kDone;
  const bool write_failed = std::ferror(file_);
  const bool arrived = std::ftell(file_) > 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  const Outcome failure = write_failed ? Outcome::kWriteFailed : Outcome::kNotKept;
  if (scratch_.empty()) return write_failed || !closed ? failure : Outcome::kDone;

  std::error_code ec;
  if (write_failed || !closed || !arrived) {
    fs::remove(scratch_, ec);
    scratch_.clear();
    return write_failed || !closed ? failure : Outcome::kDone;
  }
  // The old file's permissions go on; its other links and owner do not (a rename).
  if (existed_) fs::permissions(scratch_, fs::status(target_, ec).permissions(), ec);
  // A rename that fails leaves what arrived where it is, rather than losing it.
  std::error_code renamed;
  fs::rename(scratch_, target_, renamed);
  if (renamed) left_aside_ = scratch_;
  scratch_.clear();
  return renamed ? Outcome::kLeftAside : Outcome::kDone;
}

}  // namespace transfer
