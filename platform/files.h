// Opening the files the programs read and write by name (varnoket.cfg, the help files, the
// log, phone.dir, scripts, edited texts) so that a name that is not a plain file cannot stall
// them: a FIFO, a terminal or a device is opened without blocking, found not to be a regular
// file, and refused as if it could not be opened. And writing a whole file (an edited text,
// phone.dir) so that a failure never leaves it half written.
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

// Where a name leads: its symbolic links followed one by one, so that a link to a file not
// there yet leads to where that file would be made. A chain longer than the system's own
// limit is left as far as it got.
std::string follow_links(const std::string& path);
// Whether the open stream is the named file (the same file, whatever its names).
bool same_file(std::FILE* f, const std::string& path);
// An exclusive lock on the stream's file, held while the stream is open; false at once when
// another stream (of this program or another) holds it.
bool lock_file(std::FILE* f);
// Whether another stream holds that lock on the named file.
bool file_locked(const std::string& path);
// What the stream holds written out and on the disk. False with errno.
bool sync_file(std::FILE* f);

// Writes `bytes` as `path`: into a new file beside it that then replaces it by rename, with
// the old file's permissions (owner and group where allowed) and on the disk before the
// rename, so that a failed write, or a crash, leaves the old file as it was. A symbolic link
// is followed: its target is replaced. A directory, a file that is not a regular one, and a
// file its owner made read-only are refused. False with the reason.
bool replace_file(const std::string& path, const std::string& bytes, std::string& reason);
// Writes `bytes` as a new file `path` (readable by its owner only); never replaces one.
bool write_new_file(const std::string& path, const std::string& bytes, std::string& reason);

}  // namespace platform
