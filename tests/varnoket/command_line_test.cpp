// varnoket's command line: what each form sets, and every mistake as one clear message.
#include "varnoket/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnoket {
namespace {

// Feeds argument lists to parse_command_line and checks the Options it fills or the error text it
// returns. Four parameterised suites share one shape: a struct holds the arguments and the
// expected outcome, a test body parses them into a new Options, and a table supplies the cases. In
// the two tables of accepted lines, a field that a case leaves out keeps the struct's default and
// is still compared, so a case also shows that its options change none of the other compared
// fields. Refused lines are compared by their whole message, and the --size table mixes both
// outcomes.
struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  std::string com1, com2;
  int baud;
  // These two have no default here, so a case that leaves one out expects false; the members below
  // state their own defaults.
  bool flow_off, no_init;
  bool ansi = false, utf8 = false;
  // -1 stands for no --scrollback at all. It has to differ from 0, which is a value the user can
  // give: the case with "--scrollback", "0" expects 0, and the cases without the option expect -1.
  int scrollback = -1;
  std::string log = "";
  bool log_time = false;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes instead of its
// name.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base, but the class name is what ties the TEST_P bodies to the
// INSTANTIATE_TEST_SUITE_P table; all three must use the same one.
class GoodCommandLines : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLines, SetWhatTheySay) {
  const GoodCase& c = GetParam();
  Options o;
  std::string error;
  // ASSERT rather than EXPECT: after a refused line the comparisons below would only add noise, so
  // the test stops here and prints the parser's own message.
  ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
  EXPECT_EQ(o.com1, c.com1);
  EXPECT_EQ(o.com2, c.com2);
  EXPECT_EQ(o.baud, c.baud);
  EXPECT_EQ(o.flow_off, c.flow_off);
  EXPECT_EQ(o.no_init, c.no_init);
  EXPECT_EQ(o.ansi, c.ansi);
  EXPECT_EQ(o.utf8, c.utf8);
  EXPECT_EQ(o.scrollback, c.scrollback);
  EXPECT_EQ(o.log, c.log);
  EXPECT_EQ(o.log_time, c.log_time);
}

// The initialisers are positional, so a case that sets a late member must spell out those before
// it. In ScrollbackOffAndATimedLog the values after the arguments are com1 "", com2 "", baud 0,
// then false for flow_off, no_init, ansi and utf8, then scrollback 0, the log name and log_time
// true. A member inserted in the middle of the struct shifts the existing rows. The lambda turns
// the case name into the test's name, so names must be unique within the table and use only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, GoodCommandLines,
    ::testing::Values(
        GoodCase{"Nothing", {}, "", "", 0, false, false},
        GoodCase{"DeviceAndSpeed", {"-b", "115200", "/dev/null"}, "/dev/null", "", 115200, false,
                 false},
        GoodCase{"LongForms", {"--baud", "9600", "--flow", "n", "tcp:127.0.0.1:23"},
                 "tcp:127.0.0.1:23", "", 9600, true, false},
        GoodCase{"FlowOnIsTheDefault", {"-f", "x", "modem"}, "modem", "", 0, false, false},
        GoodCase{"NoInitAndCom2", {"--noinit", "--com2", "pty:/tmp/x", "modem:2323"},
                 "modem:2323", "pty:/tmp/x", 0, false, true},
        GoodCase{"DashDashThenALine", {"--", "pty:-odd"}, "pty:-odd", "", 0, false, false},
        GoodCase{"SlowestSpeed", {"-b", "110"}, "", "", 110, false, false},
        GoodCase{"AnsiMode", {"-e", "ansi", "modem"}, "modem", "", 0, false, false, true},
        GoodCase{"TtyModeIsTheDefault", {"--emulation", "tty"}, "", "", 0, false, false},
        GoodCase{"AnsiWithUtf8", {"--charset", "utf-8", "-e", "ansi"}, "", "", 0, false, false,
                 true, true},
        GoodCase{"AnsiWithCp437", {"-e", "ansi", "--charset", "cp437"}, "", "", 0, false, false,
                 true, false},
        GoodCase{"ScrollbackOffAndATimedLog",
                 {"--scrollback", "0", "--log", "boot.log", "--log-time"}, "", "", 0, false,
                 false, false, false, 0, "boot.log", true},
        GoodCase{"LargestScrollback", {"--scrollback", "1000000"}, "", "", 0, false, false,
                 false, false, 1000000}),
    [](const auto& info) { return std::string(info.param.name); });

