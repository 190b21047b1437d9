#include "platform/posix/uucp_lock.h"

#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace platform::posix {

namespace {

bool is_dir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr int kNoFile = -2;      // the lock file went away while we looked
constexpr int kUnparsable = -1;  // not the PID of anything

// The PID in a lock file: ASCII digits with optional surrounding blanks and a newline.
// Anything else (the old binary format, an empty or torn file, a FIFO or a device put there
// under the lock's name, which is opened without blocking and not read) counts as unparsable.
long read_owner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? kNoFile : kUnparsable;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kUnparsable;
  }
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return kUnparsable;
  long pid = 0;
  ssize_t i = 0;
  while (i < n && buf[i] == ' ') ++i;
  const ssize_t digits_start = i;
  for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    pid = pid * 10 + (buf[i] - '0');
    if (pid > 0x7FFFFFFF) return kUnparsable;
  }
  if (i == digits_start) return kUnparsable;
  for (; i < n; ++i)
    if (buf[i] != '\n' && buf[i] != ' ' && buf[i] != '\r') return kUnparsable;
  return pid > 0 ? pid : kUnparsable;
}

bool alive(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::string default_lock_dir() {
  if (is_dir("/var/lock")) return "/var/lock";
  if (is_dir("/run/lock")) return "/run/lock";
  return {};
}

std::string lock_file_name(const std::string& real_path) {
  constexpr std::string_view kDev = "/dev/";
  if (real_path.size() > kDev.size() && real_path.starts_with(kDev)) {
    std::string name = real_path.substr(kDev.size());
    for (char& c : name)
      if (c == '/') c = '_';
    return "LCK.." + name;
  }
  const size_t slash = real_path.rfind('/');
  return "LCK.." + (slash == std::string::npos ? real_path : real_path.substr(slash + 1));
}

std::string describe_process(pid_t pid) {
  std::string text = "PID " + std::to_string(pid);
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return text;
  char buf[64];  // the kernel keeps at most 16 bytes of the name
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string name;
  for (ssize_t i = 0; i < n && buf[i] != '\n'; ++i)
    if (buf[i] >= 32 && buf[i] < 127) name += buf[i];
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

UucpLock::Result UucpLock::acquire(const std::string& dir, const std::string& real_path,
                                   pid_t& owner, int& err) {
  release();
  const std::string path = dir + "/" + lock_file_name(real_path);
  const pid_t self = getpid();
  char content[16];
  const int len = std::snprintf(content, sizeof content, "%10ld\n", long(self));

  // The temporary's name is ours alone (PID), so O_EXCL only meets a leftover of a dead
  // process of the same PID, which we may remove.
  const std::string tmp = dir + "/LTMP." + std::to_string(self);
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0644);
  if (fd < 0) {
    err = errno;
    return Result::kFailed;
  }
  fchmod(fd, 0644);  // readable by every program that checks the lock, whatever our umask
  const bool written = write_all(fd, content, size_t(len));
  err = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return Result::kFailed;
  }

  Result result = Result::kFailed;
  err = EEXIST;
  // A few rounds: each either takes the lock, finds a live owner, or clears a stale file.
  for (int round = 0; round < 4; ++round) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      result = Result::kTaken;
      break;
    }
    if (errno != EEXIST) {
      err = errno;
      break;
    }
    const long pid = read_owner(path);
    if (pid == kNoFile) continue;
    if (pid > 0 && alive(pid)) {
      owner = pid_t(pid);
      result = Result::kBusy;
      break;
    }
    // Stale: its owner is dead, or it holds no PID at all.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      err = errno;
      break;
    }
  }
  ::unlink(tmp.c_str());
  if (result == Result::kTaken) {
    path_ = path;
    held_ = true;
  }
  return result;
}

void UucpLock::release() {
  if (!held_) return;
  // Only our own lock: a file someone replaced it with is theirs.
  if (read_owner(path_) == long(getpid())) ::unlink(path_.c_str());
  held_ = false;
}

void UucpLock::emergency_release() {
  if (!held_) return;
  ::unlink(path_.c_str());
  held_ = false;
}

}  // namespace platform::posix
