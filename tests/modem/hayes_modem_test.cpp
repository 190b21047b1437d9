/*
 * Drives the modem model from its three sides: bytes typed by the DTE, events of the network, and
 * time, which the tests pass in themselves and so never wait for. What comes back is checked as
 * text for the DTE, as actions asked of the network, and as state, DCD and the next deadline (-1
 * when there is none). Reading the text or the actions also takes them away, so a bare dte() or
 * actions() in a test throws away what earlier steps left, and the next check sees only what
 * follows. Most groups are tables of cases run through one parameterized test.
 */
#include "platform/modem/hayes_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <string>
#include <vector>

#include "tests/modem/modem_fixture.h"

namespace platform::modem {
namespace {

// A case's text as a test name: letters and digits kept, every other run of bytes one "_".
std::string test_name(const char* text) {
  // Separators are added only after a kept character and trailing ones are removed, so "[::1]:23"
  // becomes "1_23" and "AT&D0\r" becomes "AT_D0". Two texts that differ only in punctuation would
  // get the same name, which gtest does not accept within a suite.
  std::string out;
  for (const char* p = text; *p; ++p) {
    // isalnum is undefined for negative values, which a plain char above 127 can have; hence the
    // cast.
    if (std::isalnum(static_cast<unsigned char>(*p)))
      out += *p;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // gtest needs a name that is not empty, even for a text without a single letter or digit.
  return out.empty() ? "empty" : out;
}

// Verbose results have CR LF on both sides. With V0 the same two results are "0\r" and "4\r".
constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";

// --- Command lines ----------------------------------------------------------------------------

struct LineCase {
  // Ends up as the test's name, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<std::string> lines;  // each sent in one piece, echo off
  // Everything the DTE reads over all the lines together, not the answer to the last one.
  std::string out;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLines : public ModemTest, public ::testing::WithParamInterface<LineCase> {};

// Every case starts on a fresh fixture, so registers and modes set by one case do not reach the
// next. The text is compared as a whole, so an extra or missing result anywhere in the sequence
// fails.
TEST_P(CommandLines, GiveTheirResults) {
  quiet_echo();
  for (const std::string& line : GetParam().lines) type(line);
  EXPECT_EQ(dte(), GetParam().out);
}

// A setting counts from its own line on: ATV0 is already answered "0\r", ATQ1 with nothing, and
// ATQ0 with OK. In "ATV0J" the numeric 4 shows that V0 was done before J failed. Likewise
// "ATZE0S7?" goes on after the Z and reads the default 50, not the 9 set before. The bytes C1h and
// D4h are A and T with the top bit set. In "ATJ\bS7?" the backspace takes away the J, which would
// otherwise give ERROR.
const LineCase kLineCases[] = {
    {"Empty", {"AT\r"}, kOk},
    {"LowerCase", {"at\r"}, kOk},
    {"MixedCase", {"aT&c1\r"}, kOk},
    {"SeveralCommands", {"ATE0V1Q0X3M1&C1&D2\r"}, kOk},
    {"BlanksIgnored", {"AT E0 V1  S7 = 60 X 3\r"}, kOk},
    {"SetUpString", {"AT&C1E0M1S7=60S11=55V1X3S0=0\r"}, kOk},
    {"ResetString", {"ATZ\r"}, kOk},
    {"BytesBeforeAtIgnored", {"xyz+++ATH0\r"}, kOk},
    {"LineFeedAfterResultIgnored", {"AT\r\n", "AT\r"}, std::string(kOk) + kOk},
    {"SplitAcrossWrites",
     {"A", "TS7", "=3", "\r", "ATS7?\r"},
     std::string(kOk) + "\r\n003\r\n" + kOk},
    {"Backspace", {"ATJ\bS7?\r"}, std::string("\r\n050\r\n") + kOk},
    {"ParityBitIgnored", {"\xC1\xD4\r"}, kOk},
    {"RegisterSetAndRead", {"ATS0=1S0?S12?\r"}, std::string("\r\n001\r\n\r\n050\r\n") + kOk},
    {"RegisterEmptyValueIsZero", {"ATS7=S7?\r"}, std::string("\r\n000\r\n") + kOk},
    {"RepeatLastLine", {"ATS7?\r", "A/"}, std::string("\r\n050\r\n") + kOk + "\r\n050\r\n" + kOk},
    {"Identity", {"ATI\r"}, std::string("\r\nVARNOKET BUILT-IN MODEM\r\n") + kOk},
    {"NumericResults", {"ATV0\r", "AT\r", "ATJ\r"}, "0\r0\r4\r"},
    {"NumericRegisterRead", {"ATV0S7?\r"}, "050\r\n0\r"},
    {"QuietSaysNothing", {"ATQ1\r", "ATJ\r", "ATQ0\r"}, kOk},
    {"OnlineWithoutCallIsNoCarrier", {"ATO\r"}, "\r\nNO CARRIER\r\n"},
    {"HangUpWhenIdle", {"ATH\r", "ATH0\r"}, std::string(kOk) + kOk},
    {"ResetRestoresDefaults",
     {"ATV0S7=9\r", "ATZE0S7?\r"},
     std::string("0\r") + "\r\n050\r\n" + kOk},
    {"FactoryDefaults", {"ATS12=3&FE0S12?\r"}, std::string("\r\n050\r\n") + kOk},
    // Errors: the line stops at the first bad command; what came before it is done.
    {"UnknownLetter", {"ATJ\r"}, kError},
    {"UnknownAmpersand", {"AT&Z\r"}, kError},
    {"LoneAmpersand", {"AT&\r"}, kError},
    {"EchoOutOfRange", {"ATE2\r"}, kError},
    {"ExtendedOutOfRange", {"ATX5\r"}, kError},
    {"SpeakerOutOfRange", {"ATM4\r"}, kError},
    {"DtrModeOutOfRange", {"AT&D3\r"}, kError},
    {"DcdModeOutOfRange", {"AT&C2\r"}, kError},
    {"OffHookNotModelled", {"ATH1\r"}, kError},
    {"RegisterValueTooLarge", {"ATS7=256\r"}, kError},
    {"RegisterNumberTooLarge", {"ATS32=1\r"}, kError},
    {"RegisterWithoutOperator", {"ATS7\r"}, kError},
    {"RegisterWithoutNumber", {"ATS=1\r"}, kError},
    {"DialWithoutNumber", {"ATDT\r"}, kError},
    {"EarlierCommandsStayDone", {"ATV0J\r"}, "4\r"},
    {"OverlongLine", {"AT" + std::string(300, 'E') + "\r"}, kError},
};

INSTANTIATE_TEST_SUITE_P(Modem, CommandLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ATE0 line is itself still echoed, as its bytes arrive before its CR lets the command run.
// Only the third line comes back as a bare OK.
TEST_F(ModemTest, EchoesCommandBytesUntilE0) {
  type("AT\r");
  type("ATE0\r");
  type("AT\r");
  EXPECT_EQ(dte(), std::string("AT\r") + kOk + "ATE0\r" + kOk + kOk);
}

// The ATZ line is not echoed, since echo was still off while it arrived; the AT after it is.
TEST_F(ModemTest, ResetTurnsEchoBackOn) {
  quiet_echo();
  type("ATZ\r");
  type("AT\r");
  EXPECT_EQ(dte(), std::string(kOk) + "AT\r" + kOk);
}

// Reads the registers directly, so a set-up line that answers OK but stores nothing is caught
// here.
TEST_F(ModemTest, RegistersReadBackWhatWasSet) {
  quiet_echo();
  type("AT&C1E0M1S7=60S11=55V1X3S0=0\r");
  EXPECT_EQ(modem.reg(7), 60);
  EXPECT_EQ(modem.reg(11), 55);
  EXPECT_EQ(modem.reg(0), 0);
  EXPECT_EQ(modem.reg(12), 50);  // untouched default
}

// --- Dialling -----------------------------------------------------------------------------

struct DialCase {
  const char* command;
  // The exact text handed to the network: the dial letters and the blanks are gone, upper and
  // lower case stay. "atdt Host.Example : 23" must ask for "Host.Example:23".
  const char* number;
};
// gtest finds PrintTo through the namespace of its argument, so it has to stay beside the type.
void PrintTo(const DialCase& c, std::ostream* os) { *os << c.number; }

class DialStrings : public ModemTest, public ::testing::WithParamInterface<DialCase> {};

// Dialling only asks the network for a call. The modem stays in kDialing and says nothing, not
// even OK, until an event reports how the call went.
TEST_P(DialStrings, NameTheNumber) {
  quiet_echo();
  type(GetParam().command);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kDial, GetParam().number)});
  EXPECT_EQ(modem.state(), State::kDialing);
  EXPECT_EQ(dte(), "");
}

// Only one T or P after the D is a dial modifier, so a host that begins with t needs ATDT in
// front. In the last case E1 runs after the whole line has arrived, so nothing of that line is
// echoed.
INSTANTIATE_TEST_SUITE_P(Modem, DialStrings,
                         ::testing::Values(DialCase{"ATDTbbs.example.org:2323\r",
                                                    "bbs.example.org:2323"},
                                           DialCase{"ATDPhost\r", "host"},
                                           DialCase{"atdt Host.Example : 23\r", "Host.Example:23"},
                                           DialCase{"ATDtelnet.org\r", "elnet.org"},  // one T goes
                                           DialCase{"ATDT5551234\r", "5551234"},
                                           DialCase{"ATE1DT[::1]:23\r", "[::1]:23"}),
                         [](const auto& info) { return test_name(info.param.number); });

struct EventCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; the time
  // comes in as an argument.
  void (*event)(HayesModem&, int64_t now);
  // Given to set_speed() before the call; it decides which CONNECT result is expected. 300 gives
  // the bare CONNECT and code 1, 2400 gives "CONNECT 2400" and code 10.
  int speed;
  const char* verbose;
  const char* numeric;
  // Also the expected DCD. When false, the test further demands a hang-up and no deadline left
  // over.
  bool online;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class DialResults : public ModemTest, public ::testing::WithParamInterface<EventCase> {};

// Uses modems of its own instead of the fixture's, so that the verbose and the numeric form of a
// result each start from a fresh one.
TEST_P(DialResults, FollowTheNetwork) {
  for (bool verbose : {true, false}) {
    HayesModem m;
    m.set_speed(GetParam().speed);
    m.from_dte(verbose ? "ATE0V1\r" : "ATE0V0\r", now);
    // Drops the echo of the set-up line and its result, which would otherwise stand before the
    // result under test.
    m.take_to_dte();
    m.from_dte("ATDThost\r", now);
    // Takes the dial request away, so that a failed call can be checked for exactly one action,
    // the hang-up.
    m.take_actions();
    // The event comes 100 ms into the dial. For S7Passes another 50 s are added, 50.1 s in all,
    // just beyond the default S7 of 50.
    GetParam().event(m, now + 100'000);
    EXPECT_EQ(m.take_to_dte(), verbose ? GetParam().verbose : GetParam().numeric);
    EXPECT_EQ(m.state() == State::kOnline, GetParam().online);
    EXPECT_EQ(m.dcd(), GetParam().online);
    if (!GetParam().online) {
      EXPECT_EQ(m.take_actions(), std::vector<NetAction>{act(Kind::kHangUp)});
      EXPECT_EQ(m.deadline(), -1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modem, DialResults,
    ::testing::Values(EventCase{"Connect2400", [](HayesModem& m, int64_t t) { m.connected(t); },
                                2400, "\r\nCONNECT 2400\r\n", "10\r", true},
                      EventCase{"Connect1200", [](HayesModem& m, int64_t t) { m.connected(t); },
                                1200, "\r\nCONNECT 1200\r\n", "5\r", true},
                      EventCase{"Connect300", [](HayesModem& m, int64_t t) { m.connected(t); }, 300,
                                "\r\nCONNECT\r\n", "1\r", true},
                      EventCase{"Connect9600", [](HayesModem& m, int64_t t) { m.connected(t); },
                                9600, "\r\nCONNECT 9600\r\n", "12\r", true},
                      EventCase{"Refused", [](HayesModem& m, int64_t) { m.refused(); }, 2400,
                                "\r\nBUSY\r\n", "7\r", false},
                      EventCase{"NotFound", [](HayesModem& m, int64_t) { m.not_found(); }, 2400,
                                "\r\nNO CARRIER\r\n", "3\r", false},
                      EventCase{"NetworkTimeOut", [](HayesModem& m, int64_t) { m.timed_out(); },
                                2400, "\r\nNO ANSWER\r\n", "8\r", false},
                      EventCase{"ClosedWhileDialing",
                                [](HayesModem& m, int64_t) { m.remote_closed(); }, 2400,
                                "\r\nNO CARRIER\r\n", "3\r", false},
                      EventCase{"S7Passes",
                                [](HayesModem& m, int64_t t) { m.advance(t + 50'000'000); }, 2400,
                                "\r\nNO ANSWER\r\n", "8\r", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's wait for a result, as it matches: every string of the result list followed
// at once, a string whose next byte does not come going back to its start without a second
// look at that byte; OK, RING, NO DIALTONE and the empty line start a new wait. The index of
// the first result that ends the wait, or -1 when none does.
int connect_wait_result(std::string_view stream) {
  // The order matters: the position in this list is the function's return value, and the cases
  // below name results by it (3 for NO CARRIER, 7 for BUSY, 8 for NO ANSWER, 10 for CONNECT 2400).
  static const char* const kResults[] = {
      "\r\nOK\r\n",    "\r\nCONNECT\r\n",     "\r\nRING\r\n",        "\r\nNO CARRIER\r\n",
      "\r\nERROR\r\n", "\r\nCONNECT 1200\r\n", "\r\nNO DIALTONE\r\n", "\r\nBUSY\r\n",
      "\r\nNO ANSWER\r\n", "\r\n\r\n",         "\r\nCONNECT 2400\r\n"};
  // For each string, how many of its bytes have matched so far, which is also the index of the
  // byte it needs next.
  size_t match[std::size(kResults)] = {};
  for (char c : stream) {
    for (size_t i = 0; i < std::size(kResults); ++i) {
      // The byte that breaks a match is not tried as the first byte of a new one. After "\r\n" a
      // second "\r" therefore sets a string back to 0, the "\n" behind it does not fit either, and
      // a result that follows is missed.
      if (c != kResults[i][match[i]]) {
        match[i] = 0;
        continue;
      }
      // The count goes up first; the string is complete when the byte after the matched ones is
      // its terminator.
      if (kResults[i][++match[i]] != '\0') continue;
      // 0, 2, 6 and 9 are OK, RING, NO DIALTONE and the empty line, which do not end the wait.
      if (i != 0 && i != 2 && i != 6 && i != 9) return int(i);
      // All counts go to 0, because the CR LF that ends this result would otherwise count as the
      // start of the others. The break then keeps the strings further down from looking at the
      // same byte.
      std::fill(std::begin(match), std::end(match), 0);  // keep waiting, afresh
      break;
    }
  }
  return -1;
}

struct ReasonCase {
  const char* name;
  void (*fail)(HayesModem&, std::string_view reason);
  const char* result;
  // What connect_wait_result() must return for the whole text, reason line included.
  int index;  // in the program's result list
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class DialFailureReason : public ModemTest, public ::testing::WithParamInterface<ReasonCase> {};

// The reason goes in front of the result without a line end of its own: the CR LF that opens
// "\r\nNO CARRIER\r\n" also ends the reason's line. The text is then run through the matcher to
// show that the reason does not keep the result from being found.
TEST_P(DialFailureReason, IsALineBeforeTheResultTheProgramWaitsFor) {
  const std::string reason = "bbs.example:23: why";
  struct Style {
    const char* set_up;
    // Empty means that only the absence of the reason is checked, not that the modem is silent: V0
    // still gives a numeric result.
    std::string out;
  };
  const Style styles[] = {
      {"ATE0V1\r", "\r\n" + reason + GetParam().result},
      {"ATE0V0\r", ""},  // numeric results stand alone
      {"ATE0Q1\r", ""},
  };
  for (const Style& style : styles) {
    SCOPED_TRACE(style.set_up);
    HayesModem m;
    m.from_dte(style.set_up, now);
    // Without this the OK of the set-up line would be part of the compared text.
    m.take_to_dte();
    m.from_dte("ATDTbbs.example\r", now);
    GetParam().fail(m, reason);
    const std::string out = m.take_to_dte();
    if (style.out.empty()) {
      EXPECT_EQ(out.find("why"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, style.out);
      EXPECT_EQ(connect_wait_result(out), GetParam().index);
    }
    EXPECT_EQ(m.state(), State::kCommand);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modem, DialFailureReason,
    ::testing::Values(
        ReasonCase{"NotFound", [](HayesModem& m, std::string_view r) { m.not_found(r); },
                   "\r\nNO CARRIER\r\n", 3},
        ReasonCase{"Refused", [](HayesModem& m, std::string_view r) { m.refused(r); },
                   "\r\nBUSY\r\n", 7},
        ReasonCase{"TimedOut", [](HayesModem& m, std::string_view r) { m.timed_out(r); },
                   "\r\nNO ANSWER\r\n", 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The matcher above is the program's: a blank line between a reason and its result would
// hide the result from it.
TEST(ConnectWait, BlankLineBeforeAResultHidesIt) {
  // The w of "why" sets the strings back to 0, and the CR LF behind it starts them again, so NO
  // CARRIER is found. With a blank line, its CR LF completes the empty line and clears every
  // count; "NO CARRIER" then arrives without the CR LF it needs in front.
  EXPECT_EQ(connect_wait_result("\r\nwhy\r\nNO CARRIER\r\n"), 3);
  EXPECT_EQ(connect_wait_result("\r\nwhy\r\n\r\nNO CARRIER\r\n"), -1);
  // Here the two CR LF pairs do no harm: the first completes OK and clears the counts, so the
  // second is a clean start for CONNECT 2400.
  EXPECT_EQ(connect_wait_result("\r\nOK\r\n\r\nCONNECT 2400\r\n"), 10);
}

TEST_F(ModemTest, DropCallEndsItWithNoCarrierAndDcdAtOnce) {
  go_online();
  modem.drop_call();
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  EXPECT_FALSE(modem.dcd()) << "no S10 hold: the program is the one hanging up";
  EXPECT_EQ(modem.state(), State::kCommand);
  modem.drop_call();  // nothing to drop
  EXPECT_EQ(dte(), "");
  EXPECT_EQ(actions(), std::vector<NetAction>{});

  // After the remote hung up, DCD's hold ends too.
  go_online();
  modem.remote_closed();
  dte();
  // The hold has to be running at this point, or the check after the drop would prove nothing.
  ASSERT_TRUE(modem.dcd());
  modem.drop_call();
  EXPECT_FALSE(modem.dcd());
  // NO CARRIER was already given when the remote closed, so the drop must not report it a second
  // time.
  EXPECT_EQ(dte(), "");
}

// Runs to the last millisecond on both sides: at 59,999 ms the modem still dials, at 60,000 ms it
// gives up. S7 is set in the same line as the dial and already counts for it.
TEST_F(ModemTest, DialGivesUpAfterS7Seconds) {
  quiet_echo();
  type("ATS7=60DThost\r");
  actions();
  EXPECT_EQ(modem.deadline(), now + 60'000'000);
  pass_ms(59'999);
  EXPECT_EQ(modem.state(), State::kDialing);
  EXPECT_EQ(dte(), "");
  pass_ms(1);
  EXPECT_EQ(dte(), "\r\nNO ANSWER\r\n");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  // A connection that completes after all is dropped.
  modem.connected(now);
  // The network may report a connection after the modem has given up. The modem answers with a
  // second hang-up, so the late call does not stay open.
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  EXPECT_FALSE(modem.dcd());
}

// X0 knows only the basic results: BUSY is given as NO CARRIER, and CONNECT comes without the
// speed. Both calls' results are read in one go at the end.
TEST_F(ModemTest, XLevelFoldsBusyIntoNoCarrier) {
  quiet_echo();
  type("ATX0DThost\r");
  modem.refused();
  type("ATX0DThost\r");
  modem.connected(now);
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n\r\nCONNECT\r\n");
}

TEST_F(ModemTest, KeyTypedWhileDialingAbandonsTheCall) {
  quiet_echo();
  type("ATDThost\r\n");  // the LF that came with the line is not a key
  EXPECT_EQ(modem.state(), State::kDialing);
  actions();
  pass_ms(500);
  // The key only ends the call. It is not kept as the start of a command, which the plain OK for
  // the next AT shows.
  type("x");
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  type("AT\r");  // the modem reads commands again
  EXPECT_EQ(dte(), kOk);
}

// --- On line ------------------------------------------------------------------------------

TEST_F(ModemTest, OnLineBytesPassBothWaysUnchanged) {
  go_online();
  // Sixteen bytes that would go wrong if anything looked at them: a NUL, CR LF, values with the
  // top bit set, a command line and plus signs that are no escape. The literal is split after \xff
  // because a hex escape takes in every hex digit that follows, and the A of ATH0 is one.
  const char kAll[] =
      "\x00\x01\r\n\x7f\x80\xfe\xff"
      "ATH0\r+a+";
  // Built with an explicit length, since the NUL at the front would otherwise make the string
  // empty; the 1 taken off is the literal's terminator.
  const std::string all(kAll, sizeof kAll - 1);
  type(all);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kSend, all)});
  modem.remote_data(all);
  EXPECT_EQ(dte(), all);
  EXPECT_TRUE(modem.dcd());
  EXPECT_EQ(modem.deadline(), -1);  // nothing to wake for while the call just runs
}

// The CR ends the command line in the middle of a write. From there on the same write is data, so
// "hello" must reach the remote instead of waiting as the start of a next command.
TEST_F(ModemTest, CommandThatGoesOnLineSendsTheRestAsData) {
  go_online();
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  dte();
  actions();
  type("ATO\rhello");
  EXPECT_EQ(dte(), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kSend, "hello")});
}

TEST_F(ModemTest, RemoteCloseEndsTheCall) {
  go_online();
  modem.remote_data("bye");
  modem.remote_closed();
  EXPECT_EQ(dte(), "bye\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem.state(), State::kCommand);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  // DCD follows the result S10 tenths of a second later, so the DTE reads it first.
  EXPECT_TRUE(modem.dcd());
  // The default S10 is 14 tenths of a second, hence 1,400,000 microseconds.
  EXPECT_EQ(modem.deadline(), now + 1'400'000);
  pass_ms(1399);
  EXPECT_TRUE(modem.dcd());
  pass_ms(1);
  EXPECT_FALSE(modem.dcd());
  EXPECT_EQ(modem.deadline(), -1);
}

struct CarrierHoldCase {
  const char* name;
  const char* set_up;  // before the call
  const char* after;   // typed right after the remote hung up
  bool dtr_drop;
  bool dcd;            // at once
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const CarrierHoldCase& c, std::ostream* os) { *os << c.name; }

class CarrierHold : public ModemTest, public ::testing::WithParamInterface<CarrierHoldCase> {};

// No data is typed during the call, so the DTE counts as idle and the hold applies at all. No time
// passes either, so a DCD that is off was ended by the case's own step and not by the hold running
// out.
TEST_P(CarrierHold, EndsEarlyWhenTheDteDealsWithTheModem) {
  type(GetParam().set_up);
  go_online();
  // DTR has to be up first, or setting it to false later would be no drop.
  modem.set_dtr(true, now);
  modem.remote_closed();
  type(GetParam().after);
  if (GetParam().dtr_drop) modem.set_dtr(false, now);
  EXPECT_EQ(modem.dcd(), GetParam().dcd);
}

// A finished command line ends the hold, while bytes that form none, such as the text "NO CARRIER"
// sent back, leave it running.
INSTANTIATE_TEST_SUITE_P(
    Modem, CarrierHold,
    ::testing::Values(CarrierHoldCase{"HeldByDefault", "", "", false, true},
                      CarrierHoldCase{"NoHoldWithS10Zero", "ATS10=0\r", "", false, false},
                      CarrierHoldCase{"CommandLineEndsIt", "", "AT\r", false, false},
                      CarrierHoldCase{"DtrDropEndsIt", "", "", true, false},
                      CarrierHoldCase{"OtherBytesKeepIt", "", "NO CARRIER", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The remote hangs up on a DTE that sends a file: DCD drops at once, as the DTE is reading
// no results, and what it sends on, until it stops for a guard time, is the gone call's
// data. "A/" in it would dial the host again.
struct SendingOnCase {
  const char* name;
  int64_t quiet_before_ms;  // since the DTE's last data byte, when the remote hangs up
  std::vector<std::pair<int64_t, std::string>> after;  // (ms later, bytes), in order
  bool dials;                                          // the last line, "A/", dials again
};
void PrintTo(const SendingOnCase& c, std::ostream* os) { *os << c.name; }

class SendingOn : public ModemTest, public ::testing::WithParamInterface<SendingOnCase> {};

// "A/" repeats the last command line, which was the dial to host:2323. It needs no CR, so these
// two bytes in a file are enough for an unwanted call; the cases use it to show whether the modem
// reads commands again.
TEST_P(SendingOn, IsDroppedUntilTheDteStops) {
  go_online();
  type("file data");
  pass_ms(GetParam().quiet_before_ms);
  modem.remote_closed();
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem.dcd(), GetParam().quiet_before_ms >= 1000) << "held only for an idle DTE";
  // Discards the file data passed on and the hang-up, so that only a new dial can show up below.
  actions();
  for (const auto& [ms, bytes] : GetParam().after) {
    pass_ms(ms);
    type(bytes);
  }
  const std::vector<NetAction> redial{act(Kind::kDial, "host:2323")};
  EXPECT_EQ(actions(), GetParam().dials ? redial : std::vector<NetAction>{});
  // Nothing of the data was read as a command line: no result for it.
  if (!GetParam().dials) {
    EXPECT_EQ(dte(), "");
  }
}

// The silence is measured from the last byte, not from the end of the call. In PastTheHold the
// bytes come 900 ms apart, so "A/" is still dropped 2,400 ms after the hang-up. In
// AfterAGuardTimeOfSilence it comes 1,000 ms after the x and is read.
INSTANTIATE_TEST_SUITE_P(
    Modem, SendingOn,
    ::testing::Values(
        SendingOnCase{"RightAfter", 0, {{0, "A/"}}, false},
        SendingOnCase{"CommandLinesInTheData", 10, {{0, "ATZ\rATH1\r"}, {500, "A/"}}, false},
        // DCD's hold has ended, the DTE has not yet seen it and sends on.
        SendingOnCase{"PastTheHold", 300, {{600, "xx"}, {900, "x"}, {900, "A/"}}, false},
        SendingOnCase{"AfterAGuardTimeOfSilence", 0, {{500, "x"}, {1000, "A/"}}, true},
        SendingOnCase{"IdleWhenTheCallWent", 1000, {{0, "A/"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// DCD was never on, so there is nothing to hold: the result comes, but no S10 deadline is set.
TEST_F(ModemTest, NoCarrierHoldWhenTheCallNeverCameUp) {
  quiet_echo();
  type("ATDThost\r");
  modem.remote_closed();
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.dcd());
  EXPECT_EQ(modem.deadline(), -1);
}

// Under &C0 DCD is on without any call, and going back to &C1 shows the real state at once.
TEST_F(ModemTest, DcdFollowsTheCallUnderC1AndStaysOnUnderC0) {
  EXPECT_FALSE(modem.dcd());
  type("AT&C0\r");
  EXPECT_TRUE(modem.dcd());
  type("AT&C1\r");
  EXPECT_FALSE(modem.dcd());
  go_online();
  EXPECT_TRUE(modem.dcd());
}

// --- The escape ---------------------------------------------------------------------------

TEST_F(ModemTest, EscapeWithGuardTimesReturnsToCommandMode) {
  go_online();
  pass_ms(1000);
  type("+++");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kSend, "+++")});  // passes through
  // The slack shortens the guard time: 979 ms of silence are too few and 980 are enough, so it is
  // 20 ms of the second.
  EXPECT_EQ(modem.deadline(), now + 1'000'000 - HayesModem::kGuardSlackUs);
  pass_ms(979);
  EXPECT_EQ(dte(), "");
  pass_ms(1);
  EXPECT_EQ(dte(), kOk);
  EXPECT_EQ(modem.state(), State::kOnlineCommand);
  EXPECT_TRUE(modem.dcd());  // the call is still up

  type("ATO\r");
  EXPECT_EQ(dte(), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(modem.state(), State::kOnline);

  // The guard time in front is needed again after ATO; without it the pluses would be plain data.
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  type("ATH0\r");
  EXPECT_EQ(dte(), std::string(kOk) + kOk);
  EXPECT_FALSE(modem.dcd());
  // The first "+++" was taken by the check further up, so this list holds only the second escape
  // and the hang-up.
  EXPECT_EQ(actions(), (std::vector<NetAction>{act(Kind::kSend, "+++"), act(Kind::kHangUp)}));
}

TEST_F(ModemTest, HangUpStringOfTheProgramHangsUp) {
  // "~+++~ATH0\r~ATS0=0\r~": each tilde a one-second pause, timed by the program from just
  // before its bytes reach the line, so each can measure a little under a second here.
  constexpr int64_t kPauseUs = 999'990;
  go_online();
  type("abc");
  pass_us(kPauseUs);
  type("+++");
  pass_us(kPauseUs);
  type("ATH0\r");
  pass_us(kPauseUs);
  type("ATS0=0\r");
  pass_us(kPauseUs);
  // One OK each for the escape, ATH0 and ATS0=0. Each pause is 10 microseconds short of a second;
  // without the slack the escape would fail, and the commands after it would go to the remote as
  // data.
  EXPECT_EQ(dte(), std::string(kOk) + kOk + kOk);
  EXPECT_EQ(modem.state(), State::kCommand);
  EXPECT_FALSE(modem.dcd());
}

struct EscapeCase {
  const char* name;
  // Each wait counts from the piece before it, the first one from going on line.
  std::vector<std::pair<int, const char*>> typed;  // {ms to wait first, bytes}
  int ms_after;
  bool escapes;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeTiming : public ModemTest, public ::testing::WithParamInterface<EscapeCase> {};

// An escape is recognised only after its bytes have gone out, so the modem cannot hold them back.
// Every case therefore also checks that the remote got all that was typed, whether or not the
// escape worked.
TEST_P(EscapeTiming, NeedsGuardTimeOnBothSides) {
  go_online();
  std::string sent;
  for (const auto& [ms, bytes] : GetParam().typed) {
    pass_ms(ms);
    type(bytes);
    sent += bytes;
  }
  pass_ms(GetParam().ms_after);
  EXPECT_EQ(dte(), GetParam().escapes ? kOk : "");
  EXPECT_EQ(modem.state(), GetParam().escapes ? State::kOnlineCommand : State::kOnline);
  // Whatever happens, every byte went to the remote.
  std::string passed;
  // The bytes may be spread over several actions, so they are joined before the comparison.
  for (const NetAction& a : actions()) passed += a.data;
  EXPECT_EQ(passed, sent);
}

// A gap of 980 ms or more between pluses starts the count again: in RestartsAfterALongPause the
// "++" are numbers one and two, and no third follows. A gap of 979 ms is still inside one escape.
// A fourth plus or any other byte before the guard time is over makes it all data.
// RightAfterConnect fails because the call has not yet been quiet for a guard time.
INSTANTIATE_TEST_SUITE_P(
    Modem, EscapeTiming,
    ::testing::Values(
        EscapeCase{"OnePiece", {{1000, "+++"}}, 1000, true},
        EscapeCase{"SeparatePluses", {{1000, "+"}, {300, "+"}, {300, "+"}}, 1000, true},
        EscapeCase{"RightAfterConnect", {{0, "+++"}}, 2000, false},
        EscapeCase{"NoGuardBefore", {{2000, "x"}, {979, "+++"}}, 2000, false},
        EscapeCase{"DataInTheSameWrite", {{1000, "x+++"}}, 2000, false},
        EscapeCase{"ByteDuringGuardAfter", {{1000, "+++"}, {979, "a"}}, 2000, false},
        EscapeCase{"FourPluses", {{1000, "++++"}}, 2000, false},
        EscapeCase{"PlusesTooFarApart", {{1000, "+"}, {1000, "+"}, {1000, "+"}}, 2000, false},
        EscapeCase{"GuardAfterNotYetOver", {{1000, "+++"}}, 979, false},
        EscapeCase{"GuardsWithinTheSlack", {{980, "+++"}}, 980, true},
        EscapeCase{"RestartsAfterALongPause", {{1000, "+"}, {1000, "++"}}, 1000, false},
        EscapeCase{
            "SecondTryAfterBrokenOne", {{1000, "+++"}, {100, "a"}, {1000, "+++"}}, 1000, true},
        // An echo that holds a third escape character back for the guard time (less the
        // slack) makes it the first of a new escape, never the end of this one.
        EscapeCase{"ThirdHeldBackAGuardTime", {{1000, "++"}, {980, "+"}}, 1000, false},
        EscapeCase{"ThirdHeldBackASecond", {{1000, "+"}, {10, "+"}, {1000, "+"}}, 1000, false},
        EscapeCase{"ThirdHeldBackTooLittle", {{1000, "++"}, {979, "+"}}, 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// S12 counts in units of 20 ms: 10 gives 200 ms, and less the slack of 20 ms the escape works at
// 180, not at 179.
TEST_F(ModemTest, GuardTimeIsS12Fiftieths) {
  quiet_echo();
  type("ATS12=10DThost\r");  // a fifth of a second
  modem.connected(now);
  dte();
  pass_ms(200);
  type("+++");
  pass_ms(179);  // 200 ms less the slack
  EXPECT_EQ(modem.state(), State::kOnline);
  pass_ms(1);
  EXPECT_EQ(dte(), kOk);

  // The register is set before the O in the same line goes back on line, so the new value already
  // counts there. With a guard time of 0 the x straight before the pluses no longer spoils the
  // escape.
  type("ATS12=0O\r");  // no guard time: three escape characters in a row are enough
  dte();
  type("x+++");
  pass_ms(0);
  EXPECT_EQ(dte(), kOk);
}

// With S2 at 200 the plus is an ordinary byte, so even perfect guard times leave the call on line.
TEST_F(ModemTest, EscapeCharacterAbove127DisablesTheEscape) {
  quiet_echo();
  type("ATS2=200DThost\r");
  modem.connected(now);
  dte();
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  EXPECT_EQ(modem.state(), State::kOnline);
  EXPECT_EQ(dte(), "");
}

// Remote data would mix with command results, so it is kept and counted in the backlog, here the 4
// bytes of "held". ATO gives its CONNECT first and the kept bytes after it.
TEST_F(ModemTest, RemoteDataWaitsWhileInCommandModeOnLine) {
  go_online();
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  dte();
  modem.remote_data("held");
  EXPECT_EQ(dte(), "");
  EXPECT_EQ(modem.dte_backlog(), 4u);
  type("ATO\r");
  EXPECT_EQ(dte(), "\r\nCONNECT 2400\r\nheld");
}

// --- Answering ----------------------------------------------------------------------------

TEST_F(ModemTest, RingsEveryThreeSecondsUntilAnswered) {
  quiet_echo();
  modem.incoming_call(now);
  EXPECT_EQ(dte(), "\r\nRING\r\n");
  EXPECT_EQ(modem.deadline(), now + HayesModem::kRingPeriodUs);
  pass_ms(2999);
  EXPECT_EQ(dte(), "");
  pass_ms(1);
  EXPECT_EQ(dte(), "\r\nRING\r\n");
  EXPECT_EQ(modem.reg(1), 2);
  EXPECT_EQ(actions(), std::vector<NetAction>{});

  type("ATA\r");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kAnswer)});
  modem.connected(now);
  EXPECT_EQ(dte(), "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(modem.dcd());
  EXPECT_EQ(modem.deadline(), -1);
}

// The rings come at 0 and 3,000 ms. At 2,000 ms only one has been counted, so nothing happens; the
// second reaches S0 and asks for the answer without a command.
TEST_F(ModemTest, AnswersByItselfAfterS0Rings) {
  quiet_echo();
  type("ATS0=2\r");
  dte();
  modem.incoming_call(now);
  pass_ms(2000);
  EXPECT_EQ(actions(), std::vector<NetAction>{});
  pass_ms(1000);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kAnswer)});
  modem.connected(now);
  EXPECT_EQ(dte(), "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
}

// The answer is asked for within incoming_call() itself, with no time passing, yet RING is still
// given before CONNECT.
TEST_F(ModemTest, AutoAnswerStringAnswersOnTheFirstRing) {
  quiet_echo();
  type("ATS0=1\r");
  modem.incoming_call(now);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kAnswer)});
  modem.connected(now);
  EXPECT_EQ(dte(), std::string(kOk) + "\r\nRING\r\n\r\nCONNECT 2400\r\n");
}

// Both a ringing and a running call make the modem busy. Refusing the newcomer must leave the
// first call as it was, which the state at the end shows.
TEST_F(ModemTest, SecondCallerIsRefused) {
  quiet_echo();
  modem.incoming_call(now);
  modem.incoming_call(now);  // while the first rings
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kRefuseCaller)});
  type("ATA\r");
  modem.connected(now);
  actions();
  modem.incoming_call(now);  // while on line
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kRefuseCaller)});
  EXPECT_EQ(modem.state(), State::kOnline);
}

TEST_F(ModemTest, CallerWhoLeavesStopsTheRinging) {
  quiet_echo();
  modem.incoming_call(now);
  modem.caller_hung_up();
  EXPECT_FALSE(modem.ringing());
  EXPECT_EQ(modem.deadline(), -1);
  // Time for three more rings, at 3, 6 and 9 seconds, none of which may come. S1 goes back to 0,
  // so the next caller's rings are counted from the start.
  pass_ms(10'000);
  EXPECT_EQ(dte(), "\r\nRING\r\n");
  EXPECT_EQ(modem.reg(1), 0);
}

TEST_F(ModemTest, AnswerWithoutCallerWaitsS7Seconds) {
  quiet_echo();
  type("ATS7=5A\r");
  EXPECT_EQ(modem.state(), State::kAnswering);
  pass_ms(2000);
  modem.incoming_call(now);  // taken at once, no RING
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kAnswer)});
  modem.connected(now);
  EXPECT_EQ(dte(), "\r\nCONNECT 2400\r\n");

  // The second half starts a modem at time 0, so the limit is simply 5,000,000. Running out of
  // time gives NO CARRIER here, where a dial that runs out gives NO ANSWER.
  HayesModem m;
  m.from_dte("ATE0S7=5A\r", 0);
  m.take_to_dte();  // the echo
  m.advance(4'999'999);
  EXPECT_EQ(m.take_to_dte(), "");
  m.advance(5'000'000);
  EXPECT_EQ(m.take_to_dte(), "\r\nNO CARRIER\r\n");
}

// The order of the two actions is part of the check: the caller is refused before the new call is
// asked for.
TEST_F(ModemTest, DialWhileRingingTurnsTheCallerAway) {
  quiet_echo();
  modem.incoming_call(now);
  type("ATDThost\r");
  EXPECT_EQ(actions(),
            (std::vector<NetAction>{act(Kind::kRefuseCaller), act(Kind::kDial, "host")}));
  EXPECT_EQ(modem.deadline(), now + 50'000'000);  // the dial's time-out, not a ring
}

// --- DTR ----------------------------------------------------------------------------------

struct DtrCase {
  const char* setting;
  HayesModem::State state_after;
  std::vector<NetAction> actions;
  // What the DTE reads because of the drop: &D1 reports OK as an escape does, while the hang-up
  // under &D2 is silent.
  const char* out;
};
void PrintTo(const DtrCase& c, std::ostream* os) { *os << c.setting; }

class DtrDrop : public ModemTest, public ::testing::WithParamInterface<DtrCase> {};

// The drop is an edge, so DTR goes up before the call and down during it. The actions of the dial
// are cleared first, to leave only those the drop causes.
TEST_P(DtrDrop, DoesWhatAmpersandDSays) {
  modem.set_dtr(true, now);
  quiet_echo();
  type(GetParam().setting);
  type("ATDThost\r");
  modem.connected(now);
  dte();
  actions();
  modem.set_dtr(false, now);
  EXPECT_EQ(modem.state(), GetParam().state_after);
  EXPECT_EQ(actions(), GetParam().actions);
  EXPECT_EQ(dte(), GetParam().out);
  modem.set_dtr(true, now);  // raising it again changes nothing
  EXPECT_EQ(modem.state(), GetParam().state_after);
}

// The plain AT changes no setting and must behave like &D2, which makes that the default.
INSTANTIATE_TEST_SUITE_P(
    Modem, DtrDrop,
    ::testing::Values(
        DtrCase{"AT&D0\r", HayesModem::State::kOnline, {}, ""},
        DtrCase{"AT&D1\r", HayesModem::State::kOnlineCommand, {}, "\r\nOK\r\n"},
        DtrCase{"AT&D2\r", HayesModem::State::kCommand, {act(NetAction::Kind::kHangUp)}, ""},
        DtrCase{"AT\r", HayesModem::State::kCommand, {act(NetAction::Kind::kHangUp)}, ""}),
    [](const auto& info) { return test_name(info.param.setting); });

// The dial's time-out has to go with the call, or it would later report NO ANSWER for a call that
// is already over.
TEST_F(ModemTest, DtrDropUnderD2AbandonsADial) {
  modem.set_dtr(true, now);
  quiet_echo();
  type("ATDThost\r");
  actions();
  modem.set_dtr(false, now);
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  EXPECT_EQ(modem.deadline(), -1);
}

// --- Reset while on line ------------------------------------------------------------------

TEST_F(ModemTest, ResetInCommandModeOnLineHangsUp) {
  go_online();
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  actions();
  type("ATZ\r");
  EXPECT_EQ(actions(), std::vector<NetAction>{act(Kind::kHangUp)});
  EXPECT_FALSE(modem.dcd());
  type("ATA\r");  // on hook again, so A is allowed; a D while on line is not
  EXPECT_EQ(modem.state(), State::kAnswering);
}

// The refused commands must not harm the call in the background: the modem is still in
// kOnlineCommand afterwards, from where ATO could resume it.
TEST_F(ModemTest, DialAndAnswerAreErrorsWhileOnLine) {
  go_online();
  pass_ms(1000);
  type("+++");
  pass_ms(1000);
  dte();
  type("ATDThost\r");
  type("ATA\r");
  EXPECT_EQ(dte(), std::string(kError) + kError);
  EXPECT_EQ(modem.state(), State::kOnlineCommand);
}

}  // namespace
}  // namespace platform::modem