// The console's options: speed beyond the divisor's, hardware flow, the line format, what
// Enter sends and the echo, the control lines at start, the device list.
using Toggle = Options::Toggle;
using Enter = Options::Enter;
// Every default is what Options must hold when the option is not given. The table uses designated
// initialisers, which C++ requires in declaration order, so reordering these members breaks the
// cases that set several of them.
struct ConsoleCase {
  const char* name;
  std::vector<std::string> args;
  int baud = 0;
  // Hardware flow is expected to set both flags: "-f h" turns XON/XOFF off as well as RTS/CTS on,
  // while "-f n" in the table above sets flow_off.
  bool flow_off = false, hardware_flow = false;
  // Zero word_length and stop_bits mean that no --line was given. Parity 0 cannot tell that by
  // itself, since it is also the value for N; the cases show O as 1 and E as 2. So "7e2" must give
  // 7, 2, 2, and the letter may be in either case.
  int word_length = 0, parity = 0, stop_bits = 0;
  Enter enter = Enter::kByMode;
  Toggle echo = Toggle::kByMode, dtr = Toggle::kByMode, rts = Toggle::kByMode;
  bool list = false;
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleCommandLines : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleCommandLines, SetWhatTheySay) {
  const ConsoleCase& c = GetParam();
  Options o;
  std::string error;
  ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
  EXPECT_EQ(o.baud, c.baud);
  EXPECT_EQ(o.flow_off, c.flow_off);
  EXPECT_EQ(o.hardware_flow, c.hardware_flow);
  EXPECT_EQ(o.word_length, c.word_length);
  EXPECT_EQ(o.parity, c.parity);
  EXPECT_EQ(o.stop_bits, c.stop_bits);
  EXPECT_EQ(o.enter, c.enter);
  EXPECT_EQ(o.echo, c.echo);
  EXPECT_EQ(o.dtr, c.dtr);
  EXPECT_EQ(o.rts, c.rts);
  EXPECT_EQ(o.list, c.list);
}

