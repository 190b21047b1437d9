#include "platform/posix/uucp_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

using platform::posix::lock_file_name;
using platform::posix::UucpLock;
using Result = UucpLock::Result;

// A process that has certainly ended: a child already reaped.
pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class UucpLockTest : public ::testing::Test {
 protected:
  std::string lock_path() const { return dir / "LCK..ttyS7"; }
  Result acquire(UucpLock& lock) { return lock.acquire(dir.path, "/dev/ttyS7", owner, err); }

  TempDir dir;
  pid_t owner = 0;
  int err = 0;
};

// As other programs name theirs: the path below /dev, each "/" made "_".
TEST(UucpLockName, IsTheRealPathBelowDev) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/usb-FTDI", "LCK..serial_by-id_usb-FTDI"},
      {"/tmp/ttyS9", "LCK..ttyS9"},  // not below /dev: its last part
  };
  for (auto [path, name] : cases) EXPECT_EQ(lock_file_name(path), name) << path;
}

TEST_F(UucpLockTest, HoldsOurPidInHdbFormatUntilReleased) {
  UucpLock lock;
  ASSERT_EQ(acquire(lock), Result::kTaken);
  EXPECT_EQ(lock.path(), lock_path());
  EXPECT_EQ(slurp(lock_path()), hdb(getpid()));
  EXPECT_EQ(slurp(lock_path()).size(), 11u);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path)->path().string(), lock_path())
      << "no temporary file is left behind";
  lock.release();
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(UucpLockTest, StaleLocksAreTakenOver) {
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"a dead process's PID", hdb(dead_pid())},
      {"a dead PID without padding", std::to_string(dead_pid()) + "\n"},
      {"an empty file", ""},
      {"text", "hello\n"},
      {"the old binary format", std::string("\x39\x30\x00\x00", 4)},
      {"PID zero", hdb(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(lock_path(), std::ios::binary) << c.content;
    UucpLock lock;
    EXPECT_EQ(acquire(lock), Result::kTaken);
    EXPECT_EQ(slurp(lock_path()), hdb(getpid()));
  }
}

TEST_F(UucpLockTest, LiveOwnerKeepsIt) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::ofstream(lock_path()) << hdb(child);
  UucpLock lock;
  EXPECT_EQ(acquire(lock), Result::kBusy);
  EXPECT_EQ(owner, child);
  EXPECT_EQ(slurp(lock_path()), hdb(child)) << "untouched";
  EXPECT_FALSE(lock.held());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  // The same process asking twice is refused too: one port, one user.
  UucpLock first, second;
  std::filesystem::remove(lock_path());
  ASSERT_EQ(acquire(first), Result::kTaken);
  EXPECT_EQ(acquire(second), Result::kBusy);
  EXPECT_EQ(owner, getpid());
}

TEST_F(UucpLockTest, ReleaseLeavesALockSomeoneElseWrote) {
  UucpLock lock;
  ASSERT_EQ(acquire(lock), Result::kTaken);
  std::ofstream(lock_path()) << hdb(1);
  lock.release();
  EXPECT_EQ(slurp(lock_path()), hdb(1));
}

// Something that is not a file under the lock's name (a FIFO nobody writes to) must not
// stall the open: it is no lock, and is taken over like any unreadable one.
TEST_F(UucpLockTest, FifoUnderTheLockNameDoesNotBlock) {
  ASSERT_EQ(mkfifo(lock_path().c_str(), 0644), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(3);  // a blocked open ends the child by SIGALRM
    UucpLock lock;
    pid_t o;
    int e;
    _exit(lock.acquire(dir.path, "/dev/ttyS7", o, e) == Result::kTaken ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UucpLockHolder, IsDescribedByPidAndProgramName) {
  EXPECT_EQ(platform::posix::describe_process(getpid()),
            "PID " + std::to_string(getpid()) + " (" + own_name() + ")");
  const pid_t dead = dead_pid();
  EXPECT_EQ(platform::posix::describe_process(dead), "PID " + std::to_string(dead));
}

TEST_F(UucpLockTest, MissingDirectoryFails) {
  UucpLock lock;
  EXPECT_EQ(lock.acquire(dir / "none", "/dev/ttyS7", owner, err), Result::kFailed);
  EXPECT_EQ(err, ENOENT);
}

}  // namespace
}  // namespace posix_lines_test
