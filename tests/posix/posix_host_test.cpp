// The host's wait and keyboard, in this process: one poll that sleeps until something the
// machine can consume (never a line event it did not ask for), wakes for a line's deadline
// and services it, hands typed bytes over as they came, stops polling a terminal that went
// away, wakes on signals through the pipe; and the lines it owns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/monotonic_clock.h"

using platform::WaitInterest;
using platform::posix::PosixHost;
using platform::posix::PosixLine;

namespace {

int64_t now_us() { return platform::posix::monotonic_us(); }

// A line over a pipe the test writes into; it records what the host's poll told it and when
// it was serviced.
class PipeLine : public PosixLine {
 public:
  explicit PipeLine(bool* destroyed = nullptr) : destroyed_(destroyed) {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeLine() override {
    close(fds_[0]);
    close(fds_[1]);
    if (destroyed_) *destroyed_ = true;
  }
  std::string name() const override { return "pipe"; }
  void configure(const platform::LineFormat&) override {}
  void set_control(bool, bool) override {}
  bool carrier() override { return true; }
  size_t read(uint8_t*, size_t) override { return 0; }
  size_t write(const uint8_t*, size_t n) override { return n; }
  void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool) override {
    if (want_read) fds.push_back({fds_[0], POLLIN, 0});
  }
  void after_poll(const pollfd* fds, size_t count) override {
    readable = count == 1 && (fds[0].revents & POLLIN);
    ++polls;
  }
  int64_t next_deadline_us() override { return deadline; }
  void service(int64_t now) override {
    serviced_at = now;
    deadline = -1;
  }

  void feed() { (void)!::write(fds_[1], "x", 1); }

  bool readable = false;
  int polls = 0;
  int64_t deadline = -1;
  int64_t serviced_at = -1;

