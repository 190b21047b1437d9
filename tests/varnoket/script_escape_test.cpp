// Esc ends a running script wherever it is (computing, showing messages, waiting, in a shell
// command) without a word, the line staying up; what a script sends reaches the line as it
// is sent. A whole varnoket on the fake platform, on a direct line the test plays; virtual
// time moves as the script reads the clock (FakeHost::us_per_clock_read).
#include <cstring>

#include "platform/keys.h"
#include "script/runner.h"
#include "tests/varnoket/fixture.h"
#include "ui/get_key.h"
#include "varnoket/program.h"

namespace {

using terminal::comm_state;

constexpr int64_t kMs = 1'000;
constexpr int64_t kSecond = 1'000'000;

int g_engine_key = -1;

class ScriptEscapeTest : public varnoket::testing::VarnoketTest {
 protected:
  ScriptEscapeTest() {
    g_engine_key = -1;
    comm_state.direct = 1;
    varnoket::startup();
    comm_state.connected = 1;
    terminal::show_status_line();
    line().sent.clear();
    line().sent_times.clear();
    pc.host.us_per_clock_read = kMs;  // computing costs virtual time
  }
  // Runs `source` as the chosen entry's script; the virtual time it took.
  int64_t run(const std::string& source) {
    write_file("entry.scr", source);
    std::strcpy(comm_state.script_file_name, "entry.scr");
    const int64_t start = now();
    script::run_script();
    const int64_t took = now() - start;
    pc.machine.wait_ticks(0);
    return took;
  }
  void escape_after(int64_t us) { pc.host.type_at(now() + us, keys::kEsc); }
  int64_t now() { return pc.host.now_us(); }
};

TEST_F(ScriptEscapeTest, EscEndsTheScriptInEveryState) {
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"computing", "int i; main() { i = 0; while (1) { i = i + 1; } }\n"},
      {"a message loop", "main() { while (1) message(\"x\"); }\n"},
      {"a loop of calls", "f() { return 1; } main() { while (f()) { } }\n"},
      {"waiting for a prompt", "main() { waitfor(\"never\"); sendchar(1); }\n"},
      {"a wait inside a loop", "main() { while (1) waitfor(\"never\"); }\n"},
      {"in a shell command", "main() { system(\"sleep 300\"); sendchar(1); }\n"},
  };
  pc.host.command_duration_us = 300 * kSecond;
  for (const auto& c : cases) {
    const std::string status = row(25);
    const int commands_stopped = pc.host.commands_stopped;
    escape_after(200 * kMs);
    const int64_t took = run(c.body);
    EXPECT_GE(took, 200 * kMs) << c.name;
    EXPECT_LT(took, 500 * kMs) << c.name;
    EXPECT_EQ(line().sent_text(), "") << c.name;  // the script went no further
    EXPECT_EQ(comm_state.connected, 1) << c.name;
    EXPECT_EQ(row(25), status) << c.name;  // no box, and row 25 given back
    EXPECT_EQ(pc.host.bells, 0) << c.name;
    EXPECT_FALSE(pc.machine.key_waiting()) << c.name;  // the Esc was the script's, not Quit's
    if (std::strstr(c.body, "system")) {
      EXPECT_EQ(pc.host.commands_stopped, commands_stopped + 1) << c.name;
    }
  }
}

TEST_F(ScriptEscapeTest, OtherKeysAreDroppedAndTheScriptGoesOn) {
  pc.host.type_at(now() + 100 * kMs, 'a');
  pc.host.type_at(now() + 150 * kMs, keys::kF1);
  run("int i; main() { for (i = 0; i < 30000; i++) { } sendchar(1); }\n");
  EXPECT_EQ(line().sent_text(), "\x01");
  EXPECT_FALSE(pc.machine.key_waiting());
}

// In a transfer Esc is the engine's: it cancels the transfer, and the script goes on.
TEST_F(ScriptEscapeTest, EscInATransferIsTheEngines) {
  write_file("up.txt", "payload");
  script::transfer_hooks.upload = [](const char*, int) { g_engine_key = ui::get_key(); };
  escape_after(100 * kMs);
  run("main() { upload(\"up.txt\", 'x'); sendchar(2); }\n");
  EXPECT_EQ(g_engine_key, keys::kEsc);
  EXPECT_EQ(line().sent_text(), "\x02");
}

// Each byte reaches the line before the script's next statement runs, not when the script
// next waits (here: its end, when row 25 is given back).
TEST_F(ScriptEscapeTest, WhatIsSentGoesOutBeforeTheNextStatement) {
  const std::string status = row(25, 1, 5);
  std::string rows_when_sent;
  line().on_sent = [&](platform::fake::FakeLine&, uint8_t) { rows_when_sent += row(25, 1, 5) + "|"; };
  run("main() { sendstring(\"x\"); message(\"after\"); sendchar('y'); message(\"later\"); }\n");
  ASSERT_EQ(line().sent_text(), "xy");
  EXPECT_EQ(rows_when_sent, status + "|after|");
}

}  // namespace
