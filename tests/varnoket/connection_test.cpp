// The connection commands on the fake platform, the test playing a Hayes modem at the far end
// of COM1: dialling and answering, the speed a CONNECT brings and the hang-up that undoes it,
// failed attempts, the carrier watch, direct mode, Quit and the log. Virtual time throughout,
// so the modem's pauses and 60-second waits cost nothing.
#include "terminal/connection.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/keys.h"
#include "terminal/config.h"
#include "terminal/log.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

using platform::fake::FakeLine;

constexpr int64_t kSecond = 1'000'000;
const std::string kReset = "ATZ\r";
const std::string kSetup = "AT&C1E0M1S7=60S11=55V1X3S0=0\r";
const std::string kHangUp = "+++ATH0\rATS0=0\r";
const std::string kConnect1200 = "\r\nCONNECT 1200\r\n";

int script_runs = 0;
void count_script_run() { ++script_runs; }

class ConnectionTest : public VarnoketTest {
 protected:
  struct Reply {
    int seconds;  // after the command's carriage return
    std::string text;
  };

  ConnectionTest() {
    script_runs = 0;
    line().carrier_on = true;
    // The modem: a command line is everything up to a carriage return ("+++" runs into the
    // ATH0 after it, which is harmless: nothing answers it).
    line().on_sent = [this](FakeLine& l, uint8_t c) {
      if (c != '\r') {
        command_ += char(c);
        return;
      }
      for (const Reply& r : replies_[command_]) l.send_at(*l.clock + r.seconds * kSecond, r.text);
      command_.clear();
    };
  }

  // varnoket up with a phone number from its configuration file, the modem set up, and
  // nothing yet recorded on the line.
  void start() {
    write_file(kConfigFile, "1 2 1 7 2400 T 5551234");
    startup();
    comm_state.script_hook = count_script_run;
    clear_line();
  }
  void clear_line() {
    line().sent.clear();
    line().sent_times.clear();
  }
  void reply(const std::string& command, std::vector<Reply> r) { replies_[command] = std::move(r); }

  // Connects through Place Call with the modem answering CONNECT 1200 after ten seconds.
  void place_call_at_1200() {
    reply("ATDT5551234", {{10, kConnect1200}});
    run_keys({keys::alt_letter('c'), 'p'});
    ASSERT_EQ(comm_state.connected, 1);
    clear_line();
  }

  int64_t now() { return pc.host.now_us(); }
  std::string sent() { return line().sent_text(); }
  // The virtual time at which the first byte of `text` went out.
  int64_t sent_at(const std::string& text) {
    const size_t at = sent().find(text);
    return at == std::string::npos ? -1 : line().sent_times[at];
  }
  uint16_t divisor() { return pc.machine.uart(1).divisor(); }
  std::string on_off() { return row(25, 2, 4); }
  std::string state_field() { return row(25, 26, 36); }
  void blank_status_row() {
    platform::screen().fill(platform::screen().offset(1, 25), {' ', 0x07}, 80);
  }

 private:
  std::string command_;
  std::map<std::string, std::vector<Reply>> replies_;
};

TEST_F(ConnectionTest, PlaceCallConnectsAtTheModemsSpeedAndHangUpRestoresIt) {
  start();
  ASSERT_EQ(divisor(), 48);
  std::string notice;
  pc.host.on_idle = [&] {
    if (notice.empty() && sent().find("ATDT") != std::string::npos)
      notice = picture(35, 11, 44, 13);
    return false;
  };
  place_call_at_1200();
  EXPECT_EQ(notice, "+--------+\n|Dialing |\n+--------+");
  EXPECT_EQ(row(4, 2, 13), "CONNECT 1200");  // the modem's line is shown in the terminal
  EXPECT_EQ(serial::comm_params.baud, 1200);
  EXPECT_EQ(divisor(), 96);
  EXPECT_EQ(line().format.baud, 1200);
  EXPECT_EQ(comm_state.saved_baud, 2400);
  EXPECT_EQ(on_off(), " On");
  EXPECT_EQ(script_runs, 1);

  notice.clear();
  pc.host.on_idle = [&] {
    if (notice.empty()) notice = row(12, 34, 46);
    return false;
  };
  const int64_t began = now();
  run_keys({keys::alt_letter('c'), 'h'});
  EXPECT_EQ(notice, "|Hanging up |");
  EXPECT_EQ(sent(), kHangUp);
  // One second before "+++", between the commands and after the last.
  EXPECT_GE(sent_at("+++") - began, kSecond);
  EXPECT_GE(sent_at("ATH0") - sent_at("+++"), kSecond);
  EXPECT_GE(sent_at("ATS0=0") - sent_at("ATH0"), kSecond);
  EXPECT_GE(now() - began, 4 * kSecond);
  EXPECT_EQ(comm_state.connected, 0);
  EXPECT_EQ(serial::comm_params.baud, 2400);
  EXPECT_EQ(divisor(), 48);
  EXPECT_EQ(line().format.baud, 2400);
  EXPECT_EQ(on_off(), "Off");
}

