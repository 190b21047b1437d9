/*
 * Turns a batch sender's description of a file into a FileInfo and back. The fields after the name
 * are known by position alone, so parsing calls next_number in the order build_file_info writes
 * them, with one cursor moving through the data. A bad field is stepped over and leaves its
 * default, without shifting those after it.
 */
#include "transfer/file_info.h"

#include <cstdio>
#include <cstring>

namespace transfer {

namespace {

// One blank-separated number in `base` at data[pos..n); false (pos past it) when the field is
// absent or not a number. Stops accumulating once beyond `limit`, so any length of digits is
// safe; such a value reads as false.
bool next_number(const uint8_t* data, size_t n, size_t& pos, int base, uint64_t limit,
                 uint64_t& out) {
  while (pos < n && data[pos] == ' ') ++pos;
  // The cursor stays on a NUL, so once the text ends the calls for later fields fail too.
  if (pos >= n || data[pos] == 0) return false;
  uint64_t v = 0;
  bool any = false, over = false, junk = false;
  for (; pos < n && data[pos] != ' ' && data[pos] != 0; ++pos) {
    const int d = data[pos] - '0';
    if (d < 0 || d >= base) {
      // The scan goes on to the end of the field: "12x4 777" fails here, and the next call starts
      // at 777.
      junk = true;
      continue;
    }
    any = true;
    if (!over) {
      v = v * uint64_t(base) + uint64_t(d);
      over = v > limit;
    }
  }
  out = v;
  return any && !over && !junk;
}

}  // namespace

FileInfo parse_file_info(const uint8_t* data, size_t n) {
  FileInfo info;
  const void* nul = std::memchr(data, 0, n);
  const size_t name_end = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : n;
  info.name.assign(reinterpret_cast<const char*>(data), name_end);
  // Without a NUL this is n + 1, and the name is all that is returned.
  size_t pos = name_end + 1;
  if (pos >= n) return info;
  uint64_t v;
  if (next_number(data, n, pos, 10, kMaxFileSize, v)) {
    info.has_size = true;
    info.size = v;
  }
  if (next_number(data, n, pos, 8, uint64_t(kMaxFileTime), v) && v > 0) {
    info.has_time = true;
    info.mtime = int64_t(v);
  }
  if (next_number(data, n, pos, 8, 0xFFFFFFFFu, v)) info.mode = uint32_t(v);
  // Read only to move pos to the file count, so the result is ignored.
  next_number(data, n, pos, 10, ~uint64_t(0), v);  // the serial number, unused
  if (next_number(data, n, pos, 10, 1u << 20, v)) info.files_left = int(v);
  if (next_number(data, n, pos, 10, kMaxFileSize, v)) info.bytes_left = v;
  return info;
}

size_t build_file_info(const FileInfo& info, uint8_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t name = info.name.size() < capacity ? info.name.size() : capacity - 1;
  std::memcpy(out, info.name.data(), name);
  out[name] = 0;
  size_t pos = name + 1;
  // The longest fields take 20, 22, 11, 1, 11 and 20 characters; with five blanks and the NUL that
  // is 91.
  char fields[96];
  const int len = std::snprintf(fields, sizeof fields, "%llu %llo %o 0 %d %llu",
                                static_cast<unsigned long long>(info.size),
                                static_cast<unsigned long long>(info.mtime), info.mode,
                                info.files_left, static_cast<unsigned long long>(info.bytes_left));
  // One byte is held back for the closing NUL. A name that filled the buffer leaves no room for
  // either, and its own NUL ends the text.
  for (int i = 0; i < len && pos + 1 < capacity; ++i) out[pos++] = uint8_t(fields[i]);
  if (pos < capacity) out[pos++] = 0;
  return pos;
}

}  // namespace transfer
