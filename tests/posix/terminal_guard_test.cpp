// The terminal comes back on every way out: an orderly close, a stop (and is taken again on
// continuing), an end signal (ended within half
// a second through the signal pipe, lines cleaned up, status 128 + signal), a crash signal
// (restored, lines cleaned up, then killed by the signal itself), and the terminal going away
// (ended quietly, without spinning on the dead descriptor).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/posix/pty_child.h"
#include "platform/posix/monotonic_clock.h"

using posix_test::PtyChild;
using posix_test::PtyOptions;

namespace {

constexpr char kEndMark[] = "ENDMARK";

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

int64_t now_ms() { return platform::posix::monotonic_us() / 1000; }

// A child running the test program with a marker line, started and drawn; the terminal's
// mode as it was before the program took it.
struct RestoreTest : ::testing::Test {
  void start(const PtyOptions& options = {}) {
    char path[] = "/tmp/posix_guard_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    marker = path;
    const std::string m = marker;
    child = std::make_unique<PtyChild>(options, [m] {
      return posix_test::run_program(
          [](platform::Machine& pc) { posix_test::put_text(pc, 73, 25, kEndMark, 0x07); }, m);
    });
    before = child->initial;
    ASSERT_TRUE(child->read_until_contains(kEndMark)) << child->output;
    ASSERT_FALSE(child->mode().c_lflag & ECHO) << "the program never took the terminal";
    child->output.clear();
  }
  // An insert cursor, then a hidden one: both for the way out to undo.
  void change_cursor() {
    child->type("i");
    ASSERT_TRUE(child->read_until_contains("\033[2 q"));
    child->type("h");
    ASSERT_TRUE(child->read_until_contains("\033[?25l"));
    child->output.clear();
  }
  void TearDown() override {
    if (!marker.empty()) unlink(marker.c_str());
  }
  bool marker_exists() const {
    struct stat st;
    return stat(marker.c_str(), &st) == 0;
  }
  void expect_mode_restored() {
    const termios after = child->mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
  void expect_screen_restored() {
    // xterm-256color: leave the alternate screen, cursor visible, default cursor shape.
    EXPECT_NE(child->output.find("\033[?1049l"), std::string::npos);
    EXPECT_NE(child->output.find("\033[?25h"), std::string::npos);
    EXPECT_NE(child->output.find("\033[0 q"), std::string::npos);
  }

  std::string marker;
  std::unique_ptr<PtyChild> child;
  termios before{};
};

TEST_F(RestoreTest, CloseGivesTheTerminalBack) {
  start();
  change_cursor();
  child->type("q");
  ASSERT_TRUE(child->wait_exit());
  ASSERT_TRUE(WIFEXITED(child->status));
  EXPECT_EQ(WEXITSTATUS(child->status), 0);
  expect_mode_restored();
  expect_screen_restored();
}

TEST_F(RestoreTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  start();
  change_cursor();
  kill(child->pid, SIGTSTP);
  ASSERT_TRUE(child->wait_stopped()) << "SIGTSTP did not stop the program";
  expect_mode_restored();
  expect_screen_restored();

  child->output.clear();
  kill(child->pid, SIGCONT);
  EXPECT_TRUE(child->read_until_contains(kEndMark)) << "no redraw after SIGCONT";
  EXPECT_FALSE(child->mode().c_lflag & ECHO) << "raw mode not taken again";
  child->type("q");
  ASSERT_TRUE(child->wait_exit());
  EXPECT_TRUE(WIFEXITED(child->status) && WEXITSTATUS(child->status) == 0);
  expect_mode_restored();
}

class EndSignal : public RestoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignal, EndsPromptlyRestoredWithLinesCleanedUp) {
  const int sig = GetParam();
  start();
  change_cursor();
  const int64_t sent = now_ms();
  kill(child->pid, sig);
  ASSERT_TRUE(child->wait_exit(2000));
  EXPECT_LT(now_ms() - sent, 500) << "the signal pipe should wake the program's long wait";
  ASSERT_TRUE(WIFEXITED(child->status)) << "killed by signal " << WTERMSIG(child->status);
  EXPECT_EQ(WEXITSTATUS(child->status), 128 + sig);
  EXPECT_FALSE(marker_exists()) << "the line was not cleaned up";
  expect_mode_restored();
  expect_screen_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class CrashSignal : public RestoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(CrashSignal, RestoresThenDiesByTheSignal) {
  const int sig = GetParam();
  start();
  change_cursor();
  kill(child->pid, sig);
  ASSERT_TRUE(child->wait_exit());
  ASSERT_TRUE(WIFSIGNALED(child->status)) << "exited with " << WEXITSTATUS(child->status);
  EXPECT_EQ(WTERMSIG(child->status), sig);
  EXPECT_FALSE(marker_exists()) << "emergency_cleanup of the line did not run";
  expect_mode_restored();
  expect_screen_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Every other signal whose default action ends the process goes the same way: nothing may
// leave the terminal raw or the lines' link and lock behind.
INSTANTIATE_TEST_SUITE_P(
    Fatal, CrashSignal,
    ::testing::Values(SIGXFSZ, SIGXCPU, SIGSYS, SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                      SIGIO, SIGSTKFLT, SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
    [](const auto& info) {
      if (info.param >= SIGRTMIN) return "RT" + std::to_string(info.param);
      return std::string(sigabbrev_np(info.param));
    });

TEST_F(RestoreTest, RealFaultRestoresThenDies) {
  start();
  child->type("x");  // writes through a null pointer
  ASSERT_TRUE(child->wait_exit());
  ASSERT_TRUE(WIFSIGNALED(child->status));
  EXPECT_EQ(WTERMSIG(child->status), SIGSEGV);
  EXPECT_FALSE(marker_exists());
  expect_mode_restored();
  EXPECT_NE(child->output.find("\033[?1049l"), std::string::npos);
}

class TerminalGone : public RestoreTest, public ::testing::WithParamInterface<bool> {};

// As controlling terminal the kernel also sends SIGHUP; otherwise only the dead descriptor
// (EIO on read) tells.
TEST_P(TerminalGone, EndsQuietlyWithoutSpinning) {
  start({.controlling = GetParam()});
  const int64_t gone = now_ms();
  child->hang_up();
  ASSERT_TRUE(child->wait_exit(2000)) << "the program did not notice its terminal went away";
  EXPECT_LT(now_ms() - gone, 1000);
  ASSERT_TRUE(WIFEXITED(child->status));
  EXPECT_EQ(WEXITSTATUS(child->status), 128 + SIGHUP);
  EXPECT_FALSE(marker_exists());
  EXPECT_LT(seconds(child->usage.ru_utime) + seconds(child->usage.ru_stime), 0.25)
      << "CPU time: the program spun";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalGone, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Controlling" : "NotControlling");
});

}  // namespace
