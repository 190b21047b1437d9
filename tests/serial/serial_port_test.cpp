// The serial driver against the fake PC: register values read back from the UART model,
// vectors saved and given back, flow control thresholds, the shared time-out counter, that
// nothing received is lost when the ring is full, and that runs of bytes (delivered to the
// ring, taken from it) do what as many single bytes would.
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/uart.h"
#include "tests/serial/serial_fixture.h"

using namespace serial;
using serial_test::kSecond;
using serial_test::SerialFixture;
using SerialPort = SerialFixture;

namespace {

// --- Programming the UART -----------------------------------------------------------------

struct LineControlCase {
  const char* name;
  int port, word_length, parity, stop_bits;
  uint8_t lcr;
  char parity_letter;
};
void PrintTo(const LineControlCase& c, std::ostream* os) { *os << c.name; }

struct LineControl : SerialFixture, ::testing::WithParamInterface<LineControlCase> {};

TEST_P(LineControl, WrittenToTheUartAndReachesTheLine) {
  const LineControlCase& c = GetParam();
  comm_params.port = c.port;
  comm_params.word_length = c.word_length;
  comm_params.parity = c.parity;
  comm_params.stop_bits = c.stop_bits;
  open();
  const uint16_t base = c.port == 1 ? 0x3F8 : 0x2F8;
  EXPECT_EQ(platform::inp(base + 3), c.lcr);  // DLAB clear again
  EXPECT_EQ(serial_state.line_control, c.lcr);
  EXPECT_EQ(line(c.port).format, (platform::LineFormat{2400, c.word_length, c.parity_letter, c.stop_bits}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineControl,
                         ::testing::Values(LineControlCase{"Com1_7E1", 1, 7, 2, 1, 0x1A, 'E'},
                                           LineControlCase{"Com1_8N1", 1, 8, 0, 1, 0x03, 'N'},
                                           LineControlCase{"Com1_8O2", 1, 8, 1, 2, 0x0F, 'O'},
                                           LineControlCase{"Com1_7N2", 1, 7, 0, 2, 0x06, 'N'},
                                           LineControlCase{"Com1_6O2", 1, 6, 1, 2, 0x0D, 'O'},
                                           LineControlCase{"Com1_5N1", 1, 5, 0, 1, 0x00, 'N'},
                                           LineControlCase{"Com2_5E1", 2, 5, 2, 1, 0x18, 'E'},
                                           LineControlCase{"Com2_6E1", 2, 6, 2, 1, 0x19, 'E'},
                                           LineControlCase{"Com2_8E1", 2, 8, 2, 1, 0x1B, 'E'}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPort, DivisorLatchForEachSpeed) {
  const struct {
    int baud;
    uint16_t divisor;
  } cases[] = {{110, 1047}, {150, 768}, {300, 384}, {600, 192}, {1200, 96}, {2400, 48}};
  for (const auto& c : cases) {
    comm_params.baud = c.baud;
    serial_open();
    EXPECT_EQ(pc.machine.uart(1).divisor(), c.divisor) << c.baud;
    EXPECT_EQ(line().format.baud, 115200 / c.divisor) << c.baud;
  }
}

// Past the divisor latch's range, and between its steps, the speed is carried beside the
// latch (which then reads 0) and reaches the line whole; a speed the latch holds goes by it.
TEST_F(SerialPort, SpeedsTheLatchCannotHoldReachTheLineWhole) {
  const struct {
    int baud;
    uint16_t divisor;
  } cases[] = {
      {110, 1047},    {2400, 48},     {7200, 16},      {115200, 1},     {50, 2304},
      {230400, 0},    {921600, 0},    {1500000, 0},    {4000000, 0},    {250000, 0},
      {100000, 0},    {31250, 0},     {12345, 0},
  };
  for (const auto& c : cases) {
    comm_params.baud = c.baud;
    serial_open();
    EXPECT_EQ(pc.machine.uart(1).divisor(), c.divisor) << c.baud;
    EXPECT_EQ(line().format.baud, c.baud);
    EXPECT_EQ(comm_params.baud, c.baud);
  }
}

// Bit 6 of the line control register holds a break and bit 5 of the modem control register
// turns on RTS/CTS, each only where the line can: elsewhere the bit reads back clear.
TEST_F(SerialPort, BreakAndAutoFlowBitsReadBackOnlyWhereTheLineHasThem) {
  for (bool can : {true, false}) {
    SCOPED_TRACE(can ? "line has them" : "line lacks them");
    reset_serial();
    line().can_break = line().can_hardware_flow = can;
    line().hardware_flow = false;
    line().break_lengths_us.clear();
    comm_params.rts_cts = 1;
    open();
    EXPECT_EQ(platform::inp(0x3FC), can ? 0x2B : 0x0B);
    EXPECT_EQ(line().hardware_flow, can);
    EXPECT_EQ(comm_params.rts_cts, can ? 1 : 0);
    EXPECT_EQ(hardware_flow_on(), can);
    const int64_t start = now();
    EXPECT_EQ(send_break(), can);
    EXPECT_EQ(now() - start, can ? kBreakUs : 0);
    EXPECT_EQ(line().break_lengths_us, can ? std::vector<int64_t>{kBreakUs} : std::vector<int64_t>{});
    EXPECT_EQ(platform::inp(0x3FB), serial_state.line_control);
    // Turned off again, the line is told.
    comm_params.rts_cts = 0;
    serial_open();
    EXPECT_EQ(platform::inp(0x3FC), 0x0B);
    EXPECT_FALSE(line().hardware_flow);
  }
}

TEST_F(SerialPort, ControlLinesAsTheProgramHoldsThem) {
  const struct {
    bool dtr, rts;
    uint8_t mcr;
  } cases[] = {{true, true, 0x0B}, {false, true, 0x0A}, {true, false, 0x09}, {false, false, 0x08}};
  for (const auto& c : cases) {
    control_lines = {c.dtr, c.rts};
    serial_open();
    EXPECT_EQ(platform::inp(0x3FC), c.mcr);
    EXPECT_EQ(line().dtr, c.dtr);
    EXPECT_EQ(line().rts, c.rts);
  }
  // A hang-up's DTR drop gives DTR back as the program holds it.
  control_lines = {true, true};
  apply_control_lines();
  drop_dtr();
  EXPECT_TRUE(line().dtr);
  control_lines.dtr = false;
  apply_control_lines();
  const int raises = line().dtr_raises;
  drop_dtr();
  EXPECT_FALSE(line().dtr);
  EXPECT_EQ(line().dtr_raises, raises);
}

TEST_F(SerialPort, DivisorFor110ReadsBackAsHigh4Low17h) {
  comm_params.baud = 110;
  open();
  platform::outp(0x3FB, 0x80 | serial_state.line_control);
  EXPECT_EQ(platform::inp(0x3F8), 0x17);
  EXPECT_EQ(platform::inp(0x3F9), 0x04);
  platform::outp(0x3FB, serial_state.line_control);
}

TEST_F(SerialPort, OpenEnablesTheReceiveInterruptOfEachPort) {
  const struct {
    int port;
    uint16_t base;
    uint8_t mask_after;  // the BIOS leaves B8h (IRQ 3, 4, 5, 7 masked); each open clears one
  } cases[] = {{1, 0x3F8, 0xA8}, {2, 0x2F8, 0xA0}};
  for (const auto& c : cases) {
    comm_params.port = c.port;
    serial_open();
    EXPECT_EQ(platform::inp(c.base + 4) & 0x0B, 0x0B) << c.port;
    EXPECT_EQ(platform::inp(0x21), c.mask_after) << c.port;
    EXPECT_EQ(platform::inp(c.base + 1), 0x01) << c.port;
    EXPECT_TRUE(line(c.port).dtr && line(c.port).rts) << c.port;
  }
}

TEST_F(SerialPort, ReopeningKeepsWhatTheRingHolds) {
  open();
  line().send("abc");
  deliver();
  comm_params.baud = 1200;
  serial_open();
  EXPECT_EQ(read_held(), "abc");
}

TEST_F(SerialPort, BytesOfAPortLeftBehindDoNotReachTheRing) {
  open();
  comm_params.port = 2;
  serial_open();
  line(1).send("old");
  line(2).send("new");
  deliver(2);
  EXPECT_EQ(read_held(), "new");
}

// --- Vectors ------------------------------------------------------------------------------

int g_original_calls = 0;
int g_ticks_seen_by_original = -1;
void original_com1() {}
void original_com2() {}
void original_tick() {
  ++g_original_calls;
  g_ticks_seen_by_original = serial_state.timeout_ticks;
}

TEST_F(SerialPort, SerialVectorSavedOnceAndRestored) {
  platform::set_vector(platform::kCom1Vector, &original_com1);
  open();
  const platform::Handler ours = platform::get_vector(platform::kCom1Vector);
  EXPECT_NE(ours, &original_com1);
  serial_open();  // a second open must not save our own handler as "the original"
  EXPECT_EQ(platform::get_vector(platform::kCom1Vector), ours);
  serial_restore_vector();
  EXPECT_EQ(platform::get_vector(platform::kCom1Vector), &original_com1);
}

TEST_F(SerialPort, PortChangeRestoresBothOriginalVectors) {
  platform::set_vector(platform::kCom1Vector, &original_com1);
  platform::set_vector(platform::kCom2Vector, &original_com2);
  open();
  comm_params.port = 2;
  serial_open();
  comm_params.port = 1;
  serial_open();
  serial_restore_vector();
  EXPECT_EQ(platform::get_vector(platform::kCom1Vector), &original_com1);
  EXPECT_EQ(platform::get_vector(platform::kCom2Vector), &original_com2);
}

TEST_F(SerialPort, TickHandlerChainsFirstThenCountsDownToZero) {
  g_original_calls = 0;
  g_ticks_seen_by_original = -1;
  platform::set_vector(platform::kTickVector, &original_tick);
  tick_hook_install();
  tick_hook_install();  // does nothing: must not chain to itself
  load_timeout(1);
  pc.machine.wait_ticks(1);
  EXPECT_EQ(g_original_calls, 1);
  EXPECT_EQ(g_ticks_seen_by_original, 19);  // the previous handler ran before the decrement
  EXPECT_EQ(serial_state.timeout_ticks, 18);
  pc.machine.wait_ticks(40);
  EXPECT_EQ(serial_state.timeout_ticks, 0);  // stops at 0, never wraps
  tick_hook_remove();
  EXPECT_EQ(platform::get_vector(platform::kTickVector), &original_tick);
}

TEST_F(SerialPort, LoadTimeoutInTicks) {
  const struct {
    int seconds, ticks;
  } cases[] = {{1, 19}, {6, 110}, {10, 183}, {60, 1093}};
  for (const auto& c : cases) {
    load_timeout(c.seconds);
    EXPECT_EQ(serial_state.timeout_ticks, c.ticks) << c.seconds;
  }
}

// --- Receiving ----------------------------------------------------------------------------

TEST_F(SerialPort, ReceivedNulDiffersFromExpiredTimeoutByTheCounter) {
  open();
  line().send(std::string(1, '\0'));
  deliver();
  EXPECT_EQ(receive_char(), 0);
  EXPECT_NE(serial_state.timeout_ticks, 0);
  const int64_t start = now();
  EXPECT_EQ(receive_char(), 0);
  EXPECT_EQ(serial_state.timeout_ticks, 0);
  EXPECT_GE(now() - start, 10 * kSecond);  // 183 ticks
  EXPECT_LT(now() - start, 10 * kSecond + kSecond / 10);
}

TEST_F(SerialPort, ReceiveCharReturnsSignedBytes) {
  open();
  comm_params.xon_xoff = 0;
  line().send("\xC8\xFF\x7F\x80");
  deliver();
  EXPECT_EQ(receive_char(), -56);
  EXPECT_EQ(receive_char(), -1);
  EXPECT_EQ(receive_char(), 127);
  EXPECT_EQ(receive_char(), -128);
}

TEST_F(SerialPort, ReceiveCharWaitsForALateCharacter) {
  open();
  line().send_at(now() + 3 * kSecond, "z");
  EXPECT_EQ(receive_char(), 'z');
  EXPECT_NE(serial_state.timeout_ticks, 0);
}

TEST_F(SerialPort, ReceiveWithinHasItsOwnTimeoutAndLeavesTheParameter) {
  open();
  const int64_t start = now();
  EXPECT_EQ(receive_char_within(1), 0);
  EXPECT_EQ(serial_state.timeout_ticks, 0);
  EXPECT_GE(now() - start, kSecond);  // 19 ticks
  EXPECT_LT(now() - start, kSecond + kSecond / 10);
  EXPECT_EQ(comm_params.timeout_seconds, 10);
  line().send_at(now() + 5 * kSecond, "y");
  EXPECT_EQ(receive_char_within(6), 'y');
}

TEST_F(SerialPort, ByteReaderTellsANulThatCameWithTheLastTickFromAnExpiredWait) {
  open();
  ASSERT_EQ(pc.machine.ticks(), 0u);
  // A second is 19 ticks; tick k falls at k * 65536 / 1193182 s after the start (rounded up).
  const int64_t last_tick = now() + (19 * 65'536'000'000ll + 1'193'181) / 1'193'182;
  line().send_at(last_tick, std::string(1, '\0'));
  EXPECT_EQ(receive_byte_within(1), 0);
  EXPECT_EQ(serial_state.timeout_ticks, 0);  // the counter ran out in the same delivery
  EXPECT_EQ(now(), last_tick);
  EXPECT_EQ(receive_byte_within(1), kNoByte);
  line().send("\xFF");
  EXPECT_EQ(receive_byte_within(1), 0xFF);  // bytes are 0-255 here
}

TEST_F(SerialPort, ReceiveReadyDoesNotWait) {
  open();
  const int64_t start = now();
  EXPECT_FALSE(receive_ready());
  line().send("x");
  bool ready = false;
  for (int i = 0; i < 64 && !ready; ++i) ready = receive_ready();
  EXPECT_TRUE(ready);
  EXPECT_EQ(now(), start);
}

TEST_F(SerialPort, FlushEmptiesTheRing) {
  open();
  line().send("abc");
  deliver();
  receive_flush();
  EXPECT_FALSE(receive_ready());
  EXPECT_EQ(serial_state.rx_count, 0);
  line().send("d");
  deliver();
  EXPECT_EQ(read_held(), "d");
}

// --- Flow control -------------------------------------------------------------------------

struct FlowCase {
  const char* name;
  int xon_xoff;
  int peer_hold_before;
  std::string in;
  std::string stored;
  int peer_hold_after;
};

TEST_F(SerialPort, Dc1AndDc3AreFlowControlOnlyWhenItIsOn) {
  const FlowCase cases[] = {
      {"off: stored as data", 0, 0, "a\x13" "b\x11" "c", "a\x13" "b\x11" "c", 0},
      {"off: hold untouched", 0, 1, "\x11", "\x11", 1},
      {"on: DC3 holds", 1, 0, "a\x13" "b", "ab", 1},
      {"on: DC1 releases", 1, 1, "a\x11" "b", "ab", 0},
  };
  open();
  for (const FlowCase& c : cases) {
    comm_params.xon_xoff = c.xon_xoff;
    serial_state.peer_hold = c.peer_hold_before;
    line().send(c.in);
    deliver();
    EXPECT_EQ(read_held(), c.stored) << c.name;
    EXPECT_EQ(serial_state.peer_hold, c.peer_hold_after) << c.name;
  }
}

TEST_F(SerialPort, XoffOnceWhenThe769thUnreadCharacterIsStored) {
  open();
  line().send(std::string(768, 'a'));
  deliver(2);
  EXPECT_EQ(serial_state.rx_count, 768);
  EXPECT_EQ(line().sent_text(), "");
  line().send("b");
  deliver();
  EXPECT_EQ(line().sent_text(), "\x13");
  EXPECT_EQ(serial_state.xoff_sent, 1);
  line().send(std::string(100, 'c'));
  deliver();
  EXPECT_EQ(line().sent_text(), "\x13");  // once
}

TEST_F(SerialPort, XonWhenAReadLeaves255) {
  open();
  line().send(std::string(800, 'a'));
  deliver(2);
  ASSERT_EQ(line().sent_text(), "\x13");
  for (int i = 0; i < 800 - 256; ++i) receive_char();
  deliver();
  EXPECT_EQ(line().sent_text(), "\x13");  // 256 still held
  receive_char();
  deliver();
  EXPECT_EQ(serial_state.rx_count, 255);
  EXPECT_EQ(line().sent_text(), "\x13\x11");
  EXPECT_EQ(serial_state.xoff_sent, 0);
}

TEST_F(SerialPort, FlushKeepsTheXonOwed) {
  open();
  line().send(std::string(800, 'a'));
  deliver(2);
  receive_flush();
  EXPECT_EQ(serial_state.xoff_sent, 1);
  line().send("z");
  deliver();
  EXPECT_EQ(receive_char(), 'z');
  deliver();
  EXPECT_EQ(line().sent_text(), "\x13\x11");
}

// --- Sending ------------------------------------------------------------------------------

// While the peer holds the line with XOFF, what the program sends is queued and the program
// goes on; the queue goes out on XON, or when the hold has lasted the time-out.
TEST_F(SerialPort, PeerXoffQueuesAtOnceAndXonSendsTheQueue) {
  open();
  line().send("\x13");
  deliver();
  ASSERT_EQ(serial_state.peer_hold, 1);
  const int64_t start = now();
  EXPECT_EQ(send_char('A'), 1);
  EXPECT_EQ(send_char('B'), 1);
  EXPECT_EQ(now(), start) << "a held line must not stall the sender";
  EXPECT_EQ(transmit_queued(), 2);
  const int64_t release = now() + 2 * kSecond;
  line().send_at(release, "\x11");
  while (line().sent.size() < 2) pc.machine.wait_ticks(-1);
  EXPECT_EQ(line().sent_text(), "AB");
  EXPECT_GE(line().sent_times.at(0), release);
  EXPECT_EQ(send_char('C'), 1);
  deliver();
  EXPECT_EQ(line().sent_text(), "ABC") << "not held any more: straight out";
}

// What was queued behind a hold keeps its place after the XON while it drains: whatever the
// program sends meanwhile goes behind it. `room` is what the transmitter takes before it is
// full, so a queue longer than that is still draining when the later characters come.
struct QueueOrderCase {
  const char* name;
  size_t room;
  std::string held;   // sent while the peer holds us
  std::string after;  // sent right after the XON
  bool if_ready;      // `after` by send_char_if_ready, else send_char
};
void PrintTo(const QueueOrderCase& c, std::ostream* os) { *os << c.name; }

struct QueueOrder : SerialFixture, ::testing::WithParamInterface<QueueOrderCase> {};

TEST_P(QueueOrder, LaterCharactersGoBehindTheQueue) {
  const QueueOrderCase& c = GetParam();
  open();
  line().write_capacity = 0;  // the transmitter fills
  const std::string fill(platform::Uart::kTxCapacity - c.room, 'x');
  for (char ch : fill) ASSERT_EQ(send_char(ch), 1);
  line().send("\x13");
  deliver();
  for (char ch : c.held) ASSERT_EQ(send_char(ch), 1);
  line().send("\x11");
  deliver();
  ASSERT_EQ(serial_state.peer_hold, 0);
  // The line takes everything again, and the peer goes on talking meanwhile: a byte arriving
  // ends any wait before the next tick.
  line().write_capacity = SIZE_MAX;
  line().send_at(now() + 1000, "z");
  for (char ch : c.after) ASSERT_EQ(c.if_ready ? send_char_if_ready(ch) : send_char(ch), 1);
  const size_t total = fill.size() + c.held.size() + c.after.size();
  for (int i = 0; i < 100 && line().sent.size() < total; ++i) pc.machine.wait_ticks(-1);
  ASSERT_EQ(line().sent.size(), total);
  EXPECT_EQ(line().sent_text().substr(fill.size()), c.held + c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueOrder,
    ::testing::Values(
        QueueOrderCase{"QueueGoesWholeThenTheRest", platform::Uart::kTxCapacity, "AB", "C", false},
        QueueOrderCase{"TransmitterFullAtTheXon", 0, "AB", "CD", false},
        QueueOrderCase{"StillDrainingSentBehind", 1, "ABC", "D", false},
        QueueOrderCase{"StillDrainingIfReadyBehind", 1, "ABC", "D", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPort, HoldWithoutXonEndsByTheTimeoutAndTheQueueGoes) {
  open();
  line().send("\x13");
  deliver();
  const int64_t start = now();
  EXPECT_EQ(send_char('A'), 1);
  // Nothing else happens: the program must still wake when the hold runs out.
  while (line().sent.empty()) pc.machine.wait_ticks(-1);
  EXPECT_EQ(line().sent_text(), "A");
  EXPECT_GE(line().sent_times.at(0) - start, 10 * kSecond);
  EXPECT_LT(line().sent_times.at(0) - start, 11 * kSecond);
  EXPECT_EQ(serial_state.peer_hold, 0) << "the time-out ends the hold";
}

// A wake-up that an earlier hold asked for is used up before this hold ends: the program
// must still wake for this one.
TEST_F(SerialPort, SecondHoldStillEndsByItsOwnTimeout) {
  open();
  line().send("\x13");
  deliver();
  EXPECT_EQ(send_char('a'), 1);
  line().send_at(now() + 2 * kSecond, "\x11\x13");  // XON, then at once XOFF again
  while (line().sent.empty()) pc.machine.wait_ticks(-1);
  const int64_t second = now();
  EXPECT_EQ(send_char('b'), 1);
  while (line().sent.size() < 2) pc.machine.wait_ticks(-1);
  EXPECT_GE(line().sent_times.at(1) - second, 10 * kSecond);
  EXPECT_LT(line().sent_times.at(1) - second, 11 * kSecond);
}

// A peer that paces us with XOFF and XON gets each hold's whole time-out, however long the
// holds before it kept the same queue waiting.
TEST_F(SerialPort, EachHoldOfOneQueueGetsTheWholeTimeout) {
  open();
  line().write_capacity = 0;  // the line takes nothing: the transmitter fills
  for (size_t i = 0; i < platform::Uart::kTxCapacity; ++i) ASSERT_EQ(send_char('x'), 1);
  line().send("\x13");
  deliver();
  ASSERT_EQ(serial_state.peer_hold, 1);
  EXPECT_EQ(send_char('A'), 1);
  ASSERT_EQ(transmit_queued(), 1);
  const int64_t second_hold = now() + 6 * kSecond;
  line().send_at(second_hold, "\x11\x13");  // XON and at once XOFF again: the queue stays
  while (now() < second_hold) pc.machine.wait_ticks(-1);
  ASSERT_EQ(serial_state.peer_hold, 1);
  ASSERT_EQ(transmit_queued(), 1);
  line().write_capacity = SIZE_MAX;
  while (line().sent_text().find('A') == std::string::npos) pc.machine.wait_ticks(-1);
  const int64_t sent = line().sent_times.at(line().sent_text().find('A'));
  EXPECT_GE(sent - second_hold, 10 * kSecond) << "the second hold was cut short";
  EXPECT_LT(sent - second_hold, 11 * kSecond);
}

// Every tick of a busy program asks again for the hold's wake-up, each at a moment of its own
// within the tick: that is one wake-up, not a new one a tick, which would crowd out what else
// the program has timed.
TEST_F(SerialPort, HoldAskedAgainEachTickLeavesRoomForOtherWakeUps) {
  open();
  line().send("\x13");
  deliver();
  const int64_t start = now();
  EXPECT_EQ(send_char('A'), 1);
  for (int i = 0; i < 40; ++i) {
    pc.host.advance(55'000 + (i * 7'919) % 20'000);
    deliver();
  }
  ASSERT_TRUE(line().sent.empty());
  const int64_t later = start + 12 * kSecond;
  pc.machine.wake_by(later);
  while (line().sent.empty()) pc.machine.wait_ticks(-1);
  EXPECT_LT(now() - start, 11 * kSecond);
  // Nothing else is scripted: a lost wake-up is a wait for ever (Starved).
  while (now() < later) pc.machine.wait_ticks(-1);
  EXPECT_EQ(now(), later);
}

TEST_F(SerialPort, FullQueueWaitsForRoomAndLosesNothing) {
  open();
  line().send("\x13");
  deliver();
  const int64_t start = now();
  for (int i = 0; i < kTxQueueSize; ++i) ASSERT_EQ(send_char('a' + i % 26), 1);
  EXPECT_EQ(now(), start);
  EXPECT_EQ(send_char('!'), 1) << "room comes when the hold times out";
  EXPECT_GE(now() - start, 10 * kSecond);
  EXPECT_LT(now() - start, 11 * kSecond);
  const int64_t released = now();
  while (transmit_queued() || line().sent.size() < size_t(kTxQueueSize) + 1)
    pc.machine.wait_ticks(-1);
  std::string want;
  for (int i = 0; i < kTxQueueSize; ++i) want += char('a' + i % 26);
  EXPECT_EQ(line().sent_text(), want + "!");
  EXPECT_LT(line().sent_times.back() - released, kSecond)
      << "the hold is over: the last one goes with the rest, not a hold's time later";
}

// What the program answers by itself never waits: it goes, is queued behind a hold with room
// to spare, or is not sent at all.
TEST_F(SerialPort, SendIfReadyNeverWaits) {
  open();
  const int64_t start = now();
  EXPECT_EQ(send_char_if_ready('a'), 1);
  deliver();
  EXPECT_EQ(line().sent_text(), "a");

  line().write_capacity = 0;
  for (size_t i = 0; i < platform::Uart::kTxCapacity; ++i) ASSERT_EQ(send_char_if_ready('x'), 1);
  EXPECT_EQ(send_char_if_ready('b'), 0) << "a full transmitter";
  EXPECT_EQ(transmit_queued(), 0);

  line().send("\x13");
  deliver();
  for (int i = 0; i < kTxQueueSize; ++i) ASSERT_EQ(send_char_if_ready('q'), 1) << i;
  EXPECT_EQ(send_char_if_ready('c'), 0) << "a full queue";
  EXPECT_EQ(transmit_queued(), kTxQueueSize);
  EXPECT_EQ(now(), start);
}

// Our own flow control is never held: a peer that holds us still gets the XON it is owed.
TEST_F(SerialPort, OwnXonGoesAtOnceWhileThePeerHoldsUs) {
  open();
  line().send(std::string(800, 'x'));
  deliver(3);
  ASSERT_EQ(serial_state.xoff_sent, 1);
  line().send("\x13");
  deliver();
  ASSERT_EQ(serial_state.peer_hold, 1);
  const size_t before = line().sent.size();
  while (serial_state.rx_count >= kXonBelow) receive_char();
  deliver();
  ASSERT_GT(line().sent.size(), before);
  EXPECT_EQ(line().sent.back(), kXon);
}

TEST_F(SerialPort, BusyTransmitterTimesOutThenRecovers) {
  open();
  line().write_capacity = 0;
  for (size_t i = 0; i < platform::Uart::kTxCapacity; ++i) ASSERT_EQ(send_char('x'), 1);
  const int64_t start = now();
  EXPECT_EQ(send_char('Z'), 0);
  EXPECT_GE(now() - start, 10 * kSecond);
  line().write_capacity = SIZE_MAX;
  EXPECT_EQ(send_char('Y'), 1);
  deliver();
  const std::string sent = line().sent_text();
  EXPECT_EQ(sent.size(), platform::Uart::kTxCapacity + 1);
  EXPECT_EQ(sent.back(), 'Y');
}

// --- Nothing received is lost -------------------------------------------------------------

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = uint8_t(i * 7 + i / 251);
    if (b == 0x11 || b == 0x13) b = 'x';  // flow control is on: keep DC1/DC3 out of the data
    s[i] = char(b);
  }
  return s;
}

// Reads n characters with receive_char; a time-out is a failure.
std::string read_n(size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out += char(receive_char());
    if (serial_state.timeout_ticks == 0) break;
  }
  return out;
}

TEST_F(SerialPort, FullRingLeavesTheRestWaitingAndLosesNothing) {
  open();
  const std::string data = pattern(1100);
  line().send(data);
  deliver(4);  // nothing reads meanwhile
  EXPECT_EQ(serial_state.rx_count, kRxBufferSize);
  EXPECT_TRUE(pc.machine.uart(1).rx_full());  // the 1025th waits in the receive register
  ASSERT_TRUE(receive_ready());                // full must not look empty
  EXPECT_EQ(read_n(data.size()), data);
}

TEST_F(SerialPort, FullRingAfterWrapTakesOneLessAndStaysNonEmpty) {
  open();
  line().send(std::string(10, '.'));
  deliver();
  EXPECT_EQ(read_held(), std::string(10, '.'));
  const std::string data = pattern(1500);
  line().send(data);
  deliver(4);
  // Read position at 10: a 1024th character would make the positions equal ("empty").
  EXPECT_EQ(serial_state.rx_count, kRxBufferSize - 1);
  ASSERT_TRUE(receive_ready());
  EXPECT_EQ(read_n(data.size()), data);
}

TEST_F(SerialPort, FloodFromAPeerThatIgnoresFlowControlArrivesWhole) {
  open();
  const size_t n = size_t(1) << 20;
  const std::string data = pattern(n);
  line().send(data);
  std::string got = read_n(n / 2);
  // Reading paused for a few virtual seconds: the ring fills, the rest waits on the line.
  pc.host.advance(3 * kSecond);
  deliver(6);
  EXPECT_GE(serial_state.rx_count, kRxBufferSize - 1);
  got += read_n(n - n / 2);
  EXPECT_EQ(got.size(), n);
  EXPECT_TRUE(got == data) << "the flood arrived out of order or damaged";
  deliver();
  EXPECT_EQ(line().sent_text(), "\x13\x11");  // XOFF at the pause, XON once drained
}

}  // namespace

namespace serial_test {
namespace {

// A port cycled in the Parameters menu reaches the UART only when the port is next opened:
// until then what is sent still goes out on the port in use.
TEST_F(SerialFixture, SendingStaysOnTheOpenPortUntilItIsReopened) {
  open();
  serial::comm_params.port = 2;
  EXPECT_EQ(serial::send_char('a'), 1);
  deliver();
  EXPECT_EQ(line(1).sent_text(), "a");
  EXPECT_EQ(line(2).sent_text(), "");
  serial::serial_open();
  serial::send_char('b');
  deliver();
  EXPECT_EQ(line(2).sent_text(), "b");
}

}  // namespace
}  // namespace serial_test

namespace {

// --- Runs of received bytes ---------------------------------------------------------------

// The driver's state after each step of a scenario: what was read, what the ring holds, the
// flow-control flags, what went out on the line, and whether a byte waits in the register.
struct Trace {
  std::vector<std::string> steps;
  bool operator==(const Trace&) const = default;
};

// Random text with XON and XOFF among it, delivered and read in random amounts (sometimes
// nothing read for a while, so the ring fills and XOFF goes out; sometimes the transmitter
// full, so that XOFF must wait), on a fresh PC. With `blocks` off the machine raises the
// receive handler once a byte, as the PC did.
Trace flood_scenario(unsigned seed, bool blocks) {
  platform::fake::FakePc pc;
  serial::reset_serial();
  serial::tick_hook_install();
  serial::serial_open();
  if (!blocks)
    pc.machine.set_block_handler(platform::kCom1Vector, pc.machine.get_vector(platform::kCom1Vector),
                                 nullptr);
  std::mt19937 rng(seed);
  Trace trace;
  for (int step = 0; step < 120; ++step) {
    serial::comm_params.xon_xoff = rng() % 5 != 0;
    std::string data(rng() % 1500, '\0');
    for (char& c : data) {
      const unsigned r = rng() % 100;
      c = char(r == 0 ? kXon : r == 1 ? kXoff : 'a' + r % 26);
    }
    pc.line().send(data);
    pc.line().write_capacity = rng() % 8 == 0 ? 0 : SIZE_MAX;
    if (pc.line().write_capacity == 0)
      for (size_t i = 0; i < platform::Uart::kTxCapacity; ++i) platform::outp(0x3F8, 'T');
    for (unsigned d = rng() % 4; d > 0; --d) pc.machine.wait_ticks(0);
    std::string read;
    for (unsigned n = rng() % 1400; n > 0 && serial::receive_ready(); --n)
      read += char(serial::receive_char());
    const SerialState& s = serial_state;
    trace.steps.push_back(read + "|" + std::to_string(s.rx_count) + "," +
                          std::to_string(s.xoff_sent) + "," + std::to_string(s.peer_hold) + "," +
                          std::to_string(pc.machine.uart(1).rx_full()) + "|" +
                          pc.line().sent_text());
    pc.line().sent.clear();
  }
  return trace;
}

// A run of bytes handed to the driver at once ends as the same bytes one interrupt each.
TEST(SerialRuns, DeliveredAsRunsAsOneInterruptAByte) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Trace bytes = flood_scenario(seed, false), runs = flood_scenario(seed, true);
    ASSERT_EQ(bytes.steps.size(), runs.steps.size());
    for (size_t i = 0; i < bytes.steps.size(); ++i)
      ASSERT_TRUE(bytes.steps[i] == runs.steps[i]) << "step " << i << " differs";
  }
}

struct RunCase {
  const char* name;
  int write, read, count;  // the ring's positions and count before
  int xoff_sent;
  int run;                 // the run's length
  int xons_after_run;      // XONs sent once the run is taken and one character more is read
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

struct ReceivedRun : SerialFixture, ::testing::WithParamInterface<RunCase> {};

// The run is what lies in one piece from the read position; it stops before the read that
// would send our XON, which receive_char then makes.
TEST_P(ReceivedRun, TakesWhatLiesInOnePieceUpToTheXon) {
  const RunCase& c = GetParam();
  open();
  SerialState& s = serial_state;
  for (int i = 0; i < kRxBufferSize; ++i) s.rx_buffer[i] = uint8_t(i % 200 + 40);
  s.rx_write = uint16_t(c.write);
  s.rx_read = uint16_t(c.read);
  s.rx_count = int16_t(c.count);
  s.xoff_sent = c.xoff_sent;
  const int first = c.read == kRxBufferSize ? 0 : c.read;
  const std::span<const uint8_t> run = received_run();
  ASSERT_EQ(int(run.size()), c.run);
  if (c.run > 0) {
    EXPECT_EQ(run.data(), s.rx_buffer + first);
  }
  take_received(run.size());
  EXPECT_EQ(s.rx_count, c.count - c.run);
  deliver();
  EXPECT_EQ(line().sent_text(), "");
  if (s.rx_write != s.rx_read) {
    const int next = s.rx_read == kRxBufferSize ? 0 : s.rx_read;
    EXPECT_EQ(receive_char() & 0xFF, s.rx_buffer[next]);
    deliver();
  }
  EXPECT_EQ(line().sent_text(), std::string(size_t(c.xons_after_run), char(kXon)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedRun,
    ::testing::Values(RunCase{"Empty", 100, 100, 0, 0, 0, 0},
                      RunCase{"InOnePiece", 300, 100, 200, 0, 200, 0},
                      RunCase{"UpToTheEndWhenWrapped", 50, 1000, 74, 0, 24, 0},
                      RunCase{"ReadPositionJustPastTheEnd", 60, kRxBufferSize, 60, 0, 60, 0},
                      RunCase{"WritePositionJustPastTheEnd", kRxBufferSize, 200, 824, 0, 824, 0},
                      RunCase{"StopsBeforeTheXonRead", 900, 100, 800, 1, 544, 1},
                      RunCase{"EmptyWhenTheFirstReadSendsTheXon", 356, 100, 256, 1, 0, 1},
                      RunCase{"EmptyWhenFewAreHeldAndAnXonIsOwed", 150, 100, 50, 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