TEST_F(ConnectionTest, CommandsThatDoNothingInTheirState) {
  start();
  struct Case {
    const char* what;
    int connected;
    int (*command)(int, int);
  } cases[] = {
      {"Place Call while connected", 1, cmd_place_call},
      {"Answer Call while connected", 1, cmd_answer_call},
      {"Hang up while not connected", 0, cmd_hang_up},
  };
  for (const Case& c : cases) {
    comm_state.connected = c.connected;
    const uint64_t drawn = platform::screen().generation();
    const int64_t time = now();
    EXPECT_EQ(c.command(2, 1), 1) << c.what;
    // No notice (nothing drawn), no pause, nothing sent, no flag changed.
    EXPECT_EQ(platform::screen().generation(), drawn) << c.what;
    EXPECT_EQ(now(), time) << c.what;
    EXPECT_EQ(sent(), "") << c.what;
    EXPECT_EQ(comm_state.connected, c.connected) << c.what;
    EXPECT_EQ(comm_state.answer_mode, 0) << c.what;
  }
  EXPECT_EQ(script_runs, 0);
}

TEST_F(ConnectionTest, DialStringIsPrefixModeAndNumber) {
  start();
  struct Case {
    const char* number;
    char mode;
    std::string dialled;
  } cases[] = {
      {"5551234", 'T', "ATDT5551234\r"},
      {"5551234", 'P', "ATDP5551234\r"},
  };
  for (const Case& c : cases) {
    std::strcpy(comm_state.phone_number, c.number);
    serial::comm_params.dial_mode = c.mode;
    clear_line();
    cmd_place_call(2, 1);  // nobody answers: it fails after a minute
    EXPECT_EQ(sent(), c.dialled + kReset + kSetup) << "'" << c.number << "' " << c.mode;
  }
}

// Without a number, Place Call asks for one: dialled for this call, kept nowhere.
TEST_F(ConnectionTest, PlaceCallWithoutANumberAsksForOne) {
  write_file(kConfigFile, "1 2 1 7 2400 T");
  startup();
  comm_state.script_hook = count_script_run;
  clear_line();
  std::string prompt;
  pc.host.on_idle = [&] {
    if (!prompt.empty()) return false;
    prompt = picture(1, 23, 80, 25);
    pc.host.type({keys::kEnter});
    return true;
  };
  reply("ATDT127.0.0.1:2323", {{3, "\r\nCONNECT 2400\r\n"}});
  pc.host.type({keys::alt_letter('c'), 'p'});
  pc.host.type_text("127.0.0.1:2323");
  run_loop();
  pc.host.on_idle = nullptr;
  EXPECT_EQ(prompt,
            "+" + std::string(28, '-') + " Dial what number? " + std::string(31, '-') + "+\n" +
                "| Number: 127.0.0.1:2323" + std::string(55, ' ') + "|\n" + "+" +
                std::string(78, '-') + "+");
  EXPECT_EQ(sent(), "ATDT127.0.0.1:2323\r");
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(script_runs, 1);
  EXPECT_STREQ(comm_state.phone_number, "");  // not kept: Write Parameters cannot store it
  EXPECT_EQ(read_file(kConfigFile), "1 2 1 7 2400 T");
  EXPECT_EQ(row(25).find("No Phone #") != std::string::npos, true);
}

