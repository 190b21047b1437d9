// The runner and its built-ins on the fake platform: a whole varnoket with a direct line
// whose far end the test plays, scripts written into the scratch directory and run through
// the script hook. Virtual time throughout, so a 60-second wait costs nothing.
#include "script/runner.h"

#include <cstring>
#include <regex>
#include <vector>

#include "platform/keys.h"
#include "terminal/connection.h"
#include "terminal/log.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/program.h"

namespace script {
namespace {

using platform::fake::FakeLine;
using terminal::comm_state;

constexpr int64_t kSecond = 1'000'000;

std::vector<std::string> transfers;
void record_transfer(const char* what, const char* name, int protocol) {
  transfers.push_back(std::string(what) + " " + name + " " + std::to_string(protocol));
}

class ScriptRunTest : public varnoket::testing::VarnoketTest {
 protected:
  ScriptRunTest() { transfers.clear(); }

  // varnoket up on a direct line (no modem strings), connected, with stand-ins for the
  // transfer engines that record what the script asked for.
  void start() {
    comm_state.direct = 1;
    varnoket::startup();
    transfer_hooks = {
        [](const char* name, int protocol) { record_transfer("up", name, protocol); },
        [](const char* name, int protocol) { record_transfer("down", name, protocol); },
    };
    comm_state.connected = 1;
    terminal::show_status_line();
    line().sent.clear();
  }
  // Writes `source` as the chosen entry's script and runs it as Place Call would.
  void run(const std::string& source) {
    write_file("entry.scr", source);
    std::strcpy(comm_state.script_file_name, "entry.scr");
    run_script();
    pc.machine.wait_ticks(0);  // what the script sent leaves the UART
  }
  std::string sent() { return line().sent_text(); }
  int64_t now() { return pc.host.now_us(); }
};

TEST_F(ScriptRunTest, WaitsForPromptsLogsOnAndPicksAnAnswer) {
  start();
  line().send_at(now() + 2 * kSecond, "Welcome\r\nlogin: ");
  std::string typed;
  line().on_sent = [&](FakeLine& l, uint8_t c) {
    typed += char(c);
    if (typed == "guest\r") l.send_at(*l.clock + kSecond, "\r\nmenu> ");
  };
  run("char *answers[] = {\"password:\", \"menu>\"};\n"
      "main() {\n"
      "  int n;\n"
      "  if (waitfor(\"login:\") == 0) sendstring(\"guest\\r\");\n"
      "  n = waitforstrings(answers);\n"
      "  sendchar('0' + n);\n"
      "}\n");
  EXPECT_EQ(sent(), "guest\r1");
  // What the waits received went to the terminal window.
  EXPECT_EQ(row(3, 2, 9), "Welcome ");
  EXPECT_EQ(row(4, 2, 15), "login:        ");
  EXPECT_EQ(row(5, 2, 8), "menu>  ");
}

TEST_F(ScriptRunTest, NoFileOrNoNameRunsNothing) {
  start();
  const std::string before = picture(1, 1, 80, 25);
  run_script();  // the entry had no script
  std::strcpy(comm_state.script_file_name, "absent.scr");
  run_script();
  EXPECT_EQ(picture(1, 1, 80, 25), before);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(pc.host.bells, 0);
}

TEST_F(ScriptRunTest, ErrorBoxShowsTheLineThenRowTwentyFiveComesBack) {
  start();
  const std::string status = row(25);
  std::string box, message_row;
  pc.host.on_idle = [&] {
    box = picture(27, 11, 56, 14);
    message_row = row(25);
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  run("main() {\n  message(\"Logging on...\");\n  sendchar(1)\n  x = 2;\n}\n");
  // The box is one column wider than its text: the composed line ends in a newline.
  EXPECT_EQ(box,
            "+----------------------------+\n"
            "|ZR Error: Missing ; line 3  |\n"
            "|(Press [Esc])               |\n"
            "+----------------------------+");
  EXPECT_EQ(message_row.substr(0, 14), "Logging on... ");
  EXPECT_EQ(row(25), status);
  EXPECT_EQ(sent(), "\x01");
}

TEST_F(ScriptRunTest, MessageShowsOnRowTwentyFiveUntilTheRunEnds) {
  start();
  const std::string status = row(25);
  std::string during;
  uint8_t colour = 0;
  pc.host.on_command = [&](const std::string&) {
    during = row(25);
    colour = attr(1, 25);
  };
  run("main() {\n  message(\"first\");\n  message(\"Dialling the BBS\");\n  system(\"\");\n}\n");
  EXPECT_EQ(during, "Dialling the BBS" + std::string(64, ' '));
  EXPECT_EQ(colour, 0x1F);  // white on blue
  EXPECT_EQ(row(25), status);
}

TEST_F(ScriptRunTest, QuitWithOneEndsTheProgramThroughItsQuestion) {
  start();
  pc.machine.type_key('z');  // typed ahead: replaced
  run("main() { sendchar(1); quit(1); sendchar(2); }\n");
  EXPECT_EQ(sent(), "\x01");
  run_loop();
  EXPECT_EQ(comm_state.running, 0);
}

TEST_F(ScriptRunTest, QuitWithZeroEndsOnlyTheScript) {
  start();
  const std::string before = row(25);
  run("main() { sendchar(1); quit(0); sendchar(2); }\n");
  EXPECT_EQ(sent(), "\x01");
  run_loop();
  EXPECT_EQ(comm_state.running, 1);
  EXPECT_EQ(row(25), before);
}

TEST_F(ScriptRunTest, SystemRunsTheCommandWhileTheLineIsReceived) {
  start();
  pc.host.command_duration_us = 5 * kSecond;
  pc.host.on_command = [&](const std::string&) { write_file("made.txt", "done"); };
  const int64_t start_us = now();
  line().send_at(now() + 2 * kSecond, "arrived meanwhile");
  run("main() { system(\"make-it > made.txt\"); system(\"\");\n"
      "  if (waitfor(\"meanwhile\") == 0) sendchar(89); }\n");
  EXPECT_EQ(pc.host.commands, (std::vector<std::string>{"make-it > made.txt", ""}));
  EXPECT_EQ(read_file("made.txt"), "done");
  EXPECT_GE(now() - start_us, 10 * kSecond);  // each command's time was waited out
  EXPECT_EQ(sent(), "Y");
}

TEST_F(ScriptRunTest, SystemThatCannotStartIsPassedOver) {
  start();
  pc.host.commands_fail = true;
  run("main() { system(\"x\"); sendchar(1); }\n");
  EXPECT_EQ(sent(), "\x01");
}

TEST_F(ScriptRunTest, LogonLogsWhatTheWaitsShowAndLogoffCloses) {
  start();
  line().send_at(now() + kSecond, "abc");
  run("main() { logon(\"s.log\"); waitfor(\"c\"); logoff(); sendchar(1); logon(\"/no/dir/x\"); }\n");
  EXPECT_EQ(read_file("s.log"), "abc");
  EXPECT_EQ(comm_state.log_file, nullptr);
}

// --log-time holds for the script's log as for the menu's.
TEST_F(ScriptRunTest, LogonStampsEveryLineWithLogTime) {
  start();
  terminal::set_log_time_stamps(true);
  line().send_at(now() + kSecond, "one\r\ntwo\r\n");
  run("main() { logon(\"s.log\"); waitfor(\"two\"); logoff(); }\n");
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
  EXPECT_TRUE(std::regex_match(read_file("s.log"),
                               std::regex(stamp + "one\r\n" + stamp + "two\r?\n?")))
      << read_file("s.log");
}

TEST_F(ScriptRunTest, TransfersPickTheEngineByProtocolCharacter) {
  start();
  write_file("up.txt", "payload");
  write_file("old.bin", "old contents");
  run("main() {\n"
      "  upload(\"up.txt\", 'x'); upload(\"up.txt\", 'A'); upload(\"up.txt\", \"X\");\n"
      "  upload(\"missing.txt\", 'x');\n"
      "  download(\"new.bin\", 'X'); download(\"old.bin\", 'q'); download(\"d.txt\", 'a');\n"
      "  upload(\"up.txt\", '1'); upload(\"a b*\", 'y'); download(\"in\", 'Z');\n"
      "  download(\"k.bin\", 'k');\n"
      "}\n");
  // A string is no protocol character; Kermit has no engine to name.
  EXPECT_EQ(transfers, (std::vector<std::string>{"up up.txt 1", "up up.txt 0", "up up.txt -1",
                                                 "up missing.txt 1", "down new.bin 1",
                                                 "down old.bin -1", "down d.txt 0",
                                                 "up up.txt 3", "up a b* 4", "down in 5",
                                                 "down k.bin -1"}));
}

TEST_F(ScriptRunTest, WaitforGivesUpAfterSixtySilentSeconds) {
  start();
  // Characters every 30 s keep the wait going; the 60 silent seconds after them end it.
  line().send_at(now() + 30 * kSecond, "a");
  line().send_at(now() + 60 * kSecond, "b");
  const int64_t start_us = now();
  run("main() { sendchar(waitfor(\"never\")); }\n");
  EXPECT_EQ(sent(), "\xff");
  EXPECT_GE(now() - start_us, 120 * kSecond);
  EXPECT_LT(now() - start_us, 122 * kSecond);
}

// Esc in a wait ends the script, not only the wait; other keys are dropped.
TEST_F(ScriptRunTest, EscInAWaitEndsTheScript) {
  start();
  pc.host.type({'q', keys::kEsc});
  run("main() { sendchar(waitfor(\"never\")); sendchar(2); }\n");
  EXPECT_EQ(sent(), "");
}

TEST_F(ScriptRunTest, RunningTwiceGivesTheSameResult) {
  start();
  const char* source =
      "char *s[] = {\"a\"};\nint n;\nmain() { n++; sendchar(n); message(\"m\"); }\n";
  run(source);
  run(source);
  EXPECT_EQ(sent(), "\x01\x01");
}

TEST_F(ScriptRunTest, EndlessLoopStillEndsOnAnEndRequestAndCleansUp) {
  start();
  const std::string status = row(25);
  pc.host.end_flag = true;
  EXPECT_THROW(run("main() { message(\"looping\"); while (1) { } }\n"), platform::EndRequested);
  EXPECT_EQ(row(25), status);  // the run's clean-up ran on the way out
}

TEST_F(ScriptRunTest, EndRequestDuringSystemStopsTheCommand) {
  start();
  pc.host.command_duration_us = 3600 * kSecond;
  pc.host.on_command = [&](const std::string&) { pc.host.end_flag = true; };
  EXPECT_THROW(run("main() { system(\"sleep 3600\"); }\n"), platform::EndRequested);
  EXPECT_EQ(pc.host.commands_stopped, 1);
}

TEST_F(ScriptRunTest, PlaceCallRunsTheScriptOnceConnected) {
  varnoket::startup();
  comm_state.script_hook = run_script;
  write_file("bbs.scr", "main() { sendstring(\"hello\"); }\n");
  std::strcpy(comm_state.script_file_name, "bbs.scr");
  std::strcpy(comm_state.phone_number, "5551234");
  line().carrier_on = true;
  std::string command;
  line().on_sent = [&](FakeLine& l, uint8_t c) {
    command += char(c);
    if (c != '\r') return;
    if (command.starts_with("ATDT")) l.send_at(*l.clock + 3 * kSecond, "\r\nCONNECT 2400\r\n");
    command.clear();
  };
  line().sent.clear();
  run_keys({keys::alt_letter('c'), 'p'});
  EXPECT_EQ(comm_state.connected, 1);
  const std::string s = sent();
  EXPECT_EQ(s.substr(s.size() - 5), "hello");
  EXPECT_EQ(s.find("hello"), s.find("ATDT") + std::strlen("ATDT5551234\r"));
}

}  // namespace
}  // namespace script
