/*
 * Opens regular files as C streams, compares and locks files, and saves whole contents. Failures
 * travel as errno values or kNotRegularFile, and file_error_text words them. replace_file resolves
 * links, fills a temporary file through write_all, which also syncs it, and renames it over the
 * target, so the old content stays until the new is complete. write_new_file writes in place, but
 * only under a name not yet taken.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

std::FILE* open_regular_file(const char* name, const char* mode, int& err) {
  err = 0;
  const bool plus = std::strchr(mode, '+') != nullptr;
  // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the stat, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      // Truncated only once it is known to be a regular file.
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      err = EINVAL;
      return nullptr;
  }
  auto refuse = [&](const struct stat& st) {
    err = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return nullptr;
  };
  struct stat st;
  // A FIFO without a reader refuses a non-blocking writer with ENXIO: say what it is instead.
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) return refuse(st);
  const int fd = ::open(name, flags, 0666);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  // Checked again on the descriptor, since the name may have come to mean another file between
  // stat and open.
  if (fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(st);
  }
  // A regular file never blocks, but the stream should behave as fopen's does.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // fdopen does not truncate for "w" as fopen does, so it is done here.
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, mode);
  if (!f) {
    err = errno;
    ::close(fd);
  }
  return f;
}

std::string file_error_text(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}

std::string follow_links(const std::string& path) {
  std::error_code ec;
  fs::path target(path);
  // symlink_status looks at the link itself, so a path that does not exist ends the loop and is
  // returned.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    const fs::path to = fs::read_symlink(target, ec);
    if (ec) break;
    // A relative target counts from the link's own directory: /a/b pointing to ../c gives /a/../c.
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  return target.string();
}

// Device and inode decide, so a hard link or another path to the file matches. A file renamed over
// the path does not, though the name is the same.
bool same_file(std::FILE* f, const std::string& path) {
  struct stat a, b;
  return f && ::fstat(fileno(f), &a) == 0 && ::stat(path.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lock_file(std::FILE* f) { return ::flock(fileno(f), LOCK_EX | LOCK_NB) == 0; }

// The lock is tried on a descriptor of its own, so one held through another stream of this same
// process shows too. A file that cannot be opened counts as not locked.
bool file_locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // a lock this took goes with it
  return held;
}

bool sync_file(std::FILE* f) {
  // The stream's buffer must reach the kernel first, as fsync knows nothing of it.
  if (std::fflush(f) != 0) return false;
  return ::fsync(fileno(f)) == 0 || errno == EINVAL || errno == EROFS;
}

namespace {

// write may take only part: if 4096 of 10000 bytes go, the next call starts at 4096.
bool write_all(int fd, const std::string& bytes, std::string& reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = file_error_text(errno);
      return false;
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    reason = file_error_text(errno);
    return false;
  }
  return true;
}

// umask can only be read by setting it, hence the zero and the immediate restore; a mask of 022
// gives 0644.
mode_t default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool replace_file(const std::string& path, const std::string& bytes, std::string& reason) {
  if (path.empty()) {
    reason = file_error_text(ENOENT);
    return false;
  }
  // Link by link, so that a link to a file not yet there has that file made; a chain longer
  // than the system's own limit is left to stat to refuse.
  const fs::path target(follow_links(path));
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) {
    reason = file_error_text(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    reason = file_error_text(kNotRegularFile);
    return false;
  }
  // errno is still the one stat set, because the two tests above make no call when exists is
  // false.
  if (!exists && errno != ENOENT) {
    reason = file_error_text(errno);
    return false;
  }
  // A file its owner made read-only stays so, although the directory would let a new file
  // take its place.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    reason = file_error_text(errno);
    return false;
  }

  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // In the target's own directory, because rename cannot cross file systems; notes.txt gives
  // .notes.txt. and six characters that mkstemp fills in.
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    reason = file_error_text(errno);
    return false;
  }
  temp = name.data();
  bool ok = true;
  if (exists) {
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (!ok) reason = file_error_text(errno);
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)!::fchown(fd, old.st_uid, old.st_gid);  // where allowed; the content matters more
  } else {
    // mkstemp creates the file with mode 0600, so a new file needs the usual mode set.
    ok = ::fchmod(fd, default_mode()) == 0;
    if (!ok) reason = file_error_text(errno);
  }
  ok = ok && write_all(fd, bytes, reason);
  // The descriptor is closed even after a failure, but then the earlier reason is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = file_error_text(errno);
  }
  // Renaming onto the resolved target, not path, leaves a symbolic link in place.
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    reason = file_error_text(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool write_new_file(const std::string& path, const std::string& bytes, std::string& reason) {
  // O_EXCL refuses an existing name, even a dangling link, so the unlink below removes only a file
  // created here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = file_error_text(errno);
    return false;
  }
  bool ok = write_all(fd, bytes, reason);
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = file_error_text(errno);
  }
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace platform
