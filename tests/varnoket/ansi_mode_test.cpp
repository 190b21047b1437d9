// varnoket in the ANSI mode: what the keys do (the line gets Esc, Ctrl-C and the sequences
// of the cursor keys; the menus, help and quitting stay the program's), the host's screen
// coming back after the menus, and the teletype mode left as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

const std::string E = "\033";

class AnsiModeTest : public VarnoketTest {
 protected:
  void start(bool utf8 = false) {
    run_options.ansi = true;
    run_options.utf8 = utf8;
    comm_state.direct = 1;  // a cable: no modem strings
    startup();
    cmd_direct_connection(2, 4);
    cmd_direct_connection(2, 4);  // on line, direct again
    line().sent.clear();
  }
  std::string sent() {
    pc.machine.wait_ticks(0);
    return line().sent_text();
  }
  std::string area(int r) { return row(r + 3, 2, 79); }
};

TEST_F(AnsiModeTest, ControlKeysAndTheCursorKeysGoToTheLine) {
  start();
  run_keys({'l', 's', keys::kEnter, keys::kEsc, keys::kCtrlC, keys::kBackspace, keys::kTab,
            keys::kUp, keys::kLeft, keys::kHome, keys::kPgDn, keys::kDel, keys::kF2});
  EXPECT_EQ(sent(), "ls\r" + E + "\x03\x7f\t" + E + "[A" + E + "[D" + E + "[H" + E + "[6~" + E +
                        "[3~" + E + "OQ");
  EXPECT_EQ(comm_state.running, 1) << "Esc does not ask to quit";
}

TEST_F(AnsiModeTest, TheCursorKeysFollowTheHostsApplicationMode) {
  start();
  line().send(E + "[?1h" + E + "=");
  run_loop();
  run_keys({keys::kUp, keys::kEnd});
  EXPECT_EQ(sent(), E + "OA" + E + "OF");
  line().sent.clear();
  line().send(E + "[?1l");
  run_loop();
  run_keys({keys::kUp});
  EXPECT_EQ(sent(), E + "[A");
}

TEST_F(AnsiModeTest, ADirectLineShowsNothingLocally) {
  start();
  run_keys({'a', 'b', keys::kEnter});
  EXPECT_EQ(area(0), std::string(78, ' '));
  line().send("ab\r\n");  // the far end's echo
  run_loop();
  EXPECT_EQ(area(0).substr(0, 3), "ab ");
}

TEST_F(AnsiModeTest, AnsweringShowsWhatIsTypedWithEnterAsANewLine) {
  start();
  comm_state.direct = 0;
  comm_state.answer_mode = 1;
  line().carrier_on = true;
  run_keys({'h', 'i', keys::kEnter, 'x'});
  EXPECT_EQ(sent(), "hi\rx");
  EXPECT_EQ(area(0).substr(0, 3), "hi ");
  EXPECT_EQ(area(1).substr(0, 2), "x ");
}

TEST_F(AnsiModeTest, KeysWhileNotConnectedGoNowhere) {
  run_options.ansi = true;
  comm_state.direct = 1;
  startup();
  line().sent.clear();
  run_keys({'a', keys::kEsc, keys::kCtrlC, keys::kUp});
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(comm_state.running, 1);
}

TEST_F(AnsiModeTest, AltLettersTheProgramDoesNotUseGoAsEscAndTheLetter) {
  start();
  run_keys({keys::alt_letter('b'), keys::alt_letter('j')});
  EXPECT_EQ(sent(), E + "b" + E + "j");
}

// The program's own keys stay the program's while a line is up: each opens the bar on its
// menu, and nothing of it goes down the line.
TEST_F(AnsiModeTest, TheMenuKeysOpenTheirMenusAndSendNothing) {
  const struct {
    int key;
    const char* title;
  } cases[] = {
      {keys::kF10, "File"},
      {keys::alt_letter('f'), "File"},
      {keys::alt_letter('c'), "Connect"},
      {keys::alt_letter('p'), "Parameters"},
      {keys::alt_letter('e'), "Editor"},
      {keys::alt_letter('d'), "Directory"},
  };
  start();
  for (const auto& c : cases) {
    std::string title;
    bool looked = false;
    pc.host.on_idle = [&] {
      if (looked) return false;
      looked = true;
      // The highlighted title is black on grey.
      for (int column = 1; column <= 80; ++column)
        if (attr(column, 1) == 0x70) title += char(platform::screen().at(column, 1).ch);
      pc.machine.type_key(keys::kEsc);
      return true;
    };
    run_keys({c.key});
    pc.host.on_idle = nullptr;
    EXPECT_EQ(title, c.title) << c.title;
    EXPECT_EQ(sent(), "") << c.title;
    EXPECT_EQ(comm_state.running, 1) << c.title;
  }
}

TEST_F(AnsiModeTest, AltXAsksToQuit) {
  start();
  run_keys({keys::alt_letter('x'), 'n'});
  EXPECT_EQ(comm_state.running, 1);
  run_keys({keys::alt_letter('x'), 'y'});
  EXPECT_EQ(comm_state.running, 0);
  EXPECT_EQ(sent(), "");
}

TEST_F(AnsiModeTest, TheMenusComeAndGoOverTheHostsScreen) {
  start();
  // A coloured screen with the cursor parked in the middle.
  line().send(E + "[44;33m" + E + "[2J" + E + "[1;1HFile menu covers this" + E + "[5;10H");
  run_loop();
  const std::string screen = picture(1, 2, 80, 24);
  const std::string colours = platform::fake::attr_picture(platform::screen(), 1, 2, 80, 24);
  bool menu_seen = false;
  pc.host.on_idle = [&] {
    if (menu_seen) return false;
    menu_seen = true;
    EXPECT_NE(picture(1, 2, 80, 24), screen) << "the File menu is down";
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  run_keys({keys::kF10});
  EXPECT_TRUE(menu_seen);
  EXPECT_EQ(picture(1, 2, 80, 24), screen);
  EXPECT_EQ(platform::fake::attr_picture(platform::screen(), 1, 2, 80, 24), colours);
  EXPECT_EQ(platform::console().cursor_column(), 11);
  EXPECT_EQ(platform::console().cursor_row(), 7);
  EXPECT_EQ(sent(), "") << "neither F10 nor the menu's keys went to the line";
}

TEST_F(AnsiModeTest, TheWindowSizeReachesTheLine) {
  start();
  EXPECT_EQ(line().window_columns, 78);
  EXPECT_EQ(line().window_rows, 21);
}

TEST_F(AnsiModeTest, Utf8FromTheCommandLine) {
  start(true);
  line().send("\xe2\x94\x8c\xe2\x94\x80");
  run_loop();
  EXPECT_EQ(platform::screen().at(2, 3).ch, 0xDA);
  EXPECT_EQ(platform::screen().at(3, 3).ch, 0xC4);
}

TEST_F(VarnoketTest, TheTeletypeModeStaysTheDefault) {
  comm_state.direct = 1;
  startup();
  EXPECT_FALSE(ansi_mode());
  line().send(E + "[31mred");
  run_loop();
  EXPECT_EQ(row(3, 2, 9), ".[31mred");  // Esc is a glyph, the rest text
}

}  // namespace
}  // namespace varnoket::testing
