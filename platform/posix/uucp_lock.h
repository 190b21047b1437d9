// UUCP lock files, the way other programs on the machine lock a serial port: LCK..NAME in the
// lock directory, NAME the device's real path below /dev with each "/" made "_" (LCK..ttyUSB0,
// LCK..pts_7), holding the owner's PID in the HDB format (ten right-aligned ASCII digits and a
// newline). The device line (device_line.h) takes one before it opens the port; flock on the
// open device is its business, not this file's.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::posix {

// /var/lock, or /run/lock where /var/lock is missing; empty when neither is a directory.
std::string default_lock_dir();

// "LCK..ttyUSB0" for "/dev/ttyUSB0", "LCK..pts_7" for "/dev/pts/7"; a path outside /dev
// gives its last part.
std::string lock_file_name(const std::string& real_path);

// "PID 1234 (minicom)": the process and its program name from /proc, or "PID 1234" alone when
// the name cannot be read.
std::string describe_process(pid_t pid);

class UucpLock {
 public:
  enum class Result {
    kTaken,   // the lock file is ours (a stale one of a dead process was taken over)
    kBusy,    // a live process holds it: `owner` says which
    kFailed,  // the lock file could not be written: `err` is the errno
  };

  UucpLock() = default;
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock for the device whose real path is `real_path`, in directory `dir`.
  // Creation is race-safe: a temporary file with our PID is linked to the lock name, so the
  // lock file never exists half-written and two takers cannot both succeed.
  Result acquire(const std::string& dir, const std::string& real_path, pid_t& owner, int& err);
  // Removes the lock file if we hold one.
  void release();
  // The same, with async-signal-safe calls only.
  void emergency_release();

  bool held() const { return held_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool held_ = false;
};

}  // namespace platform::posix
