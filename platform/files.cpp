#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::FILE* open_regular_file(const char* name, const char* mode, int& err) {
  err = 0;
  const bool plus = std::strchr(mode, '+') != nullptr;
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

}  // namespace platform
