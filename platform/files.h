// Opening the files the programs read and write by name (varnoket.cfg, the help files, the
// log, phone.dir, scripts, edited texts) so that a name that is not a plain file cannot stall
// them: a FIFO, a terminal or a device is opened without blocking, found not to be a regular
// file, and refused as if it could not be opened.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// errno-style code for "not a regular file" (the C library has none of its own).
constexpr int kNotRegularFile = -1;

// fopen with the same modes ("r", "rb", "w", "wb", "a", "ab", "r+b", ...), for regular files
// only. A mode that creates takes a name that does not exist yet. On failure null, with the
// errno value (or kNotRegularFile) in `err`; the file is not created or truncated then.
std::FILE* open_regular_file(const char* name, const char* mode, int& err);
inline std::FILE* open_regular_file(const char* name, const char* mode) {
  int err;
  return open_regular_file(name, mode, err);
}

// The text for `err` as open_regular_file gives it: strerror, or "not a regular file".
std::string file_error_text(int err);

}  // namespace platform
