// A shell command run beside the program (the script's `system`): /bin/sh -c COMMAND with its
// standard streams on /dev/null and no other descriptor of ours, in a session of its own (so
// it has no controlling terminal and cannot draw on or read from ours), every signal at its
// default disposition and none blocked. Its end is watched through a pidfd that the host
// polls with everything else; without pidfds the host looks every few milliseconds.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform::posix {

class ShellCommand {
 public:
  static constexpr int64_t kPollIntervalUs = 10'000;  // without a pidfd

  ShellCommand() = default;
  ~ShellCommand() { stop(); }
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;

  // False when the shell could not be started (or one is still running).
  bool start(const char* command);
  // True while it runs; reaps it once it has ended.
  bool running();
  // Kills its process group and reaps it. Does nothing when none runs.
  void stop();
  // Readable when it has ended; -1 when none runs or no pidfd could be had.
  int wake_fd() const { return pidfd_; }
  bool active() const { return pid_ > 0; }

 private:
  void forget();

  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace platform::posix
