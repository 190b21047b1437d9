// The small PC's delivery rules: received bytes reach the handler only when the UART, its
// OUT2 gate and the 8259 allow it; a byte the handler leaves stays in the register; ticks are
// delivered once each, on waking; waits jump virtual time.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/keys.h"
#include "platform/machine.h"

using platform::fake::FakePc;

namespace {

std::string g_received;
bool g_take = true;
int g_ticks = 0;

void rx_handler() {
  platform::outp(0x20, 0x20);
  if (!g_take) return;
  g_received += char(platform::inp(0x3F8));
}
void tick_handler() { ++g_ticks; }

struct MachineTest : ::testing::Test {
  void SetUp() override {
    g_received.clear();
    g_take = true;
    g_ticks = 0;
  }
  void enable_com1() {
    platform::set_vector(platform::kCom1Vector, &rx_handler);
    platform::outp(0x3FC, 0x0B);                      // DTR, RTS, OUT2
    platform::outp(0x21, platform::inp(0x21) & ~0x10);  // unmask IRQ 4
    platform::outp(0x3F9, 0x01);                      // receive interrupt
  }
  FakePc pc;
};

TEST_F(MachineTest, ReceivedBytesNeedIerOut2AndUnmaskedIrq) {
  pc.line().send("ab");
  platform::set_vector(platform::kCom1Vector, &rx_handler);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_received, "");  // nothing enabled yet
  platform::outp(0x3F9, 0x01);
  platform::outp(0x3FC, 0x0B);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_received, "");  // still masked at the 8259
  platform::outp(0x21, platform::inp(0x21) & ~0x10);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_received, "ab");
}

TEST_F(MachineTest, ByteLeftInRegisterIsNotLostAndRaisesAgain) {
  enable_com1();
  g_take = false;
  pc.line().send("xyz");
  pc.machine.wait_ticks(0);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_received, "");
  g_take = true;
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_received, "xyz");
}

TEST_F(MachineTest, LineControlAndDivisorReachTheLine) {
  platform::outp(0x3FB, 0x80 | 0x1A);
  platform::outp(0x3F8, 48);
  platform::outp(0x3F9, 0);
  platform::outp(0x3FB, 0x1A);
  EXPECT_EQ(pc.line().format, (platform::LineFormat{2400, 7, 'E', 1}));
  platform::outp(0x3FB, 0x80 | 0x07);
  platform::outp(0x3F8, 0x17);
  platform::outp(0x3F9, 4);
  platform::outp(0x3FB, 0x07);
  EXPECT_EQ(pc.line().format, (platform::LineFormat{110, 8, 'N', 2}));
  platform::outp(0x3FC, 0x03);
  EXPECT_TRUE(pc.line().dtr);
  pc.line().carrier_on = true;
  EXPECT_EQ(platform::inp(0x3FE) & 0x80, 0x80);
}

TEST_F(MachineTest, TicksArriveOncePerElapsedTickOnWaking) {
  platform::set_vector(platform::kTickVector, &tick_handler);
  // 18.2 ticks a second: one second of sleep delivers 18 (or 19) ticks, no more, no fewer.
  pc.machine.pause_seconds(10);
  EXPECT_NEAR(g_ticks, 182, 1);
  const int before = g_ticks;
  pc.machine.wait_ticks(19);
  EXPECT_EQ(g_ticks - before, 19);
}