TEST_F(ConnectionTest, EscOrNothingAtTheNumberPromptDialsNothing) {
  write_file(kConfigFile, "1 2 1 7 2400 T");
  startup();
  const std::string screen = picture(1, 1, 80, 25);
  for (const std::vector<int>& keys : {std::vector<int>{'5', '5', keys::kEsc},
                                      std::vector<int>{' ', ' ', keys::kEnter}}) {
    clear_line();
    pc.host.type({keys::alt_letter('c'), 'p'});
    for (int k : keys) pc.host.type({k});
    run_loop();
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(comm_state.connected, 0);
    EXPECT_EQ(picture(1, 1, 80, 25), screen);
  }
}

// The modem command mode: typed keys go to the modem as they are, its answers show, and a
// CONNECT brings the line up as Place Call does; Esc or Alt-M leaves it.
TEST_F(ConnectionTest, ModemCommandModeTalksToTheModemUntilItConnects) {
  start();
  reply("ATI", {{1, "\r\nvarnoket test modem\r\nOK\r\n"}});
  reply("ATDT5550100", {{5, "\r\nCARRIER 2400\r\n\r\nCONNECT 1200\r\n"}});
  std::string during, window;
  pc.host.on_idle = [&] {
    // Once the modem has answered ATI, dial.
    if (!during.empty() || picture(2, 3, 79, 23).find("OK") == std::string::npos) return false;
    during = row(25);
    window = picture(2, 3, 79, 23);
    pc.host.type_text("ATDT5550100\r");
    return true;
  };
  pc.host.type({keys::alt_letter('m')});
  pc.host.type_text("ATI\r");
  run_loop();
  pc.host.on_idle = nullptr;
  EXPECT_EQ(during.substr(0, 30), " Modem command mode: what you ");
  EXPECT_NE(window.find("varnoket test modem"), std::string::npos) << window;
  EXPECT_EQ(sent(), "ATI\rATDT5550100\r");
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(serial::comm_params.baud, 1200);
  EXPECT_EQ(comm_state.saved_baud, 2400);
  EXPECT_EQ(script_runs, 1);
  EXPECT_EQ(on_off(), " On");
  // On line, Alt-M is no longer the mode's: what is typed goes to the far end.
  clear_line();
  pc.host.type({keys::alt_letter('m'), 'x'});
  run_loop();
  EXPECT_EQ(sent(), "x");
}

TEST_F(ConnectionTest, ModemCommandModeLeavesOnEscOrItsKey) {
  start();
  const std::string status = row(25);
  for (int leave : {int(keys::kEsc), keys::alt_letter('m')}) {
    clear_line();
    pc.host.type({keys::alt_letter('m'), 'A', 'T', leave, 'z'});
    run_loop();
    EXPECT_EQ(sent(), "AT");  // 'z' came after the mode: off line it goes nowhere
    EXPECT_EQ(comm_state.connected, 0);
    EXPECT_EQ(row(25), status);
    EXPECT_EQ(comm_state.running, 1);  // that Esc did not ask to quit
  }
}

TEST_F(ConnectionTest, FailedCallReinitialisesTheModemAndRedrawsTheStatusLine) {
  start();
  const std::string status = row(25);
  struct Case {
    const char* what;
    std::vector<Reply> modem;
    int esc_at_seconds;  // after dialling; 0 for none
    int ends_after_seconds;
  } cases[] = {
      {"NO CARRIER", {{10, "\r\nNO CARRIER\r\n"}}, 0, 10},
      {"BUSY", {{10, "\r\nBUSY\r\n"}}, 0, 10},
      {"NO ANSWER", {{10, "\r\nNO ANSWER\r\n"}}, 0, 10},
      {"ERROR", {{10, "\r\nERROR\r\n"}}, 0, 10},
      {"OK and a blank line, then a minute of silence",
       {{10, "\r\nOK\r\n"}, {20, "\r\n\r\n"}}, 0, 80},
      {"a minute of silence", {}, 0, 64},
      {"Esc while waiting", {}, 6, 6},
  };
  for (const Case& c : cases) {
    reply("ATDT5551234", c.modem);
    clear_line();
    blank_status_row();
    if (c.esc_at_seconds) pc.host.type_at(now() + c.esc_at_seconds * kSecond, keys::kEsc);
    EXPECT_EQ(cmd_place_call(2, 1), 1);
    EXPECT_EQ(comm_state.connected, 0) << c.what;
    EXPECT_EQ(sent(), "ATDT5551234\r" + kReset + kSetup) << c.what;
    const int64_t waited = sent_at(kReset) - sent_at("ATDT");
    // The time-out counts whole ticks from wherever the tick stands: a tick's give.
    EXPECT_GT(waited, c.ends_after_seconds * kSecond - kSecond / 10) << c.what;
    EXPECT_LT(waited, (c.ends_after_seconds + 1) * kSecond) << c.what;
    EXPECT_EQ(row(25), status) << c.what;
    EXPECT_EQ(serial::comm_params.baud, 2400) << c.what;
  }
  EXPECT_EQ(script_runs, 0);
}

