// What a batch sender says about a file before its data (YMODEM's block 0 and ZMODEM's ZFILE
// subpacket hold the same text): the name, NUL, then decimal size, octal modification time
// and octal mode, a serial number, files and bytes still to come, blank-separated, each
// optional, NUL. Pure. The name is the sender's, untrusted: sender_name.h makes a local one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transfer {

// Sizes and times beyond these are taken for unknown: they are lies or damage, and are used
// only for the progress and the file's time.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 48;
constexpr int64_t kMaxFileTime = int64_t(1) << 34;  // about the year 2514

struct FileInfo {
  std::string name;   // the sender's, as it came (at most the field's bytes up to its NUL)
  bool has_size = false;
  uint64_t size = 0;
  bool has_time = false;
  int64_t mtime = 0;  // seconds since 1970
  uint32_t mode = 0;  // 0 when not given
  int files_left = 0;
  uint64_t bytes_left = 0;
};

// Reads the information from the n bytes of a block or subpacket. An empty name (YMODEM's
// end of the batch) gives an empty `name`; fields that are missing, malformed or out of bounds
// stay unknown. Never reads past n.
FileInfo parse_file_info(const uint8_t* data, size_t n);
// Writes name NUL "size mtime mode 0 files_left bytes_left" NUL into `out` (mode as given;
// 0 serial), cut to `capacity`; returns the length written.
size_t build_file_info(const FileInfo& info, uint8_t* out, size_t capacity);

}  // namespace transfer