// Two things timed (a flow-control hold running out, a log to flush): the earlier one's
// wake-up must not use up the later one's, even within one tick, where nothing of the tick
// handler runs to ask again.
TEST_F(MachineTest, EveryWakeUpAskedForComes) {
  const int64_t start = pc.host.now_us();
  pc.machine.wake_by(start + 10'000'000);
  pc.machine.wake_by(start + 10'000);
  pc.machine.wait_ticks(-1);
  EXPECT_EQ(pc.host.now_us(), start + 10'000);
  pc.machine.wait_ticks(-1);
  EXPECT_EQ(pc.host.now_us(), start + 10'000'000);
  EXPECT_THROW(pc.machine.wait_ticks(-1), platform::fake::Starved) << "each comes once";
}

// The lines' notices reach the program with their COM port, oldest first; a program that
// does not take them keeps only the latest sixteen.
TEST_F(MachineTest, LineNoticesComeWithTheirPortOldestFirstAndBounded) {
  pc.line(1).notices = {"one gone", "one back"};
  pc.line(2).notices = {"two refused"};
  pc.machine.wait_ticks(0);
  std::vector<std::pair<int, std::string>> got;
  int port = 0;
  std::string text;
  EXPECT_TRUE(pc.machine.line_notice_waiting());
  while (pc.machine.take_line_notice(port, text)) got.emplace_back(port, text);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                     {1, "one gone"}, {1, "one back"}, {2, "two refused"}}));
  EXPECT_FALSE(pc.machine.line_notice_waiting());

  for (int i = 0; i < 20; ++i) {
    pc.line(1).notices.push_back("n" + std::to_string(i));
    pc.machine.wait_ticks(0);
  }
  got.clear();
  while (pc.machine.take_line_notice(port, text)) got.emplace_back(port, text);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.front().second, "n4");
  EXPECT_EQ(got.back().second, "n19");
}

TEST_F(MachineTest, IdleWaitWithNothingScriptedIsAFailureNotAHang) {
  EXPECT_THROW(pc.machine.wait_ticks(-1), platform::fake::Starved);
}

TEST_F(MachineTest, ExtendedKeysReadAsZeroThenScan) {
  pc.host.type({keys::kF10, 'a'});
  EXPECT_EQ(pc.machine.read_key_byte(), 0);
  EXPECT_EQ(pc.machine.read_key_byte(), 68);
  EXPECT_EQ(pc.machine.read_key_byte(), 'a');
}

TEST_F(MachineTest, SentBytesReachTheLineAtTheNextWait) {
  platform::outp(0x3F8, 'A');
  platform::outp(0x3F8, 'T');
  EXPECT_TRUE(platform::inp(0x3FD) & 0x20);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(pc.line().sent_text(), "AT");
}

// A run written to the transmitter in one call does what single writes, each after a look at
// THRE, do: as many bytes taken, the same bytes reach the line in order, nothing is lost when
// the line takes little or nothing; with the divisor latch open the writes are the latch's.
TEST_F(MachineTest, ARunOfTransmitWritesIsThoseWritesWhileThereIsRoom) {
  constexpr size_t kCap = platform::Uart::kTxCapacity;
  struct Case {
    const char* what;
    size_t bytes;
    size_t line_takes;  // per write() of the line
  } cases[] = {
      {"a few", 5, SIZE_MAX},
      {"exactly full", kCap, SIZE_MAX},
      {"more than it holds", 3 * kCap + 7, SIZE_MAX},
      {"a line that takes a little at a time", 2 * kCap + 1, 100},
      {"a line that takes nothing", kCap + 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    std::vector<uint8_t> got[2];
    size_t taken[2];
    uint8_t lsr[2];
    for (int way = 0; way < 2; ++way) {
      pc.line().sent.clear();
      pc.line().write_capacity = c.line_takes;
      if (way == 0) {
        size_t i = 0;
        while (i < bytes.size() && (platform::inp(0x3FD) & platform::Uart::kLsrThrEmpty))
          platform::outp(0x3F8, bytes[i++]);
        taken[way] = i;
      } else {
        taken[way] = platform::outp_run(0x3F8, bytes.data(), bytes.size());
      }
      lsr[way] = platform::inp(0x3FD);
      pc.line().write_capacity = SIZE_MAX;
      pc.machine.wait_ticks(0);
      got[way] = pc.line().sent;
    }
    EXPECT_EQ(taken[1], taken[0]);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(lsr[1], lsr[0]);
    EXPECT_EQ(got[1], std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(taken[1])));
    if (c.line_takes == SIZE_MAX) {
      EXPECT_EQ(taken[1], bytes.size());
    }
  }
  pc.line().sent.clear();
  platform::outp(0x3FB, 0x83);  // the divisor latch
  const uint8_t divisor[] = {0x30};
  platform::outp_run(0x3F8, divisor, 1);
  platform::outp(0x3FB, 0x03);
  EXPECT_EQ(pc.machine.uart(1).divisor(), 0x30);
  pc.machine.wait_ticks(0);
  EXPECT_TRUE(pc.line().sent.empty());
}

