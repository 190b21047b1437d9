// The shell command beside the program: what the child gets (the null device on its
// standard streams, none of our other descriptors, a session of its own, default signals),
// its end waking a poll on the pidfd, and a stop that ends a command which would not end.
#include "platform/posix/shell_command.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using platform::posix::ShellCommand;

class ShellCommandTest : public ::testing::Test {
 protected:
  ShellCommandTest() {
    dir_ = std::filesystem::temp_directory_path() / ("shell-cmd-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~ShellCommandTest() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
  std::string read(const char* name) {
    std::ifstream f(path(name));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Waits the way the host does: poll on the pidfd, then reap.
  void wait_end(ShellCommand& c) {
    while (c.running()) {
      pollfd p{c.wake_fd(), POLLIN, 0};
      poll(&p, 1, c.wake_fd() < 0 ? 10 : 5000);
    }
  }
  std::filesystem::path dir_;
};

TEST_F(ShellCommandTest, ChildGetsNullStreamsItsOwnSessionAndDefaultSignals) {
  // Ours to leak, if the child inherited descriptors: an ordinary pipe and SIGPIPE ignored.
  int leak[2];
  ASSERT_EQ(pipe(leak), 0);
  signal(SIGPIPE, SIG_IGN);
  ShellCommand c;
  const std::string script =
      "cd " + dir_.string() + " && s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2);"
      " echo \"$s\" > streams;"
      " ls /proc/$$/fd | tr '\\n' ' ' > fds; echo $$ > pid; ps -o sid= -p $$ | tr -d ' ' > sid;"
      " grep SigIgn /proc/$$/status > ignored; echo visible; echo also >&2";
  ASSERT_TRUE(c.start(script.c_str()));
  EXPECT_GE(c.wake_fd(), 0);
  wait_end(c);
  signal(SIGPIPE, SIG_DFL);
  close(leak[0]);
  close(leak[1]);
  EXPECT_EQ(read("streams"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(read("fds").substr(0, 6), "0 1 2 ");
  EXPECT_EQ(read("fds").size(), 6u) << read("fds");
  EXPECT_EQ(read("sid"), read("pid"));  // the shell leads a session of its own
  // SIGPIPE (13, mask bit 12) is back at its default, though we ignore it.
  const std::string ignored = read("ignored");
  ASSERT_EQ(ignored.substr(0, 8), "SigIgn:\t");
  EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_FALSE(c.active());
}

TEST_F(ShellCommandTest, EndWakesThePollAndEmptyCommandRuns) {
  ShellCommand c;
  ASSERT_TRUE(c.start(""));
  const auto t0 = std::chrono::steady_clock::now();
  wait_end(c);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  ASSERT_TRUE(c.start(("sleep 0.2; echo done > " + path("out")).c_str()));
  EXPECT_FALSE(c.start("true")) << "one at a time";
  wait_end(c);
  EXPECT_EQ(read("out"), "done\n");
}

TEST_F(ShellCommandTest, StopEndsTheWholeGroupAtOnce) {
  ShellCommand c;
  ASSERT_TRUE(c.start(("sleep 100 & echo $! > " + path("child") + "; wait").c_str()));
  while (read("child").empty()) usleep(10'000);
  const pid_t child = std::stoi(read("child"));
  const auto t0 = std::chrono::steady_clock::now();
  c.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_FALSE(c.running());
  // The background sleep went with its group (a zombie at most, until init reaps it).
  usleep(50'000);
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  std::string s;
  std::getline(stat, s);
  EXPECT_TRUE(s.empty() || s.find(") Z") != std::string::npos) << s;
}

}  // namespace