 private:
  int fds_[2];
  bool* destroyed_;
};

// A host with no terminal: only its lines and its clock.
struct PosixHostWait : ::testing::Test {
  PosixHostWait() {
    auto owned = std::make_unique<PipeLine>();
    line = owned.get();
    host.set_line(1, std::move(owned));
  }
  int64_t timed_wait(int64_t timeout_us, const WaitInterest& interest) {
    const int64_t start = now_us();
    host.wait(timeout_us, interest);
    return now_us() - start;
  }
  PosixHost host{"varnoket"};
  PipeLine* line;
};

TEST_F(PosixHostWait, PollsALineOnlyForWhatTheMachineCanTake) {
  line->feed();
  // Bytes are there, but the machine cannot take them: the wait sleeps its full time.
  EXPECT_GE(timed_wait(100'000, {}), 95'000);
  EXPECT_FALSE(line->readable);
  WaitInterest reading;
  reading.line_read[0] = true;
  EXPECT_LT(timed_wait(2'000'000, reading), 50'000);
  EXPECT_TRUE(line->readable);
  EXPECT_EQ(line->polls, 2) << "after_poll runs on every wait";
}

TEST_F(PosixHostWait, LineDeadlineShortensTheWaitAndIsServiced) {
  line->deadline = now_us() + 30'000;
  const int64_t due = line->deadline;
  const int64_t slept = timed_wait(-1, {});
  EXPECT_GE(slept, 25'000);
  EXPECT_LT(slept, 500'000);
  EXPECT_GE(line->serviced_at, due);
  // A deadline already past: no sleep at all.
  line->deadline = now_us() - 1;
  EXPECT_LT(timed_wait(-1, {}), 20'000);
}

TEST_F(PosixHostWait, ZeroTimeoutReturnsAtOnce) { EXPECT_LT(timed_wait(0, {}), 20'000); }

TEST(PosixHostLines, OwnsReplacesAndClosesItsLines) {
  bool first_gone = false, second_gone = false;
  PosixHost host("varnoket");
  auto first = std::make_unique<PipeLine>(&first_gone);
  PipeLine* first_ptr = first.get();
  host.set_line(1, std::move(first));
  EXPECT_EQ(host.line(1), first_ptr);
  EXPECT_EQ(host.line(2), nullptr);
  EXPECT_EQ(host.line(0), nullptr);
  EXPECT_EQ(host.line(3), nullptr);
  host.set_line(1, std::make_unique<PipeLine>(&second_gone));
  EXPECT_TRUE(first_gone);
  EXPECT_FALSE(second_gone);
  host.close();
  EXPECT_TRUE(second_gone);
  EXPECT_EQ(host.line(1), nullptr);
}

// A host open on a pseudo-terminal this process plays the far side of.
struct PosixHostTerminal : ::testing::Test {
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    host = std::make_unique<PosixHost>("varnoket", slave, slave);
    std::string error;
    ASSERT_TRUE(host->open(error)) << error;
    drain();
  }
  void TearDown() override {
    if (host) host->close();
    if (master >= 0) close(master);
    close(slave);
  }
  void drain() {
    char buf[4096];
    while (master >= 0 && ::read(master, buf, sizeof buf) > 0) {
    }
  }
  std::string keyboard() {
    std::string out;
    uint8_t buf[64];
    for (size_t n; (n = host->read_keyboard(buf, sizeof buf)) > 0;) out.append((char*)buf, n);
    return out;
  }

  int master = -1, slave = -1;
  std::unique_ptr<PosixHost> host;
};

TEST_F(PosixHostTerminal, TypedBytesComeThroughAsTheyWere) {
  // Raw: no CR to LF, and Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys, not signals or flow.
  const std::string typed = "a\r\x03\x1a\x13\x11\x1b[A\xc3\xa9";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  host->wait(1'000'000, {});
  EXPECT_EQ(keyboard(), typed);
  EXPECT_FALSE(host->end_requested());
  // Nothing more typed: nothing more read.
  host->wait(0, {});
  EXPECT_EQ(keyboard(), "");
}

TEST_F(PosixHostTerminal, KeyStringsComeFromTerminfo) {
  std::vector<std::pair<std::string, int>> got;
  host->register_keys([&](std::string_view s, int key) { got.emplace_back(s, key); });
  // xterm-256color's entry, in keypad-transmit mode.
  for (const auto& want : std::vector<std::pair<std::string, int>>{{"\033OP", keys::kF1},
                                                                   {"\033[21~", keys::kF10},
                                                                   {"\033OA", keys::kUp},
                                                                   {"\033OH", keys::kHome},
                                                                   {"\033[3~", keys::kDel},
                                                                   {"\033[6~", keys::kPgDn},
                                                                   {"\033[Z", keys::kShiftTab},
                                                                   {"\033[1;5D", keys::kCtrlLeft}})
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want.first.substr(1);
}

TEST_F(PosixHostTerminal, TerminalGoneEndsAndIsNotPolledAgain) {
  close(master);
  master = -1;
  const int64_t start = now_us();
  host->wait(1'000'000, {});
  EXPECT_LT(now_us() - start, 200'000);
  EXPECT_TRUE(host->end_requested());
  EXPECT_TRUE(host->terminal_gone());
  EXPECT_EQ(host->end_status(), 128 + SIGHUP);
  // The dead descriptor would be readable forever: the waits must really sleep.
  const int64_t waits = now_us();
  for (int i = 0; i < 5; ++i) host->wait(20'000, {});
  EXPECT_GE(now_us() - waits, 95'000);
}

TEST_F(PosixHostTerminal, WindowChangeAsksForAFullPresent) {
  platform::TextScreen screen;
  host->present(screen, {});
  drain();
  EXPECT_FALSE(host->needs_present());
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  ioctl(master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);  // the pty is not our controlling terminal: no SIGWINCH of its own
  const int64_t start = now_us();
  host->wait(1'000'000, {});
  EXPECT_LT(now_us() - start, 200'000);
  EXPECT_TRUE(host->needs_present());
  EXPECT_FALSE(host->end_requested());
  host->present(screen, {});
  EXPECT_FALSE(host->needs_present());
}

TEST_F(PosixHostTerminal, EndSignalWakesTheWait) {
  raise(SIGTERM);
  const int64_t start = now_us();
  host->wait(-1, {});
  EXPECT_LT(now_us() - start, 200'000);
  EXPECT_TRUE(host->end_requested());
  EXPECT_EQ(host->end_status(), 128 + SIGTERM);
  host->close();  // also calls off the watchdog the signal armed
  EXPECT_FALSE(host->end_requested());
}

}  // namespace

// A line whose sending side is a pipe nobody reads but the test.
class FullPipeLine : public PipeLine {
 public:
  FullPipeLine() {
    if (pipe2(out_, O_NONBLOCK) != 0) out_[0] = out_[1] = -1;
  }
  ~FullPipeLine() override {
    close(out_[0]);
    close(out_[1]);
  }
  void add_poll_fds(std::vector<pollfd>& fds, bool, bool want_write) override {
    if (want_write) fds.push_back({out_[1], POLLOUT, 0});
  }
  void fill() {
    char block[4096] = {};
    while (::write(out_[1], block, sizeof block) > 0) {
    }
  }
  void drain() {
    char block[4096];
    while (::read(out_[0], block, sizeof block) > 0) {
    }
  }

 private:
  int out_[2];
};

int64_t cpu_us() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Room that comes at once makes a wait for room poll a moment before it sleeps; a reader
// that stops reading ends that after one moment, and never costs a waiting line its CPU.
TEST(PosixHostSending, BriefPollingFollowsHowSoonTheLineTakesMore) {
  PosixHost host{"varnoket"};
  auto owned = std::make_unique<FullPipeLine>();
  FullPipeLine* line = owned.get();
  host.set_line(1, std::move(owned));
  WaitInterest sending;
  sending.line_write[0] = true;

  EXPECT_FALSE(host.brief_polling());
  host.wait(1'000'000, sending);  // room is there: the wait ends at once
  EXPECT_TRUE(host.brief_polling());

  line->fill();
  // Waits that would not sleep say nothing of the reader (the machine asks so between
  // every two deliveries).
  for (int i = 0; i < 5; ++i) host.wait(0, sending);
  EXPECT_TRUE(host.brief_polling());
  // Nor do waits whose deadline comes within the moment (a frame due, a timer).
  for (int i = 0; i < 5; ++i) host.wait(50, sending);
  EXPECT_TRUE(host.brief_polling());

  const int64_t cpu = cpu_us();
  const int64_t start = now_us();
  host.wait(100'000, sending);
  host.wait(100'000, sending);
  EXPECT_GE(now_us() - start, 190'000);
  EXPECT_FALSE(host.brief_polling());
  EXPECT_LT(cpu_us() - cpu, 20'000) << "a reader that stopped costs one moment, not the wait";

  line->drain();
  host.wait(1'000'000, sending);
  EXPECT_TRUE(host.brief_polling());
}