// The screen follows the terminal's size at the next wait, within the sizes the programs lay
// out on; the handler lays it out (here: counts and resizes).
struct SizeCase {
  const char* name;
  int terminal_columns, terminal_rows;
  int columns, rows;  // the screen's afterwards
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::pair<int, int>> g_layouts;
void count_layout(int columns, int rows) {
  g_layouts.emplace_back(columns, rows);
  platform::screen().resize(columns, rows);
}

class ScreenSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScreenSize, FollowsTheTerminalAtTheNextWait) {
  const SizeCase& c = GetParam();
  g_layouts.clear();
  FakePc pc;
  pc.machine.set_resize_handler(count_layout);
  pc.host.resize_terminal(c.terminal_columns, c.terminal_rows);
  EXPECT_EQ(pc.machine.screen().columns(), 80) << "not before a wait";
  pc.machine.wait_ticks(0);
  EXPECT_EQ(pc.machine.screen().columns(), c.columns);
  EXPECT_EQ(pc.machine.screen().rows(), c.rows);
  const bool changed = c.columns != 80 || c.rows != 25;
  EXPECT_EQ(g_layouts.size(), changed ? 1u : 0u) << "laid out once, and only for a change";
  pc.machine.wait_ticks(0);
  EXPECT_EQ(g_layouts.size(), changed ? 1u : 0u) << "a size taken once";
}

INSTANTIATE_TEST_SUITE_P(
    Machine, ScreenSize,
    ::testing::Values(SizeCase{"Larger", 132, 43, 132, 43},
                      SizeCase{"Smallest", 80, 24, 80, 24},
                      SizeCase{"Same", 80, 25, 80, 25},
                      SizeCase{"OneColumnTooFewKeepsTheScreen", 79, 60, 80, 25},
                      SizeCase{"OneRowTooFewKeepsTheScreen", 200, 23, 80, 25},
                      SizeCase{"HugeIsCut", 5000, 3000, 1000, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenSizeFixed, KeepsItsSizeAndAsksTheTerminalForIt) {
  g_layouts.clear();
  FakePc pc;
  pc.machine.set_resize_handler(count_layout);
  pc.machine.set_fixed_size(100, 30);
  EXPECT_EQ(pc.machine.screen().columns(), 100);
  EXPECT_EQ(pc.machine.screen().rows(), 30);
  EXPECT_EQ(pc.host.minimum_columns, 100);
  EXPECT_EQ(pc.host.minimum_rows, 30);
  pc.host.resize_terminal(200, 60);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(pc.machine.screen().columns(), 100);
  EXPECT_EQ(g_layouts.size(), 1u) << "only the fixed size's own layout";
}

TEST(ScreenSizeNoHandler, ResizesTheScreenAndKeepsAHiddenCursorHidden) {
  FakePc pc;
  pc.machine.console().bios_set_cursor(0, 25);  // hidden on 25 rows
  pc.machine.screen().put(80, 25, {'x', 0x1F});
  pc.host.resize_terminal(100, 40);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(pc.machine.screen().at(80, 25), (platform::Cell{'x', 0x1F}));
  EXPECT_EQ(pc.machine.screen().at(100, 40), platform::Cell{});
  EXPECT_TRUE(pc.machine.console().cursor_hidden());
  EXPECT_EQ(pc.machine.console().region().right, 100) << "the whole screen stays the region";
}

}  // namespace