TEST_F(ConnectionTest, AnswerCallWaitsThroughRingsThenEchoes) {
  start();
  // Two rings, each well inside its minute, then the caller's modem.
  reply("ATS0=1", {{50, "\r\nRING\r\n"}, {100, "\r\nRING\r\n"}, {150, "\r\nCONNECT 2400\r\n"}});
  std::string waiting;
  pc.host.on_idle = [&] {
    if (waiting.empty() && sent() == "ATS0=1\r") waiting = state_field();
    return false;
  };
  const int64_t began = now();
  run_keys({keys::alt_letter('c'), 'a'});
  EXPECT_EQ(waiting, "Answering  ");
  EXPECT_EQ(sent(), "ATS0=1\r");
  EXPECT_GE(now() - began, 150 * kSecond);
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(comm_state.answer_mode, 1);
  EXPECT_EQ(state_field(), std::string(11, ' '));  // on line: no longer "Answering"
  EXPECT_EQ(on_off(), " On");
  EXPECT_EQ(comm_state.saved_baud, 2400);
  EXPECT_EQ(divisor(), 48);
  EXPECT_EQ(script_runs, 0);  // the script belongs to calls we place

  // The caller's text comes back to it; typed keys show here and go out, Enter as CR LF.
  clear_line();
  line().send("hi\r\n");
  run_keys({'k', keys::kEnter, 'm'});
  EXPECT_EQ(sent(), "hi\r\nk\r\nm");
  EXPECT_EQ(picture(2, 8, 14, 11),
            "CONNECT 2400 \n"
            "hi           \n"
            "k            \n"
            "m            ");

  // Hanging up ends host mode too: what arrives afterwards is no longer sent back.
  run_keys({keys::alt_letter('c'), 'h'});
  EXPECT_EQ(comm_state.answer_mode, 0);
  clear_line();
  line().send("z");
  run_loop();
  EXPECT_EQ(sent(), "");
}

// A caller's "+++" between guard times must not come back to our modem as its escape: the
// third '+' of the echo goes out well past the guard time after the second, or right before
// the next character. Everything is still echoed, in order.
TEST_F(ConnectionTest, AnswerModeEchoNeverMakesAnEscapeForOurModem) {
  start();
  comm_state.connected = comm_state.answer_mode = 1;
  const int64_t t = now();
  line().send_at(t + 1 * kSecond, "+++");
  line().send_at(t + 5 * kSecond, "hi+++x");
  run_loop();
  ASSERT_EQ(sent(), "+++hi+++x");
  const auto& at = line().sent_times;
  EXPECT_LT(at[1] - at[0], kSecond / 10);
  EXPECT_GE(at[2] - at[1], 1'200'000) << "third '+' too soon: an escape";
  EXPECT_LT(at[2] - at[1], 2 * kSecond);
  EXPECT_EQ(at[8], at[7]) << "'+' right before the x, which spoils the guard after it";
  EXPECT_EQ(comm_state.connected, 1);
}

TEST_F(ConnectionTest, AnswerCallThatFailsLeavesAnsweringAndTurnsAutoAnswerOff) {
  start();
  reply("ATS0=1", {{50, "\r\nRING\r\n"}});
  const int64_t began = now();
  run_keys({keys::alt_letter('c'), 'a'});
  EXPECT_EQ(comm_state.connected, 0);
  EXPECT_EQ(comm_state.answer_mode, 0);
  // A minute after the ring, not after the start: the ring restarted the wait.
  EXPECT_GT(sent_at(kReset) - began, 109 * kSecond);
  EXPECT_EQ(sent(), "ATS0=1\r" + kReset + kSetup);  // the set-up string has S0=0
  EXPECT_EQ(state_field(), std::string(11, ' '));
  EXPECT_EQ(on_off(), "Off");
}

TEST_F(ConnectionTest, LostCarrierHangsUpAndRestoresTheSpeed) {
  start();
  place_call_at_1200();
  run_loop();  // the carrier is there: the line stays up
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(sent(), "");

  line().carrier_on = false;
  run_loop();
  EXPECT_EQ(comm_state.connected, 0);
  EXPECT_EQ(sent(), kHangUp);
  EXPECT_EQ(serial::comm_params.baud, 2400);
  EXPECT_EQ(divisor(), 48);
  EXPECT_EQ(on_off(), "Off");
}

// A host that says goodbye and hangs up at once: its last words are shown (and logged) before
// the hang-up empties the buffer, and the modem's NO CARRIER with them.
TEST_F(ConnectionTest, TextBeforeTheCarrierDropsIsShownAndLoggedFirst) {
  start();
  place_call_at_1200();
  run_keys({keys::alt_letter('f'), 'l'});
  line().send("Sorry, all lines are busy\r\n\r\nNO CARRIER\r\n");
  line().carrier_on = false;
  run_loop();
  EXPECT_EQ(comm_state.connected, 0);
  const std::string area = picture(2, 3, 79, 23);
  EXPECT_NE(area.find("Sorry, all lines are busy"), std::string::npos) << area;
  EXPECT_NE(area.find("NO CARRIER"), std::string::npos) << area;
  run_keys({keys::alt_letter('f'), 'l'});
  EXPECT_EQ(read_file(kLogFile), "Sorry, all lines are busy\r\n\r\nNO CARRIER\r\n");
}

// A hang-up whose string never reaches the modem (the line takes nothing: the far side stopped
// reading) falls back to DTR, then to closing the connection; Off Line only once it is down.
TEST_F(ConnectionTest, HangUpThatCannotReachTheModemDropsDtrThenDisconnects) {
  start();
  place_call_at_1200();
  line().write_capacity = 0;
  const int drops = line().dtr_drops;
  int off_while_trying = 0;
  line().on_sent = nullptr;
  line().on_control = [&](FakeLine&) { off_while_trying += comm_state.connected == 0; };
  run_keys({keys::alt_letter('c'), 'h'});
  EXPECT_EQ(off_while_trying, 0) << "off line before the line was down";
  EXPECT_EQ(line().dtr_drops, drops + 1);
  EXPECT_EQ(line().disconnects, 1) << "DTR did not bring the carrier down";
  EXPECT_EQ(comm_state.connected, 0);
  EXPECT_EQ(on_off(), "Off");
  // What it says comes on a line of the terminal window once the notice is gone: not over
  // the notice's place and past the window's frame.
  const std::string message = "The modem did not hang up; the connection is closed";
  std::string text;
  for (int r = 3; r <= 23; ++r) text += row(r, 2, 79) + "\n";
  EXPECT_NE(text.find("\n" + message + std::string(78 - message.size(), ' ') + "\n"),
            std::string::npos)
      << text;
  for (int r = 3; r <= 23; ++r) EXPECT_EQ(row(r, 80, 80), "|") << "frame at row " << r;
  EXPECT_EQ(pc.machine.screen().outside_calls(), 0u);
}

// A modem that honours DTR needs nothing more.
TEST_F(ConnectionTest, DtrDropThatEndsTheCallNeedsNoDisconnect) {
  start();
  place_call_at_1200();
  line().write_capacity = 0;
  line().on_sent = nullptr;
  line().on_control = [](FakeLine& l) {
    if (!l.dtr) l.carrier_on = false;
  };
  run_keys({keys::alt_letter('c'), 'h'});
  EXPECT_EQ(line().disconnects, 0);
  EXPECT_EQ(comm_state.connected, 0);
}

TEST_F(ConnectionTest, PortWithoutALineSaysSoAtOnce) {
  pc.machine.uart(2).attach(nullptr);  // COM2 has no line
  start();
  serial::comm_params.port = 2;
  serial::serial_open();
  for (int item : {'p', 'a'}) {
    const int64_t began = now();
    const std::string box = run_keys_reading_error_box({keys::alt_letter('c'), item});
    EXPECT_NE(box.find("COM2 has no line"), std::string::npos) << box;
    EXPECT_LT(now() - began, kSecond);
    EXPECT_EQ(comm_state.connected, 0);
    EXPECT_EQ(comm_state.answer_mode, 0);
  }
}

TEST_F(ConnectionTest, LineNoticesAppearAsLinesOfTheirOwn) {
  start();
  line().send("half a line");
  run_loop();
  line().notices.push_back("/dev/ttyUSB0 is gone; it is reopened when it comes back");
  line().send("x");
  run_loop();
  EXPECT_EQ(row(3, 2, 12), "half a line");
  EXPECT_EQ(row(4, 2, 62), "COM1: /dev/ttyUSB0 is gone; it is reopened when it comes back");
  EXPECT_EQ(row(5, 2, 2), "x");
}

TEST_F(ConnectionTest, CyclingTheComPortWhileOnLineKeepsWatchingTheLineInUse) {
  start();
  place_call_at_1200();
  pc.line(2).carrier_on = false;  // nothing on COM2
  // The new port reaches the UART only when the port is next programmed; until then the
  // call on COM1 and its carrier are what count.
  run_keys({keys::alt_letter('p'), 'c', keys::kEsc});
  ASSERT_EQ(serial::comm_params.port, 2);
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(sent(), "");
}

TEST_F(ConnectionTest, DirectConnectionSendsNothingToTheModemAndIgnoresTheCarrier) {
  start();
  line().carrier_on = false;  // a cable that carries no carrier signal
  run_keys({keys::alt_letter('c'), 'd'});
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(comm_state.direct, 1);
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(row(25, 1, 16), "  On Line Direct");
  run_keys({'h', 'i'});
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(sent(), "hi");
  EXPECT_EQ(row(3, 2, 4), "hi ");

  // Toggling direct off leaves the line up (with a carrier, so the watch keeps it).
  line().carrier_on = true;
  run_keys({keys::alt_letter('c'), 'd'});
  EXPECT_EQ(comm_state.direct, 0);
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(row(25, 1, 16), "  On Line       ");
  EXPECT_EQ(sent(), "hi");
}

// Typed under a hold that never ends, and then the user quits: what was typed still goes.
TEST_F(ConnectionTest, WhatWaitsBehindAHoldGoesOutWhenTheProgramEnds) {
  start();
  run_keys({keys::alt_letter('c'), 'd'});
  line().send("\x13");
  run_loop();
  clear_line();
  run_keys({'a', 'b', 'c', keys::kEsc, 'y'});
  EXPECT_EQ(comm_state.running, 0);
  EXPECT_EQ(sent(), "");
  shutdown();
  EXPECT_EQ(sent(), "abc");
}

TEST_F(ConnectionTest, QuitEndsOnlyOnY) {
  start();
  struct Case {
    int key;
    int running;
  } cases[] = {{'y', 0}, {'Y', 0}, {keys::kEnter, 1}, {'n', 1}, {keys::kEsc, 1}};
  for (const Case& c : cases) {
    comm_state.running = 1;
    run_keys({keys::alt_letter('f'), 'q', c.key});
    EXPECT_EQ(comm_state.running, c.running) << "key " << c.key;
  }
  EXPECT_EQ(sent(), "");
}

TEST_F(ConnectionTest, QuitWhileConnectedHangsUpThenResetsTheModem) {
  start();
  place_call_at_1200();
  std::string notice;
  pc.host.on_idle = [&] {
    if (notice.empty() && !comm_state.running) notice = row(12, 34, 46);
    return false;
  };
  run_keys({keys::kEsc, 'y'});
  ASSERT_EQ(comm_state.running, 0);
  shutdown();
  EXPECT_EQ(notice, "|Hanging up |");
  EXPECT_EQ(sent(), kHangUp + kReset);
  EXPECT_EQ(line().format.baud, 2400);  // back before the reset went out
}

TEST_F(ConnectionTest, LogAppendsExactlyWhatArrives) {
  write_file(kLogFile, "old\n");
  start();
  run_keys({keys::alt_letter('f'), 'l'});
  ASSERT_NE(comm_state.log_file, nullptr);
  EXPECT_EQ(row(25, 18, 24), "Logging");
  line().send("abc");
  run_loop();
  run_keys({keys::alt_letter('f'), 'l'});
  EXPECT_EQ(comm_state.log_file, nullptr);
  EXPECT_EQ(row(25, 18, 24), std::string(7, ' '));
  line().send("d");
  run_loop();
  EXPECT_EQ(read_file(kLogFile), "old\nabc");
}

