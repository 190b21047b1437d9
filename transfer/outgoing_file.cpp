/*
 * Opens a file for sending and collects what the receiver is told about it. Only a failed opening
 * makes open() fail; a size, time or mode that cannot be read is left as not known. files_left and
 * bytes_left stay 0 here.
 */
#include "transfer/outgoing_file.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace transfer {

namespace fs = std::filesystem;

bool OutgoingFile::open(const std::string& path, std::string& why) {
  close();
  int err = 0;
  file_ = platform::open_regular_file(path.c_str(), "rb", err);
  if (!file_) {
    why = "Cannot open " + fs::path(path).filename().string() + ": " +
          platform::file_error_text(err);
    return false;
  }
  info_ = FileInfo{};
  info_.name = fs::path(path).filename().string();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  info_.has_size = !ec;
  info_.size = ec ? 0 : size;
  const auto written = fs::last_write_time(path, ec);
  if (!ec) {
    const auto sys = std::chrono::file_clock::to_sys(written);
    info_.mtime = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    // A time of 1970 or earlier goes out as 0, which parse_file_info reads as no time.
    info_.has_time = info_.mtime > 0;
    if (!info_.has_time) info_.mtime = 0;
  }
  // The mode as the senders give it: a regular file's type bits and its permissions.
  const auto perms = fs::status(path, ec).permissions();
  // Permissions 0644 give 0100644; the mask drops the set-id and sticky bits.
  info_.mode = ec ? 0 : 0100000u | (uint32_t(perms) & 0777u);
  return true;
}

void OutgoingFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace transfer
