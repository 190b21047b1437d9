// Where a download is written: a scratch file beside the named one, put in its place when
// the download is over and something arrived, so that a download that brings nothing (no
// sender, Esc, Kermit chosen) or fails to write leaves a file of that name as it was. Only
// regular files are written (platform/files.h); one in a directory where no scratch file can
// be made is written directly, as a plain download would.
#pragma once

#include <cstdio>
#include <filesystem>

namespace transfer {

class DownloadFile {
 public:
  enum class Outcome {
    kDone,         // what arrived is under the name (or nothing arrived and the old file stays)
    kWriteFailed,  // a write failed while the engine ran (it has said so); the old file stays
    kNotKept,      // the last writes failed, which no one has said yet
    kLeftAside,    // what arrived could not take the name: it stays in left_aside()
  };

  DownloadFile() = default;
  ~DownloadFile();  // finishes a download still open (the program ending meanwhile)
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // False when the name cannot be created or written (a directory, a device or FIFO, no
  // permission, an empty name). An absent file is created empty here, as a plain download
  // would create it.
  bool open(const char* name);
  std::FILE* file() const { return file_; }
  Outcome finish();
  // Where what arrived stays when the final rename failed (kLeftAside).
  const std::filesystem::path& left_aside() const { return left_aside_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path scratch_;  // empty: the target itself is being written
  std::filesystem::path left_aside_;
  bool existed_ = false;
};

}  // namespace transfer
