// A file as the batch protocols send it: open for reading, with what block 0 or ZFILE say
// of it (the name without its directory, the size, the time, the mode).
#pragma once

#include <cstdio>
#include <string>

#include "transfer/file_info.h"

namespace transfer {

class OutgoingFile {
 public:
  OutgoingFile() = default;
  ~OutgoingFile() { close(); }
  OutgoingFile(const OutgoingFile&) = delete;
  OutgoingFile& operator=(const OutgoingFile&) = delete;

  // Regular files only (platform/files.h); false with the reason.
  bool open(const std::string& path, std::string& why);
  void close();
  std::FILE* file() const { return file_; }
  const FileInfo& info() const { return info_; }
  FileInfo& info() { return info_; }

 private:
  std::FILE* file_ = nullptr;
  FileInfo info_;
};

}  // namespace transfer
