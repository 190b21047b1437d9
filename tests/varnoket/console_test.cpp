// varnoket on a line with no modem (--noinit), as a board's console: on line at once, its
// format, what Enter sends and the echo in either mode, the keys of the line's BREAK, DTR and
// RTS, and what the line refuses of the command line (RTS/CTS, a speed) said in the window.
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "serial/serial_port.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

using Enter = Options::Enter;
using Toggle = Options::Toggle;

class ConsoleTest : public VarnoketTest {
 protected:
  void start_console() {
    run_options.no_init = true;
    startup();
    line().sent.clear();
  }
  std::string sent() {
    pc.machine.wait_ticks(0);
    return line().sent_text();
  }
  // The terminal area's first row, without the frame.
  std::string first_row() { return row(3, 2, 79); }
  // The next case of a table on the same PC: the program ends (its vectors given back) and
  // starts from its load values.
  void next_case() {
    if (started_) shutdown();
    reset_program();
    started_ = true;
  }
  bool started_ = false;
};

TEST_F(ConsoleTest, ComesUpOnLineAt8N1AndSendsTheFirstKeyWithoutEcho) {
  start_console();
  EXPECT_EQ(row(25).substr(0, 16), "  On Line Direct");
  EXPECT_EQ(line().format, (platform::LineFormat{2400, 8, 'N', 1}));
  EXPECT_EQ(line().sent_text(), "") << "no modem string";
  run_keys({'e', 'c', 'h', 'o', ' ', 'h', 'i', keys::kEnter});
  EXPECT_EQ(sent(), "echo hi\r");
  EXPECT_EQ(first_row(), std::string(78, ' ')) << "the far end echoes";
  line().send("echo hi\r\nhi\r\n");
  run_loop();
  EXPECT_EQ(first_row().substr(0, 8), "echo hi ");
  EXPECT_EQ(row(4, 2, 4), "hi ");
  EXPECT_EQ(std::string(parameter_item_texts[2]).substr(28), "   8");
  EXPECT_EQ(std::string(parameter_item_texts[4]).substr(28), "None");
}

