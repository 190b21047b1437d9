// varnoket's screen and key dispatch on the fake platform: the first screen cell for cell,
// the menu bar opened by F10 and the Alt keys, the quit prompt, and keys while not connected.
#include "varnoket/program.h"

#include "platform/keys.h"
#include "terminal/connection.h"
#include "tests/varnoket/fixture.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

class VarnoketScreenTest : public VarnoketTest {
 protected:
  VarnoketScreenTest() { comm_state.direct = 1; }  // no modem strings unless a test wants them
  const std::string kBar = "     File        Connect     Parameters  Editor      Directory" +
                           std::string(18, ' ');
};

TEST_F(VarnoketScreenTest, FirstScreen) {
  startup();
  EXPECT_EQ(row(1), kBar);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr(c, 1), 0x1F) << "column " << c;
  EXPECT_EQ(row(2), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(row(13), "|" + std::string(78, ' ') + "|");
  EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(attr(1, 2), 0x07);
  EXPECT_EQ(row(25), " Off Line Direct" + std::string(40, ' ') + "No Phone #     F10:Menu ");
  EXPECT_EQ(attr(1, 25), 0x1F);
  EXPECT_EQ(platform::console().cursor_column(), 2);
  EXPECT_EQ(platform::console().cursor_row(), 3);
  EXPECT_EQ(ui::insert_mode, 0);
}

TEST_F(VarnoketScreenTest, F10OpensFileAndRightWalksAllMenusAndWraps) {
  startup();
  const std::string screen_before = picture(1, 1, 80, 25);
  pc.host.type({keys::kF10});
  // Each time the program waits for a key inside the menus, look at the screen.
  std::vector<std::string> titles, hints;
  int step = 0;
  pc.host.on_idle = [&] {
    if (step > 5) return false;
    // The highlighted title is black on grey: find it on row 1.
    std::string t;
    for (int c = 1; c <= 80; ++c)
      if (attr(c, 1) == 0x70) t += char(platform::screen().at(c, 1).ch);
    titles.push_back(t);
    std::string h = row(25);
    hints.push_back(h.substr(h.find_first_not_of(' '), h.find_last_not_of(' ') - h.find_first_not_of(' ') + 1));
    pc.machine.type_key(step++ < 5 ? keys::kRight : keys::kEsc);
    return true;
  };
  run_loop();
  ASSERT_EQ(titles.size(), 6u);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Connect", "Parameters", "Editor",
                                              "Directory", "File"}));
  EXPECT_EQ(hints[0], "Message File Operations");
  EXPECT_EQ(hints[2], "Set Communications Parameters for Program Start");
  // Rows 1 and 25 come back after Esc.
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
}

TEST_F(VarnoketScreenTest, FileMenuPullsDownItsFourItems) {
  startup();
  std::string menu;
  uint8_t menu_attr = 0, highlight_attr = 0;
  pc.host.type({keys::kF10});
  pc.host.on_idle = [&] {
    if (!menu.empty()) return false;
    menu = picture(5, 2, 22, 7);
    menu_attr = attr(6, 4);
    highlight_attr = attr(6, 3);
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  run_loop();
  EXPECT_EQ(menu,
            "+----------------+\n"
            "|Log Input On/Off|\n"
            "|Upload a File   |\n"
            "|Download a File |\n"
            "|Quit            |\n"
            "+----------------+");
  EXPECT_EQ(menu_attr, 0x1F);
  EXPECT_EQ(highlight_attr, 0x70);
}

TEST_F(VarnoketScreenTest, EscAsksToQuitAndOnlyYEnds) {
  startup();
  std::string prompt;
  pc.host.on_idle = [&] {
    if (!prompt.empty()) return false;
    prompt = picture(32, 11, 48, 13);
    pc.machine.type_key(keys::kEnter);
    return true;
  };
  run_keys({keys::kEsc});
  EXPECT_EQ(prompt, "+---------------+\n|Exit to DOS?   |\n+---------------+");
  EXPECT_EQ(comm_state.running, 1);
  EXPECT_EQ(row(12, 32, 48), std::string(17, ' '));  // the screen under it is back
  pc.host.on_idle = nullptr;
  run_keys({keys::kEsc, 'Y'});
  EXPECT_EQ(comm_state.running, 0);
}

// On a line that is up, where typed keys go to the far end: Alt-X asks first, and neither
// it nor the answer reaches the line.
TEST_F(VarnoketScreenTest, AltXAsksToQuitInTheTeletypeToo) {
  comm_state.direct = 0;
  startup();
  cmd_direct_connection(2, 4);
  line().sent.clear();
  std::string prompt;
  pc.host.on_idle = [&] {
    if (!prompt.empty()) return false;
    prompt = picture(32, 11, 48, 13);
    pc.machine.type_key('n');
    return true;
  };
  run_keys({keys::alt_letter('x')});
  EXPECT_EQ(prompt, "+---------------+\n|Exit to DOS?   |\n+---------------+");
  EXPECT_EQ(comm_state.running, 1);
  pc.host.on_idle = nullptr;
  run_keys({keys::alt_letter('x'), 'y'});
  EXPECT_EQ(comm_state.running, 0);
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(row(3), "|" + std::string(78, ' ') + "|");  // nothing echoed either
}

TEST_F(VarnoketScreenTest, KeysWhileNotConnectedAreNeitherShownNorSent) {
  comm_state.direct = 0;
  startup();
  line().sent.clear();
  run_keys({'a', 'b', keys::kEnter});
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(row(3), "|" + std::string(78, ' ') + "|");
}

TEST_F(VarnoketScreenTest, DirectModeEchoesAndSendsEnterAsCrLf) {
  comm_state.direct = 0;
  startup();
  cmd_direct_connection(2, 4);
  line().sent.clear();
  run_keys({'h', 'i', keys::kEnter, keys::kF1 + 1, 200, keys::kCtrlC});
  EXPECT_EQ(line().sent_text(), "hi\r\n");
  run_keys({'x'});
  EXPECT_EQ(row(3, 2, 4), "x  ");  // Ctrl-C cleared the window, x starts at the top again
}

TEST_F(VarnoketScreenTest, ReceivedTextIsShownAndEchoedInAnswerMode) {
  startup();
  comm_state.connected = 1;
  line().send("hello\r\n");
  run_loop();
  EXPECT_EQ(row(3, 2, 6), "hello");
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "");
  comm_state.answer_mode = 1;
  line().send("ok\r");
  run_loop();
  EXPECT_EQ(line().sent_text(), "ok\r");
}

// SIGTERM or SIGHUP: the wait point unwinds, and the normal shut-down follows at once, its
// hang-up and modem reset without their timed strings.
TEST_F(VarnoketScreenTest, AnEndSignalLeavesTheLoopForAShutDownWithoutModemStrings) {
  comm_state.direct = 0;
  startup();
  comm_state.connected = 1;
  line().carrier_on = true;
  line().sent.clear();
  pc.host.on_idle = [&] {
    pc.host.end_flag = true;  // the signal arrives while the program sleeps
    return true;
  };
  EXPECT_THROW(terminal_loop(), platform::EndRequested);
  EXPECT_TRUE(pc.machine.ending());
  pc.host.on_idle = nullptr;
  const int64_t start = pc.host.now_us();
  shutdown();
  EXPECT_LT(pc.host.now_us() - start, 100'000) << "no pauses";
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(comm_state.connected, 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
}

TEST_F(VarnoketScreenTest, ShutdownRestoresTheScreen) {
  startup();
  shutdown();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
}

}  // namespace
}  // namespace varnoket::testing
