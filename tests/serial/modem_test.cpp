// The modem layer against a fake line whose far side plays the modem: the command strings
// and their pauses, direct mode, the wait for result strings (its matching quirks, Esc, the
// time-out that restarts with every character) and the speed change on CONNECT.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/uart.h"
#include "tests/serial/serial_fixture.h"
#include "ui/window.h"

using namespace serial;
using serial_test::kSecond;
using serial_test::SerialFixture;

namespace {

std::string g_shown;
void record_output(int c) { g_shown += char(c); }

struct Modem : SerialFixture {
  Modem() {
    g_shown.clear();
    modem_hooks.output = &record_output;
    open();
  }
  // Everything sent on COM1 so far, once the transmitter has drained to the line.
  std::string sent() {
    deliver();
    return line().sent_text();
  }
};

// --- wait_for_strings ---------------------------------------------------------------------

struct WaitCase {
  const char* name;
  std::vector<const char*> list;  // ended by "" below
  std::string input;
  int expected;
};

TEST_F(Modem, WaitForStringsMatching) {
  std::vector<const char*> results(std::begin(kModemResults), std::end(kModemResults));
  const WaitCase cases[] = {
      {"CONNECT 1200 is not CONNECT", results, "\r\nCONNECT 1200\r\n", kResultConnect1200},
      {"CONNECT alone", results, "\r\nCONNECT\r\n", kResultConnect},
      {"a second CR starts the match again", results, "\r\r\nOK\r\n", kResultOk},
      {"blank result line", results, "xx\r\n\r\n", kResultBlankLine},
      {"a blank line is seen before what follows it", results, "\r\n\r\nCONNECT 2400\r\n",
       kResultBlankLine},
      {"a single string gives 0", {"ogin:"}, "Welcome\r\nlogin: ", 0},
      {"a repeated first letter", {"login:"}, "\r\nllogin: ", 0},
      {"a false start inside the string", {"abac"}, "ababac", 0},
      {"a mismatch is compared again from the start", {"abc"}, "aabc", 0},
      {"first in list order wins on the same character", {"xyz", "yz"}, "xyz", 0},
      {"a later string ending first wins", {"abcd", "bc"}, "abcd", 1},
      {"a suffix earlier in the list wins", {"gin:", "login:"}, "login:", 0},
      {"bytes above 127", {"\xe9t\xe9"}, "\xe9\xe9t\xe9", 0},
      {"nothing of it", {"OK"}, "O K", -1},
      {"an empty list only waits", {}, "anything", -1},
  };
  for (const WaitCase& c : cases) {
    std::vector<const char*> list = c.list;
    list.push_back("");
    receive_flush();
    g_shown.clear();
    line().send(c.input);
    EXPECT_EQ(wait_for_strings(list.data(), 5), c.expected) << c.name;
    if (c.expected >= 0) {
      // The wait ends on the match's last character; the match is the last of what was shown.
      const std::string want = c.list[size_t(c.expected)];
      ASSERT_GE(g_shown.size(), want.size()) << c.name;
      EXPECT_EQ(g_shown.substr(g_shown.size() - want.size()), want) << c.name;
      EXPECT_EQ(c.input.find(want) + want.size(), g_shown.size()) << c.name;
    } else {
      EXPECT_EQ(g_shown, c.input) << c.name;  // every character shown, then the time-out
    }
  }
}

TEST_F(Modem, WaitForStringsTimeoutRestartsWithEveryCharacter) {
  const char* list[] = {"never", ""};
  const int64_t start = now();
  line().send_at(start + 4 * kSecond, "a");
  line().send_at(start + 8 * kSecond, "b");
  line().send_at(start + 12 * kSecond, "c");
  EXPECT_EQ(wait_for_strings(list, 5), -1);
  EXPECT_EQ(g_shown, "abc");
  EXPECT_GE(now() - start, 17 * kSecond);
  EXPECT_LT(now() - start, 18 * kSecond);
}

TEST_F(Modem, WaitForStringsEscGivesUpOtherKeysAreDropped) {
  const char* list[] = {"OK", ""};
  const int64_t start = now();
  pc.host.type_at(start + 1 * kSecond, 'x');
  pc.host.type_at(start + 2 * kSecond, keys::kEsc);
  line().send_at(start + 3 * kSecond, "OK");
  EXPECT_EQ(wait_for_strings(list, 30), -1);
  EXPECT_LT(now() - start, 3 * kSecond);
  EXPECT_FALSE(pc.machine.key_waiting());  // 'x' was read and dropped
}

// --- wait_for_connect ---------------------------------------------------------------------

struct ConnectCase {
  const char* name;
  int baud_before;
  std::string input;
  int expected;
  int baud_after;
  int previous_baud;  // what the result says the speed was before; 0 when it stayed
};

const ConnectCase kConnectCases[] = {
    {"CONNECT 1200 at 2400", 2400, "\r\nCONNECT 1200\r\n", 1, 1200, 2400},
    {"CONNECT means 300", 2400, "\r\nCONNECT\r\n", 1, 300, 2400},
    {"CONNECT 2400 at 1200", 1200, "\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"CONNECT 9600 at 2400", 2400, "\r\nCONNECT 9600\r\n", 1, 9600, 2400},
    {"CONNECT 115200 at 2400", 2400, "\r\nCONNECT 115200\r\n", 1, 115200, 2400},
    // Any line speed: past the divisor latch's range, or of no table.
    {"CONNECT 921600 at 2400", 2400, "\r\nCONNECT 921600\r\n", 1, 921600, 2400},
    {"CONNECT 4000000 at 115200", 115200, "\r\nCONNECT 4000000\r\n", 1, 4000000, 115200},
    {"CONNECT 14400 at 2400", 2400, "\r\nCONNECT 14400\r\n", 1, 14400, 2400},
    // A speed with more after it, or none the line runs at, is no result: the wait goes on
    // (and here ends with nothing more).
    {"CONNECT 9600/ARQ", 2400, "\r\nCONNECT 9600/ARQ\r\n", 0, 2400, 0},
    {"CONNECT 4000001", 2400, "\r\nCONNECT 4000001\r\n", 0, 2400, 0},
    {"CONNECT 0", 2400, "\r\nCONNECT 0\r\n", 0, 2400, 0},
    {"CONNECT and a blank", 2400, "\r\nCONNECT \r\n", 0, 2400, 0},
    {"endless digits", 2400, "\r\nCONNECT " + std::string(40, '9') + "\r\n", 0, 2400, 0},
    {"an unknown CONNECT, then a known one", 2400,
     "\r\nCONNECT 9600/V42\r\nCONNECT 1200\r\n", 1, 1200, 2400},
    // The CR LF ending a speed line that is no result begins the next one.
    {"a speed of no line, then a known CONNECT", 2400,
     "\r\nCONNECT 12\r\nCONNECT 1200\r\n", 1, 1200, 2400},
    {"a speed and CR, then no LF", 2400, "\r\nCONNECT 9600\r\r\nCONNECT 1200\r\n", 1, 1200,
     2400},
    {"a read speed ends the wait before the next result", 2400,
     "\r\nCONNECT 921600\r\nNO CARRIER\r\n", 1, 921600, 2400},
    {"CONNECT 57600 at the speed in force", 57600, "\r\nCONNECT 57600\r\n", 1, 57600, 0},
    {"at the speed in force", 2400, "\r\nCONNECT 2400\r\n", 1, 2400, 0},
    {"OK keeps waiting", 2400, "\r\nOK\r\n\r\nCONNECT 1200\r\n", 1, 1200, 2400},
    // The CR LF that ends a blank line (or an OK) also begins the result after it.
    {"a blank line before CONNECT", 1200, "\r\n\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"OK then CONNECT with no blank line", 1200, "\r\nOK\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"CR CR LF before CONNECT", 1200, "\r\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"verbose carrier and protocol lines", 1200,
     "\r\nCARRIER 2400\r\n\r\nPROTOCOL: LAPM\r\n\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"echoed dial command first", 1200, "ATDT5551234\r\r\nCONNECT 2400\r\n", 1, 2400, 1200},
    {"a blank line before NO CARRIER", 2400, "\r\n\r\nNO CARRIER\r\n", 0, 2400, 0},
    {"NO CARRIER", 2400, "\r\nNO CARRIER\r\n", 0, 2400, 0},
    {"BUSY", 2400, "\r\nBUSY\r\n", 0, 2400, 0},
    {"ERROR", 1200, "\r\nERROR\r\n", 0, 1200, 0},
    {"NO ANSWER", 2400, "\r\nNO ANSWER\r\n", 0, 2400, 0},
    {"silence", 2400, "", 0, 2400, 0},
};

TEST_F(Modem, WaitForConnectResults) {
  for (const ConnectCase& c : kConnectCases) {
    comm_params.baud = c.baud_before;
    serial_open();
    receive_flush();
    line().send(c.input);
    const ConnectResult r = wait_for_connect();
    EXPECT_EQ(r.connected, c.expected) << c.name;
    EXPECT_EQ(comm_params.baud, c.baud_after) << c.name;
    EXPECT_EQ(r.previous_baud, c.previous_baud) << c.name;
    EXPECT_EQ(pc.machine.uart(1).divisor(), divisor_for(c.baud_after)) << c.name;
    EXPECT_EQ(line().format.baud, c.baud_after) << c.name;
  }
}

// The modem command mode's watch reads the results as the wait does: the first speed it gives
// is the one the wait connects at.
TEST(ConnectWatch, GivesTheSpeedsTheWaitConnectsAt) {
  for (const ConnectCase& c : kConnectCases) {
    ConnectWatch watch;
    int speed = 0;
    for (size_t i = 0; i < c.input.size() && !speed; ++i) speed = watch.feed(uint8_t(c.input[i]));
    EXPECT_EQ(speed, c.expected ? c.baud_after : 0) << c.name;
  }
}

TEST_F(Modem, WaitForConnectKeepsWhatFollowsConnect) {
  line().send("\r\nCONNECT 1200\r\nWelcome");
  EXPECT_EQ(wait_for_connect().connected, 1);
  std::string rest;
  for (int i = 0; i < 7; ++i) rest += char(receive_char());
  EXPECT_EQ(rest, "Welcome");
}

TEST_F(Modem, RingRestartsTheSixtySecondWait) {
  const int64_t start = now();
  line().send_at(start + 50 * kSecond, "\r\nRING\r\n");
  line().send_at(start + 100 * kSecond, "\r\nRING\r\n");
  line().send_at(start + 150 * kSecond, "\r\nCONNECT 1200\r\n");
  EXPECT_EQ(wait_for_connect().connected, 1);
  EXPECT_EQ(comm_params.baud, 1200);

  const int64_t ring = now() + 30 * kSecond;
  line().send_at(ring, "\r\nRING\r\n");
  EXPECT_EQ(wait_for_connect().connected, 0);
  EXPECT_GE(now() - ring, 60 * kSecond);
  EXPECT_LT(now() - ring, 61 * kSecond);
}

// --- Command strings ----------------------------------------------------------------------

TEST_F(Modem, HangUpSendsItsStringWithFourPauses) {
  const int64_t start = now();
  modem_hang_up(0);
  EXPECT_GE(now() - start, 4 * kSecond);
  EXPECT_EQ(sent(), "+++ATH0\rATS0=0\r");
  EXPECT_GE(line().sent_times.at(0), start + 1 * kSecond);  // "~+++": a pause first
  EXPECT_GE(line().sent_times.at(3), start + 2 * kSecond);  // "~ATH0"
}

TEST_F(Modem, DialPrefixTakesTheDialMode) {
  const struct {
    char mode;
    const char* number;
    const char* sent;
  } cases[] = {{'T', "5551234", "ATDT5551234\r"}, {'P', "5551234", "ATDP5551234\r"}};
  for (const auto& c : cases) {
    line().sent.clear();
    comm_params.dial_mode = c.mode;
    line().send("\r\nOK\r\n");
    deliver();
    modem_dial(0, c.number);
    EXPECT_EQ(sent(), c.sent) << c.mode;
    EXPECT_FALSE(receive_ready()) << c.mode;  // flushed
  }
}

TEST_F(Modem, AutoAnswerSendsS0AndFlushes) {
  line().send("\r\nOK\r\n");
  deliver();
  modem_auto_answer(0);
  EXPECT_EQ(sent(), "ATS0=1\r");
  EXPECT_FALSE(receive_ready());
}

TEST_F(Modem, InitSendsResetAndSetUpAndDropsTheReplies) {
  line().on_sent = [](platform::fake::FakeLine& l, uint8_t b) {
    if (b == '\r') l.send("\r\nOK\r\n");
  };
  const int64_t start = now();
  modem_init(0);
  EXPECT_EQ(sent(), "ATZ\rAT&C1E0M1S7=60S11=55V1X3S0=0\r");
  EXPECT_GE(now() - start, 2 * kSecond);
  EXPECT_FALSE(receive_ready());
}

// The peer's hold is for the data: the modem's commands reach it whole and on time.
TEST_F(Modem, CommandStringsGoWholeWhileThePeerHoldsUs) {
  line().send("\x13");  // a stray XOFF that no XON follows
  deliver();
  const int64_t start = now();
  modem_hang_up(0);
  EXPECT_EQ(sent(), "+++ATH0\rATS0=0\r");
  EXPECT_GE(line().sent_times.at(0), start + 1 * kSecond);  // its guard times kept
  EXPECT_GE(line().sent_times.at(3), start + 2 * kSecond);
  EXPECT_LT(now() - start, 5 * kSecond);
}

TEST_F(Modem, SendIsCutOffWhereTheTransmitterTimesOut) {
  line().write_capacity = 0;  // the line takes nothing: the transmitter fills and stays full
  for (size_t i = 0; i < platform::Uart::kTxCapacity; ++i) ASSERT_EQ(send_char('x'), 1);
  const int64_t start = now();
  modem_send("ATZ\r~");
  EXPECT_LT(now() - start, 11 * kSecond);  // one time-out, not one per character
}

TEST_F(Modem, DirectModeSendsNothingAndKeepsTheRing) {
  line().send("held");
  deliver();
  comm_params.word_length = 8;
  comm_params.parity = 0;
  modem_init(1);
  EXPECT_EQ(platform::inp(0x3FB), 0x03);  // the UART is still programmed
  modem_dial(1, "5551234");
  modem_auto_answer(1);
  modem_hang_up(1);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(read_held(), "held");
}

void original_com1() {}
void original_tick() {}

struct ModemShutdown : Modem {
  ModemShutdown() {
    // Start over with known originals in the vectors.
    reset_serial();
    modem_hooks.output = &record_output;
    platform::set_vector(platform::kCom1Vector, &original_com1);
    platform::set_vector(platform::kTickVector, &original_tick);
    modem_init(0);
    line().sent.clear();
    line().send("left over");
    deliver();
  }
};

TEST_F(ModemShutdown, ResetsTheModemRestoresVectorsAndFlushes) {
  modem_shutdown(0);
  EXPECT_EQ(sent(), "ATZ\r");
  EXPECT_EQ(platform::get_vector(platform::kCom1Vector), &original_com1);
  EXPECT_EQ(platform::get_vector(platform::kTickVector), &original_tick);
  EXPECT_FALSE(receive_ready());
}

TEST_F(ModemShutdown, InDirectModeOnlyRestoresAndFlushes) {
  modem_shutdown(1);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(platform::get_vector(platform::kCom1Vector), &original_com1);
  EXPECT_EQ(platform::get_vector(platform::kTickVector), &original_tick);
  EXPECT_FALSE(receive_ready());
}

std::string g_notice;
void open_notice(const char* text) {
  g_notice = text;
  ui::open_window(20, 10, 60, 12, 15, 4, 1);
}
void close_notice() { ui::close_window(); }

TEST_F(Modem, InitNoticeStaysUpWhileTheModemIsInitialised) {
  ui::reset_window_state();
  g_notice.clear();
  modem_hooks.show_notice = &open_notice;
  modem_hooks.close_notice = &close_notice;
  int open_while_sending = -1;
  line().on_sent = [&](platform::fake::FakeLine&, uint8_t) {
    if (open_while_sending < 0) open_while_sending = ui::window_state.open_count;
  };
  modem_init_notice(0);
  EXPECT_EQ(g_notice, "Initializing Modem");
  EXPECT_EQ(open_while_sending, 1);
  EXPECT_EQ(ui::window_state.open_count, 0);
  ui::reset_window_state();
}

}  // namespace
