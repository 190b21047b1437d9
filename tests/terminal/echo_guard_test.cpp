// The answer mode's echo guard on its own, driven by injected time: each row is what a caller
// sends and when, and what goes back and when. Times in the rows are milliseconds.
#include "terminal/echo_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using terminal::EchoGuard;

struct Arrival {
  int64_t at_ms;
  std::string bytes;
};

struct Row {
  const char* name;
  std::vector<Arrival> in;
  // The echo as groups "@ms:bytes", one for each moment something went.
  std::string out;
};

// Feeds the arrivals in order, waking the guard at each deadline that falls before the next
// arrival (and at every one after the last), as the terminal loop does.
std::string run(const std::vector<Arrival>& in) {
  EchoGuard g;
  std::string trace;
  auto note = [&](int64_t at_us, const std::string& sent) {
    if (sent.empty()) return;
    if (!trace.empty()) trace += ' ';
    trace += "@" + std::to_string(at_us / 1000) + ":" + sent;
  };
  auto wake_until = [&](int64_t limit_us) {
    for (int guard = 0; g.holding() && guard < 100; ++guard) {
      const int64_t due = g.deadline_us();
      if (due < 0 || due > limit_us) return;
      std::string sent;
      g.advance(due, sent);
      note(due, sent);
    }
  };
  for (const Arrival& a : in) {
    const int64_t at_us = a.at_ms * 1000;
    wake_until(at_us);
    std::string sent;
    for (unsigned char c : a.bytes) g.push(c, at_us, sent);
    note(at_us, sent);
  }
  wake_until(INT64_MAX);
  if (g.holding()) trace += " (still holding)";
  return trace;
}

const Row kRows[] = {
    // What never needs holding.
    {"TextGoesAtOnce", {{0, "hello"}}, "@0:hello"},
    {"TwoPlusesGoAtOnce", {{0, "++"}}, "@0:++"},
    {"PlusesSplitByOtherBytesGoAtOnce", {{0, "++a++b+"}}, "@0:++a++b+"},
    // A third '+' waits the hold time after the second.
    {"ThirdPlusWaitsPastTheGuardTime", {{1000, "+++"}}, "@1000:++ @2200:+"},
    {"ManyPlusesGoTwoByTwo", {{0, "+++++"}}, "@0:++ @1200:++ @2400:+"},
    {"PlusOneMicrosecondTooSoonIsHeld", {{0, "++"}, {1199, "+"}}, "@0:++ @1200:+"},
    {"PlusAtTheHoldTimeGoesAtOnce", {{0, "++"}, {1200, "+"}}, "@0:++ @1200:+"},
    {"HoldRunsFromTheLastPlusEchoed", {{0, "+++"}, {1300, "+"}, {1400, "+"}},
     "@0:++ @1200:+ @1300:+ @2500:+"},
    // Another byte takes the held ones out at once, right before it.
    {"OtherByteReleasesHeldPlusesBeforeIt", {{0, "+++x"}}, "@0:+++x"},
    {"LaterByteReleasesHeldPlusesThen", {{0, "+++"}, {500, "b"}}, "@0:++ @500:+b"},
    {"CallerEscapeWithGuardTimes", {{1000, "+++"}, {5000, "hi+++x"}},
     "@1000:++ @2200:+ @5000:hi+++x"},
    {"ByteAfterReleaseStartsAFreshRun", {{0, "+++x++"}}, "@0:+++x++"},
};

TEST(EchoGuard, EchoesEverythingInOrderWithoutThreePlusesTogether) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.in), row.out);
  }
}

TEST(EchoGuard, DeadlineOnlyWhileHolding) {
  EchoGuard g;
  std::string sent;
  g.push('+', 0, sent);
  g.push('+', 0, sent);
  EXPECT_EQ(g.deadline_us(), -1);
  g.push('+', 10, sent);
  EXPECT_EQ(sent, "++");
  EXPECT_EQ(g.deadline_us(), EchoGuard::kPlusHoldUs);
  g.advance(EchoGuard::kPlusHoldUs - 1, sent);
  EXPECT_EQ(sent, "++");
  g.advance(EchoGuard::kPlusHoldUs, sent);
  EXPECT_EQ(sent, "+++");
  EXPECT_EQ(g.deadline_us(), -1);
}

}  // namespace