// The format: --line, else the configuration, else 8N1; a modem line keeps the start values.
TEST_F(ConsoleTest, FormatFromTheCommandLineTheFileOrElse8N1) {
  const struct {
    const char* name;
    bool console;
    const char* file;  // null: no varnoket.cfg
    int word_length, parity, stop_bits;  // --line; 0 data bits: not given
    platform::LineFormat want;
  } cases[] = {
      {"console alone", true, nullptr, 0, 0, 0, {2400, 8, 'N', 1}},
      {"console and a file", true, "1 2 1 7 9600 T ", 0, 0, 0, {9600, 7, 'E', 1}},
      {"console, a file and --line", true, "1 2 1 7 9600 T ", 8, 1, 2, {9600, 8, 'O', 2}},
      {"console and a file of two numbers", true, "1 1", 0, 0, 0, {2400, 8, 'O', 1}},
      {"console and --line 5E1", true, nullptr, 5, 2, 1, {2400, 5, 'E', 1}},
      {"modem line alone", false, nullptr, 0, 0, 0, {2400, 7, 'E', 1}},
      {"modem line and --line", false, nullptr, 8, 0, 1, {2400, 8, 'N', 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    std::filesystem::remove(kConfigFile);
    if (c.file) write_file(kConfigFile, c.file);
    run_options.no_init = c.console;
    comm_state.direct = !c.console;  // no modem strings either way
    run_options.word_length = c.word_length;
    run_options.parity = c.parity;
    run_options.stop_bits = c.stop_bits;
    startup();
    EXPECT_EQ(line().format, c.want);
  }
}

// What Enter sends and whether typed keys show, by mode unless the command line says: a modem
// line's direct connection keeps the teletype's echo and CR LF.
TEST_F(ConsoleTest, EnterAndEchoInEitherMode) {
  const struct {
    const char* name;
    bool console, ansi;
    Enter enter;
    Toggle echo;
    std::string sent;
    std::string shown;  // the first two cells of the terminal area
  } cases[] = {
      {"console", true, false, Enter::kByMode, Toggle::kByMode, "a\r", "  "},
      {"console, CR LF and echo", true, false, Enter::kCrLf, Toggle::kOn, "a\r\n", "a "},
      {"console, LF", true, false, Enter::kLf, Toggle::kByMode, "a\n", "  "},
      {"ANSI console", true, true, Enter::kByMode, Toggle::kByMode, "a\r", "  "},
      {"ANSI console, LF and echo", true, true, Enter::kLf, Toggle::kOn, "a\n", "a "},
      {"modem line direct", false, false, Enter::kByMode, Toggle::kByMode, "a\r\n", "a "},
      {"modem line direct, CR, no echo", false, false, Enter::kCr, Toggle::kOff, "a\r", "  "},
      {"ANSI modem line direct, CR LF", false, true, Enter::kCrLf, Toggle::kByMode, "a\r\n", "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    run_options.no_init = c.console;
    run_options.ansi = c.ansi;
    run_options.enter = c.enter;
    run_options.echo = c.echo;
    comm_state.direct = 1;
    startup();
    if (!c.console) {
      cmd_direct_connection(2, 4);
      cmd_direct_connection(2, 4);  // on line, direct again
    }
    line().sent.clear();
    run_keys({'a', keys::kEnter});
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(row(3, 2, 3), c.shown);
  }
}

// The line's own signals, by keys that are free in both modes: the BREAK held for 250 ms,
// DTR and RTS off and on again, each said in a notice that goes by itself.
TEST_F(ConsoleTest, KeysSendABreakAndTurnDtrAndRtsOffAndOn) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI" : "teletype");
    next_case();
    run_options.ansi = ansi;
    start_console();
    line().break_lengths_us.clear();
    std::string notice;
    pc.host.on_idle = [&] {
      if (notice.empty()) notice = row(12);
      return false;
    };
    run_keys({keys::kCtrlF5});
    EXPECT_EQ(line().break_lengths_us, (std::vector<int64_t>{serial::kBreakUs}));
    EXPECT_FALSE(line().in_break);
    EXPECT_EQ(platform::inp(0x3FB), serial::serial_state.line_control) << "break bit clear";

    ASSERT_TRUE(line().dtr && line().rts);
    notice.clear();
    run_keys({keys::kCtrlF6});
    EXPECT_FALSE(line().dtr);
    EXPECT_TRUE(line().rts);
    EXPECT_NE(notice.find("DTR off"), std::string::npos) << notice;
    notice.clear();
    run_keys({keys::kCtrlF7});
    EXPECT_FALSE(line().rts);
    EXPECT_NE(notice.find("RTS off"), std::string::npos) << notice;
    notice.clear();
    run_keys({keys::kCtrlF6});
    EXPECT_TRUE(line().dtr);
    EXPECT_NE(notice.find("DTR on"), std::string::npos) << notice;
    pc.host.on_idle = nullptr;
    EXPECT_EQ(row(12), "|" + std::string(78, ' ') + "|") << "the notice went";
    EXPECT_EQ(sent(), "") << "nothing of them is data";
  }
}

TEST_F(ConsoleTest, ALineWithoutTheSignalsSaysSo) {
  line().can_break = false;
  line().control_lines = false;
  start_console();
  std::vector<std::string> notices;  // each notice once, however long it waits
  std::string last;
  pc.host.on_idle = [&] {
    const std::string now = row(12);
    if (now != last && now.find("line") != std::string::npos) notices.push_back(now);
    last = now;
    return false;
  };
  run_keys({keys::kCtrlF5});
  run_keys({keys::kCtrlF6});
  run_keys({keys::kCtrlF7});
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_NE(notices[0].find("This line cannot send a BREAK"), std::string::npos) << notices[0];
  EXPECT_NE(notices[1].find("This line has no DTR or RTS"), std::string::npos) << notices[1];
  EXPECT_NE(notices[2].find("This line has no DTR or RTS"), std::string::npos) << notices[2];
  EXPECT_TRUE(line().break_lengths_us.empty());
  EXPECT_TRUE(line().dtr && line().rts) << "left as they were";
}

// --dtr off: DTR is never raised, from the port's first programming on, and a hang-up's DTR
// drop leaves it low.
TEST_F(ConsoleTest, DtrOffAtStartIsNeverRaised) {
  run_options.dtr = Toggle::kOff;
  start_console();
  EXPECT_FALSE(line().dtr);
  EXPECT_TRUE(line().rts);
  EXPECT_EQ(line().dtr_raises, 0);
  serial::drop_dtr();
  EXPECT_EQ(line().dtr_raises, 0);
  run_keys({keys::kCtrlF6});
  EXPECT_TRUE(line().dtr) << "the key raises it";
}

TEST_F(ConsoleTest, HardwareFlowOnWhereTheLineTakesIt) {
  run_options.flow_off = run_options.hardware_flow = true;
  start_console();
  EXPECT_TRUE(line().hardware_flow);
  EXPECT_EQ(serial::comm_params.xon_xoff, 0);
  EXPECT_EQ(row(25, 50, 55), "RTSCTS");
  EXPECT_EQ(row(3, 2, 79), std::string(78, ' ')) << "nothing to say";
}

TEST_F(ConsoleTest, HardwareFlowTheLineCannotDoIsSaid) {
  line().can_hardware_flow = false;
  run_options.flow_off = run_options.hardware_flow = true;
  start_console();
  EXPECT_FALSE(line().hardware_flow);
  EXPECT_EQ(serial::comm_params.rts_cts, 0);
  EXPECT_EQ(row(3, 2, 79),
            "COM1: fake cannot do RTS/CTS flow control; going on without flow control      ");
  show_status_line();
  EXPECT_EQ(row(25, 50, 55), "      ");
}

// A speed the device does not run at is said in the window, and the line keeps its speed.
TEST_F(ConsoleTest, RefusedSpeedIsSaidAndTheLineKeepsItsSpeed) {
  line().fastest = 115200;
  run_options.baud = 115200;
  start_console();
  EXPECT_EQ(line().format.baud, 115200);
  serial::comm_params.baud = 3000000;
  serial::serial_open();
  EXPECT_EQ(line().format.baud, 115200);
  EXPECT_EQ(serial::comm_params.baud, 115200) << "CommParams says what is in force";
  run_loop();
  EXPECT_EQ(row(3, 2, 40), "COM1: fake: cannot run at 3000000 baud ");
  update_parameter_texts();
  EXPECT_EQ(std::string(parameter_item_texts[1]).substr(26), "115200");
}

}  // namespace
}  // namespace varnoket::testing