// 50 and 4000000 are the two ends of the accepted speeds; the refusal table holds their neighbours
// 49 and 4000001, so a limit moved by one fails on one side or the other.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ConsoleCommandLines,
    ::testing::Values(
        ConsoleCase{.name = "FastestSpeed", .args = {"-b", "4000000"}, .baud = 4000000},
        ConsoleCase{.name = "SlowestSpeed", .args = {"-b", "50"}, .baud = 50},
        ConsoleCase{.name = "SpeedOfNoTable", .args = {"-b", "250000"}, .baud = 250000},
        ConsoleCase{.name = "HardwareFlow", .args = {"-f", "h"}, .flow_off = true,
                    .hardware_flow = true},
        ConsoleCase{.name = "Format8N1", .args = {"--line", "8N1"}, .word_length = 8,
                    .parity = 0, .stop_bits = 1},
        ConsoleCase{.name = "Format7e2LowerCase", .args = {"--line", "7e2"}, .word_length = 7,
                    .parity = 2, .stop_bits = 2},
        ConsoleCase{.name = "Format5O1", .args = {"--line", "5O1"}, .word_length = 5,
                    .parity = 1, .stop_bits = 1},
        ConsoleCase{.name = "EnterCrLf", .args = {"--enter", "crlf"}, .enter = Enter::kCrLf},
        ConsoleCase{.name = "EnterLf", .args = {"--enter", "lf"}, .enter = Enter::kLf},
        ConsoleCase{.name = "EchoOnDtrOffRtsOn",
                    .args = {"--echo", "on", "--dtr", "off", "--rts", "on"},
                    .echo = Toggle::kOn, .dtr = Toggle::kOff, .rts = Toggle::kOn},
        ConsoleCase{.name = "List", .args = {"--list"}, .list = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the refused value and a space, as in "49 " + kNotASpeed. Being a std::string is what
// lets a plain literal be joined to it with +.
const std::string kNotASpeed = "is not a line speed (50 to 4000000, such as 9600, 115200 or 921600)";
// Ends in "not " with its space, because the refused format is appended directly: "8N" gives "...
// such as 8N1, not 8N".
const std::string kBadFormat =
    "--line takes data bits (5-8), parity (N, E or O) and stop bits (1 or 2), such as 8N1, not ";

TEST(CommandLine, DialAndScriptAreKeptForTheStart) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse_command_line({"--dial", "127.0.0.1:2323", "--script", "bbs", "modem"}, o,
                                 error))
      << error;
  // The dial string is kept exactly as typed, so an address with a port passes as a number, and
  // the LINE after the options still lands in com1.
  EXPECT_EQ(o.dial, "127.0.0.1:2323");
  EXPECT_EQ(o.script, "bbs");
  EXPECT_EQ(o.com1, "modem");
  // Twenty characters is the longest number accepted; the refusal table has the same digits with
  // one more.
  ASSERT_TRUE(parse_command_line({"--dial", "12345678901234567890"}, o, error)) << error;
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadCommandLines : public ::testing::TestWithParam<BadCase> {};

// Both checks are EXPECT, so a line wrongly accepted still reports what the error text was. The
// contents of Options after a refusal are not looked at.
TEST_P(BadCommandLines, SayWhatIsWrong) {
  const BadCase& c = GetParam();
  Options o;
  std::string error;
  EXPECT_FALSE(parse_command_line(c.args, o, error));
  EXPECT_EQ(error, c.message);
  // Guards the table as well as the parser: an expected message with a line feed in it would pass
  // the comparison above but fail here.
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// Some rows hold a rule beyond their wording. "-1" and "-5" are taken as the option's value, not
// as unknown options. SpeedHuge does not fit in 64 bits, yet must get the ordinary range message.
// "pty::" is the argument "pty:" followed by the message's own colon. Utf8WithoutAnsi can be
// judged only after the last argument, because "--charset utf-8 -e ansi" is accepted above.
// DialWithAControlCharacter does not repeat the number, so its carriage return stays out of the
// message.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadCommandLines,
    ::testing::Values(
        BadCase{"SpeedMissing", {"-b"}, "-b needs a value"},
        BadCase{"SpeedZero", {"-b", "0"}, "0 " + kNotASpeed},
        BadCase{"SpeedNegative", {"-b", "-1"}, "-1 " + kNotASpeed},
        BadCase{"SpeedJustTooFast", {"-b", "4000001"}, "4000001 " + kNotASpeed},
        BadCase{"SpeedJustTooSlow", {"-b", "49"}, "49 " + kNotASpeed},
        BadCase{"SpeedNotANumber", {"-b", "fast"}, "fast " + kNotASpeed},
        BadCase{"SpeedHuge", {"-b", "99999999999999999999"}, "99999999999999999999 " + kNotASpeed},
        BadCase{"FlowUnknown", {"-f", "s"}, "-f takes x (XON/XOFF), h (RTS/CTS) or n (none), not s"},
        BadCase{"LineFormatParity", {"--line", "8X1"}, kBadFormat + "8X1"},
        BadCase{"LineFormatStopBits", {"--line", "8N3"}, kBadFormat + "8N3"},
        BadCase{"LineFormatDataBits", {"--line", "4N1"}, kBadFormat + "4N1"},
        BadCase{"LineFormatShort", {"--line", "8N"}, kBadFormat + "8N"},
        BadCase{"EnterUnknown", {"--enter", "crnl"}, "--enter takes cr, lf or crlf, not crnl"},
        BadCase{"EchoUnknown", {"--echo", "yes"}, "--echo takes on or off, not yes"},
        BadCase{"DtrMissing", {"--dtr"}, "--dtr needs a value"},
        BadCase{"RtsUnknown", {"--rts", "1"}, "--rts takes on or off, not 1"},
        BadCase{"UnknownOption", {"--com3", "x"}, "unknown option --com3 (varnoket --help lists them)"},
        BadCase{"TwoLines", {"/dev/null", "modem"},
                "one LINE only, not /dev/null and modem (COM2's is --com2 LINE)"},
        BadCase{"DeviceThatIsNot", {"/dev/no-such-tty"}, "/dev/no-such-tty: no such device"},
        BadCase{"EmptyLine", {""}, "an empty LINE names no line"},
        BadCase{"TcpWithoutPort", {"tcp:localhost"}, "tcp:localhost: expected tcp:HOST:PORT"},
        BadCase{"ModemBadPort", {"modem:99999"},
                "modem:99999: expected modem:PORT, PORT a number up to 65535"},
        BadCase{"PtyWithoutPath", {"pty:"}, "pty:: expected pty:PATH"},
        BadCase{"Com2NamesNothing", {"--com2", "/dev/no-such-tty"},
                "/dev/no-such-tty: no such device"},
        BadCase{"EmulationUnknown", {"-e", "vt52"}, "-e takes ansi or tty, not vt52"},
        BadCase{"EmulationMissing", {"--emulation"}, "--emulation needs a value"},
        BadCase{"CharsetUnknown", {"-e", "ansi", "--charset", "latin1"},
                "--charset takes cp437 or utf-8, not latin1"},
        BadCase{"ScrollbackNotANumber", {"--scrollback", "lots"},
                "--scrollback takes a number of lines from 0 to 1000000, not lots"},
        BadCase{"ScrollbackTooLong", {"--scrollback", "1000001"},
                "--scrollback takes a number of lines from 0 to 1000000, not 1000001"},
        BadCase{"ScrollbackNegative", {"--scrollback", "-5"},
                "--scrollback takes a number of lines from 0 to 1000000, not -5"},
        BadCase{"LogWithoutAName", {"--log"}, "--log needs a value"},
        BadCase{"Utf8WithoutAnsi", {"--charset", "utf-8"},
                "--charset utf-8 is for -e ansi (the tty window shows code page 437)"},
        BadCase{"DialMissing", {"--dial"}, "--dial needs a value"},
        BadCase{"DialLongerThanANumber", {"--dial", "123456789012345678901"},
                "--dial: 123456789012345678901 is longer than a phone number's 20 characters"},
        BadCase{"DialWithAControlCharacter", {"--dial", "555\r+++"},
                "--dial: a number has no control characters"},
        BadCase{"ScriptMissing", {"--script"}, "--script needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// --size: a fixed screen, from the smallest the programs lay out on to the largest.
struct SizeCase {
  const char* name;
  std::string value;
  // Columns alone decides which outcome the test expects; rows must be 0 with it, since both are
  // compared after a refusal too.
  int columns, rows;  // 0: refused with `message`
  std::string message;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeOption : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeOption, KeepsAFixedScreenOrSaysWhyNot) {
  const SizeCase& c = GetParam();
  Options o;
  std::string error;
  // One body serves both outcomes: 80x25 must return true, and 79x25, with 0 columns expected,
  // must return false.
  EXPECT_EQ(parse_command_line({"--size", c.value}, o, error), c.columns != 0) << error;
  // For a refused size these check that nothing was stored: after "1001x25" both fields must still
  // be 0, even though 25 rows would be acceptable.
  EXPECT_EQ(o.columns, c.columns);
  EXPECT_EQ(o.rows, c.rows);
  // Accepted sizes expect "", so the parser must leave the error string empty on success.
  EXPECT_EQ(error, c.message);
}

// The refusals are of two kinds with different messages: text that is not COLUMNSxROWS, and a
// well-formed size outside the limits. 80x24 passes while 80x23 and 79x25 each miss by one.
// "+80x25" counts as malformed, although strtol and its like would accept the sign, so the digits
// need a stricter check than such a conversion.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, SizeOption,
    ::testing::Values(
        SizeCase{"ThePcsScreen", "80x25", 80, 25, ""},
        SizeCase{"Smallest", "80x24", 80, 24, ""},
        SizeCase{"CapitalX", "132X43", 132, 43, ""},
        SizeCase{"Largest", "1000x500", 1000, 500, ""},
        SizeCase{"TooFewRows", "80x23", 0, 0, "--size 80x23 is outside 80x24 to 1000x500"},
        SizeCase{"TooNarrow", "79x25", 0, 0, "--size 79x25 is outside 80x24 to 1000x500"},
        SizeCase{"TooWide", "1001x25", 0, 0, "--size 1001x25 is outside 80x24 to 1000x500"},
        SizeCase{"NoRows", "80x", 0, 0, "--size takes COLUMNSxROWS, such as 80x25, not 80x"},
        SizeCase{"Words", "big", 0, 0, "--size takes COLUMNSxROWS, such as 80x25, not big"},
        SizeCase{"Signed", "+80x25", 0, 0,
                 "--size takes COLUMNSxROWS, such as 80x25, not +80x25"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnoket
