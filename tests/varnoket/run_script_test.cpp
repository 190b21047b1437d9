// Scripts started by the user rather than by a directory entry: Alt-G asks for one and runs it
// on the line as it is, in either terminal mode; --script runs one once the line is up, and
// --dial places the call at start. A whole varnoket on the fake platform, the test playing
// the modem and the host behind it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "terminal/connection.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace {

using platform::fake::FakeLine;
using terminal::comm_state;

constexpr int64_t kSecond = 1'000'000;
const int kAltG = keys::alt_letter('g');

// A script that answers the host's prompt.
const char kAnswer[] = "main() { if (waitfor(\"Name?\") == 0) sendstring(\"me\\r\"); }\n";

class RunScriptTest : public varnoket::testing::VarnoketTest {
 protected:
  // The modem: a dial command is answered CONNECT 2400, then the host asks for a name.
  void start(bool ansi = false) {
    varnoket::run_options.ansi = ansi;
    write_file("answer.scr", kAnswer);
    varnoket::startup();
    line().carrier_on = true;
    line().on_sent = [this](FakeLine& l, uint8_t c) {
      command_ = c == '\r' ? "" : command_ + char(c);
      if (c == '\r' && dialled_++ == 0 && l.sent_text().find("ATDT") != std::string::npos)
        l.send_at(*l.clock + kSecond, "\r\nCONNECT 2400\r\n");
    };
    line().sent.clear();
  }
  void direct() {
    run_keys({keys::alt_letter('c'), 'd'});
    ASSERT_EQ(comm_state.connected, 1);
    line().sent.clear();
  }
  // Types `name` at the script prompt, the host asking for a name a second later; the
  // prompt's top row as it stood.
  std::string run_by_hand(const std::string& name) {
    line().send_at(pc.host.now_us() + kSecond, "Name?");
    std::string prompt;
    pc.host.on_idle = [&] {
      if (!prompt.empty()) return false;
      prompt = row(23);
      pc.host.type_text(name + "\r");
      return true;
    };
    pc.host.type({kAltG});
    run_loop();
    pc.host.on_idle = nullptr;
    return prompt;
  }
  std::string sent() { return line().sent_text(); }

 private:
  std::string command_;
  int dialled_ = 0;
};

TEST_F(RunScriptTest, AltGRunsAScriptOnTheLineInTheTeletype) {
  start(false);
  direct();
  EXPECT_EQ(run_by_hand("answer"),
            "+" + std::string(29, '-') + " Run what script? " + std::string(31, '-') + "+");
  EXPECT_EQ(sent(), "me\r");
  EXPECT_EQ(row(25).substr(0, 9), "  On Line");
}

// In the ANSI mode Alt-G is the program's, not Esc and "g" for the far end.
TEST_F(RunScriptTest, AltGRunsAScriptOnTheLineInTheAnsiMode) {
  start(true);
  direct();
  run_by_hand("answer");
  EXPECT_EQ(sent(), "me\r");
}

TEST_F(RunScriptTest, AltGTakesTheFileNameAsWellAndSaysWhenThereIsNone) {
  start();
  direct();
  run_by_hand("answer.scr");
  EXPECT_EQ(sent(), "me\r");
  line().sent.clear();
  EXPECT_NE(run_keys_reading_error_box({kAltG, 'n', 'o', 'n', 'e', keys::kEnter})
                .find("Cannot open file"),
            std::string::npos);
  // Esc at the prompt runs nothing.
  const std::string screen = picture(1, 1, 80, 25);
  run_keys({kAltG, 'a', keys::kEsc});
  EXPECT_EQ(picture(1, 1, 80, 25), screen);
  EXPECT_EQ(sent(), "");
}

// Off line too: a script may talk to the modem itself.
TEST_F(RunScriptTest, AltGOffLineRunsTheScriptOnTheModem) {
  start();
  write_file("dial.scr", "main() { sendstring(\"ATI\\r\"); }\n");
  run_keys({kAltG, 'd', 'i', 'a', 'l', keys::kEnter});
  EXPECT_EQ(sent(), "ATI\r");
  EXPECT_EQ(comm_state.connected, 0);
}

TEST_F(RunScriptTest, ScriptOptionRunsOnceTheLineIsUp) {
  // After the CONNECT of a call (here the one --dial places).
  varnoket::run_options.dial = "5550100";
  varnoket::run_options.script = "answer";
  start();
  line().send_at(pc.host.now_us() + 20 * kSecond, "Name?");
  run_loop();
  EXPECT_EQ(sent(), "ATDT5550100\rme\r");
  EXPECT_EQ(comm_state.connected, 1);
  EXPECT_EQ(row(25).substr(0, 9), "  On Line");
  EXPECT_STREQ(comm_state.phone_number, "");  // --dial is for this call only
  // Once: hanging up and connecting again runs nothing.
  terminal::hang_up_line();
  line().sent.clear();
  run_keys({keys::alt_letter('c'), 'd'});
  line().send("Name?");
  run_loop();
  EXPECT_EQ(sent(), "");
}

TEST_F(RunScriptTest, ScriptOptionOnADirectLineRunsAtOnce) {
  varnoket::run_options.script = "answer";
  start();
  run_loop();
  EXPECT_EQ(sent(), "");  // off line: it waits for the line
  line().send_at(pc.host.now_us() + kSecond, "Name?");
  run_keys({keys::alt_letter('c'), 'd'});
  EXPECT_EQ(sent(), "me\r");
}

}  // namespace