// What is logged is in the file within a second, while the log is still open (a crash or a
// kill loses nothing older), without a write for every byte.
TEST_F(ConnectionTest, LoggedTextReachesTheFileWithinASecond) {
  start();
  run_keys({keys::alt_letter('f'), 'l'});
  ASSERT_NE(comm_state.log_file, nullptr);
  const int64_t arrived = now();
  line().send("abc");
  run_loop();
  EXPECT_EQ(read_file(kLogFile), "abc");
  EXPECT_LT(now() - arrived, kSecond);
  EXPECT_NE(comm_state.log_file, nullptr) << "still logging";
}

// --log: this run's log, open from the start, and Log Input's file from then on.
TEST_F(ConnectionTest, RunLogIsOpenFromTheStartAndIsLogInputsFile) {
  run_options.log = "boot.log";
  start();
  EXPECT_EQ(row(25, 18, 24), "Logging");
  line().send("abc");
  run_loop();
  run_keys({keys::alt_letter('f'), 'l'});  // off
  run_keys({keys::alt_letter('f'), 'l'});  // on again
  line().send("d");
  run_loop();
  close_log();
  EXPECT_EQ(read_file("boot.log"), "abcd");
  EXPECT_FALSE(std::filesystem::exists(kLogFile));
}

int64_t g_wall_us = 0;

// --log-time: each line the log takes starts with the time its first byte came; the bytes
// are as they arrived, line ends and all.
TEST_F(ConnectionTest, TimeStampsStartEveryLoggedLine) {
  const char* tz = std::getenv("TZ");
  const std::string kept_tz = tz ? tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  run_options.log_time = true;
  start();
  set_log_clock([] { return g_wall_us; });
  g_wall_us = 1'798'207'387'123'456;  // 2026-12-25 14:03:07.123456 UTC
  run_keys({keys::alt_letter('f'), 'l'});
  line().send("one\r\ntwo\r\n");
  run_loop();
  g_wall_us += 2'500'000;
  line().send("\r\nthree\x1b[0m");
  run_loop();
  close_log();
  EXPECT_EQ(read_file(kLogFile),
            "2026-12-25 14:03:07.123 one\r\n"
            "2026-12-25 14:03:07.123 two\r\n"
            "2026-12-25 14:03:09.623 \r\n"
            "2026-12-25 14:03:09.623 three\x1b[0m");
  if (tz)
    setenv("TZ", kept_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A log that cannot be opened (a directory, a FIFO) says so and logging stays off.
TEST_F(ConnectionTest, LogThatCannotBeOpenedSaysSoAndStaysOff) {
  struct Case {
    const char* what;
    void (*make)();
    const char* reason;
  } cases[] = {
      {"a directory", [] { std::filesystem::create_directory(kLogFile); }, "Is a directory"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo(kLogFile, 0600), 0); }, "not a regular file"},
  };
  start();
  for (const Case& c : cases) {
    std::filesystem::remove_all(kLogFile);
    c.make();
    const std::string box = run_keys_reading_error_box({keys::alt_letter('f'), 'l'});
    EXPECT_NE(box.find(std::string("Cannot open varnoket.log: ") + c.reason), std::string::npos)
        << c.what << ": " << box;
    EXPECT_EQ(comm_state.log_file, nullptr) << c.what;
    EXPECT_EQ(row(25, 18, 24), std::string(7, ' ')) << c.what;
  }
}

// A log that cannot be written (a full disk; here a file-size limit) is told once and turned
// off, rather than the status line saying "Logging" over a log that loses everything.
TEST_F(ConnectionTest, LogThatCannotBeWrittenIsToldAndTurnedOff) {
  start();
  run_keys({keys::alt_letter('f'), 'l'});
  ASSERT_NE(comm_state.log_file, nullptr);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 8;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
  setrlimit(RLIMIT_FSIZE, &small);
  std::string box;
  pc.host.on_idle = [&] {
    if (box.empty() && row(12).find("Cannot write") != std::string::npos) {
      box = row(12);
      pc.host.type({keys::kEsc});
      return true;
    }
    return false;
  };
  line().send(std::string(100, 'x'));
  run_loop();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(box.find("Cannot write varnoket.log: File too large"), std::string::npos) << box;
  EXPECT_EQ(comm_state.log_file, nullptr);
  EXPECT_EQ(row(25, 18, 24), std::string(7, ' '));
}

}  // namespace
}  // namespace varnoket::testing
