// Looking back through the scrollback in the running program: the keys that open it and move
// it, what the status line says, the search, the copy to a file, text that arrives while the
// view is open, and the ANSI mode's lines with their colours.
#include "terminal/scrollback_view.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/keys.h"
#include "terminal/connection.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

// Lines "L001" to "L<n>", CR LF after each.
std::string numbered(int from, int to, const char* suffix = "") {
  std::string out;
  char number[16];
  for (int i = from; i <= to; ++i) {
    std::snprintf(number, sizeof number, "L%03d", i);
    out += number + std::string(suffix) + "\r\n";
  }
  return out;
}

class ScrollbackViewTest : public VarnoketTest {
 protected:
  void start(bool ansi = false) {
    run_options.ansi = ansi;
    comm_state.direct = 1;  // no modem strings
    startup();
  }
  void receive(const std::string& bytes) {
    line().send(bytes);
    run_loop();
  }
  // Row r (0-20) of the terminal window's interior, trailing blanks cut.
  std::string area(int r) {
    std::string t = row(r + 3, 2, 79);
    return t.erase(t.find_last_not_of(' ') + 1);
  }
  std::string status() {
    const platform::TextScreen& screen = platform::screen();
    std::string t = row(screen.rows(), 1, screen.columns());
    return t.erase(t.find_last_not_of(' ') + 1);
  }
  // What the view shows: its first and last rows and the status line.
  std::string view() { return area(0) + " .. " + area(20) + " /" + status(); }
  // Types `keys` one at a time, each when the program next waits for one, and returns what
  // `look` saw at each of those waits: before the first key, then after each.
  std::vector<std::string> shots(const std::vector<int>& keys,
                                 const std::function<std::string()>& look) {
    std::vector<std::string> seen;
    size_t next = 0;
    pc.host.on_idle = [&] {
      // A wait after the last key may come more than once (a wake-up asked for by time).
      if (seen.size() == next) seen.push_back(look());
      if (next == keys.size()) return false;
      pc.machine.type_key(keys[next++]);
      return true;
    };
    run_loop();
    pc.host.on_idle = nullptr;
    return seen;
  }
  std::vector<std::string> shots(const std::vector<int>& keys) {
    return shots(keys, [this] { return view(); });
  }
  static std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }
  static std::vector<int> join(std::vector<std::vector<int>> parts) {
    std::vector<int> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  const std::string kHint = "F7:Find  Alt-F7:Again  Alt-S:Save  Esc:Back";
  std::string position(int back, int of) {
    std::string left = " Scrollback " + std::to_string(back) + " of " + std::to_string(of);
    return left + std::string(79 - left.size() - kHint.size(), ' ') + kHint;
  }
};

// 100 lines: L001-L080 scroll off, the window shows L081-L100 and the cursor's blank row.
TEST_F(ScrollbackViewTest, KeysMoveThroughTheScrollbackAndTheWindowBelowIt) {
  start();
  receive(numbered(1, 100));
  const std::vector<std::string> seen = shots(
      {keys::kShiftPgUp, keys::kHome, keys::kDown, keys::kPgDn, keys::kEnd, keys::kUp,
       keys::kShiftPgDn, keys::kShiftPgDn, keys::kShiftPgUp, keys::kEsc});
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[1], "L060 .. L080 /" + position(21, 80));  // a page back
  EXPECT_EQ(seen[2], "L001 .. L021 /" + position(80, 80));  // Home: the oldest kept
  EXPECT_EQ(seen[3], "L002 .. L022 /" + position(79, 80));
  EXPECT_EQ(seen[4], "L023 .. L043 /" + position(58, 80));
  EXPECT_EQ(seen[5], "L081 ..  /" + position(0, 80));  // End: the window's own lines
  EXPECT_EQ(seen[6], "L080 .. L100 /" + position(1, 80));
  EXPECT_EQ(seen[7], "L081 ..  /" + position(0, 80));  // Shift-PgDn up to the end...
  EXPECT_EQ(seen[8].substr(0, 16), "L081 ..  / Off L") << "...and past it, back to the window";
  EXPECT_EQ(seen[9], "L060 .. L080 /" + position(21, 80));
  EXPECT_EQ(seen[10].substr(0, 16), "L081 ..  / Off L");  // Esc
  EXPECT_EQ(row(2), "+" + std::string(78, '-') + "+") << "the view's title is gone";
}

TEST_F(ScrollbackViewTest, PgUpOpensTheViewInTheTeletype) {
  start();
  receive(numbered(1, 30));
  EXPECT_EQ(shots({keys::kPgUp, keys::kEsc})[1], "L001 .. L021 /" + position(10, 10));
}

TEST_F(ScrollbackViewTest, PgUpGoesToTheHostInTheAnsiModeAndShiftPgUpOpensTheView) {
  start(true);
  cmd_direct_connection(2, 4);
  cmd_direct_connection(2, 4);  // on line, direct
  receive(numbered(1, 30));
  line().sent.clear();
  const std::vector<std::string> seen = shots({keys::kPgUp, keys::kShiftPgUp, keys::kEsc});
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "\033[5~") << "PgUp, and only PgUp, went to the host";
  EXPECT_EQ(seen[2], "L001 .. L021 /" + position(10, 10));
}

TEST_F(ScrollbackViewTest, FindGoesBackwardThenAgainAndShowsTheMatch) {
  start();
  receive(numbered(1, 29) + "L030 needle\r\n" + numbered(31, 69) + "L070 a needle\r\n" +
          numbered(71, 100));
  // The view's row 10: the columns before and at the start of "needle" on L070 (which L030
  // has a column earlier).
  std::vector<std::pair<int, int>> attrs;
  const std::vector<std::string> seen =
      shots(join({{keys::kShiftPgUp, keys::kF7}, text("needle"),
                  {keys::kEnter, 'n', keys::kAltF7, keys::kEsc, keys::kEsc}}),
            [&] {
              attrs.push_back({attr(8, 13), attr(9, 13)});
              return area(0) + " .. " + area(10) + " /" + row(12, 30, 50);
            });
  // From the view's last row upward: L070 first, which is in view, so the view stays.
  const size_t found = 1 + 1 + 6 + 1;  // Shift-PgUp, F7, the text, Enter
  EXPECT_EQ(seen[found], "L060 .. L070 a needle /" + row(12, 30, 50));
  EXPECT_EQ(attrs[found], std::make_pair(0x07, 0x30)) << "the match shown black on cyan";
  // Again: L030, out of view, brought to the view's middle.
  EXPECT_EQ(seen[found + 1].substr(0, 21), "L020 .. L030 needle /");
  EXPECT_EQ(attrs[found + 1], std::make_pair(0x30, 0x30));
  // Again: nothing older holds it.
  EXPECT_NE(seen[found + 2].find("Not found"), std::string::npos) << seen[found + 2];
  EXPECT_EQ(seen[found + 3].substr(0, 21), "L020 .. L030 needle /") << "the view stays";
}

TEST_F(ScrollbackViewTest, WhatArrivesWhileLookingIsShownAndLoggedAndTheViewStays) {
  start();
  ASSERT_TRUE(open_log("varnoket.log", nullptr));
  receive(numbered(1, 100));
  int waits = 0;
  std::vector<std::string> seen;
  pc.host.on_idle = [&] {
    seen.push_back(view());
    switch (waits++) {
      case 0: pc.machine.type_key(keys::kShiftPgUp); return true;
      case 1: pc.machine.type_key(keys::kHome); return true;
      case 2: line().send(numbered(101, 150)); return true;
      case 3: pc.machine.type_key(keys::kEsc); return true;
      default: return false;
    }
  };
  run_loop();
  pc.host.on_idle = nullptr;
  ASSERT_GE(seen.size(), 5u);  // the log's flush wakes the program too
  EXPECT_EQ(seen[2], "L001 .. L021 /" + position(80, 80));
  EXPECT_EQ(seen[3], "L001 .. L021 /" + position(130, 130)) << "more below, the view stays";
  EXPECT_EQ(area(19), "L150");  // the live window, after Esc
  close_log();
  EXPECT_EQ(read_file("varnoket.log"), numbered(1, 150));
}

TEST_F(ScrollbackViewTest, SaveWritesItAllInOrderAndRefusesADirectory) {
  start();
  receive(numbered(1, 100));
  std::filesystem::create_directory("dir");
  const std::vector<std::string> seen =
      shots(join({{keys::kShiftPgUp, 's'}, text("dir"), {keys::kEnter, keys::kEsc, 's'},
                  text("out.txt"), {keys::kEnter, keys::kEsc}}),
            [this] { return row(12, 20, 60) + "/" + status(); });
  const size_t refused = 1 + 1 + 3 + 1;
  EXPECT_NE(seen[refused].find("Cannot write dir: Is a directory"), std::string::npos)
      << seen[refused];
  EXPECT_TRUE(std::filesystem::is_empty("dir"));
  const size_t saved = refused + 1 + 1 + 7 + 1;
  EXPECT_EQ(seen[saved].substr(seen[saved].find('/')),
            "/ Saved 100 lines to out.txt" + std::string(79 - 27 - kHint.size(), ' ') + kHint);
  std::string want;
  for (int i = 1; i <= 100; ++i) want += numbered(i, i).substr(0, 4) + "\n";
  EXPECT_EQ(read_file("out.txt"), want);
}

TEST_F(ScrollbackViewTest, SaveAsksBeforeReplacingAFile) {
  start();
  receive(numbered(1, 30));
  write_file("keep.txt", "mine");
  shots(join({{keys::kShiftPgUp, 's'}, text("keep.txt"), {keys::kEnter, 'n', keys::kEsc}}));
  EXPECT_EQ(read_file("keep.txt"), "mine");
  shots(join({{keys::kShiftPgUp, 's'}, text("keep.txt"), {keys::kEnter, 'y', keys::kEsc}}));
  EXPECT_EQ(read_file("keep.txt").substr(0, 10), "L001\nL002\n");
}

// A resize while looking: the teletype's lines that no longer fit go to the scrollback, the
// view is drawn again at the new size on the lines it showed, and the lines keep their width.
TEST_F(ScrollbackViewTest, AResizeWhileLookingRedrawsTheViewOnItsLines) {
  start();
  const std::string tail = " " + std::string(65, 'x');  // lines of 70 columns
  receive(numbered(1, 100, tail.c_str()));
  std::vector<std::string> seen;
  int waits = 0;
  pc.host.on_idle = [&] {
    const int right = platform::screen().columns() - 1;
    seen.push_back(row(3, 2, right) + "|" + status());
    switch (waits++) {
      case 0: pc.machine.type_key(keys::kShiftPgUp); return true;
      case 1: pc.host.resize_terminal(80, 24); return true;  // a row fewer
      case 2: pc.host.resize_terminal(100, 30); return true;
      case 3: pc.machine.type_key(keys::kEsc); return true;
      default: return false;
    }
  };
  run_loop();
  pc.host.on_idle = nullptr;
  ASSERT_GE(seen.size(), 5u);
  const std::string line60 = "L060" + tail;
  EXPECT_EQ(seen[1], line60 + std::string(8, ' ') + "|" + position(21, 80));
  // 80 x 24: the window's first line, L081, went to the scrollback; the view stays.
  EXPECT_EQ(seen[2], line60 + std::string(8, ' ') + "|" + position(22, 81));
  // 100 x 30: the view wider and taller, on the same lines, padded to the new width.
  const std::string left = " Scrollback 22 of 81";
  EXPECT_EQ(seen[3], line60 + std::string(28, ' ') + "|" + left +
                         std::string(99 - left.size() - kHint.size(), ' ') + kHint);
  EXPECT_EQ(area(0), "L082" + tail) << "the live window after Esc";
}

TEST_F(ScrollbackViewTest, OffTheViewIsTheWindowAlone) {
  run_options.scrollback = 0;
  start();
  receive(numbered(1, 100));
  const std::vector<std::string> seen = shots({keys::kShiftPgUp, keys::kHome, keys::kEsc});
  EXPECT_EQ(seen[1].substr(0, 47), "L081 ..  / Scrollback is off (--scrollback 0)");
  EXPECT_EQ(seen[2], seen[1]);
}

TEST_F(ScrollbackViewTest, TheAnsiScreensLinesComeWithTheirColours) {
  start(true);
  receive("\033[1;33;44mgold\033[0m\r\n" + numbered(2, 30));
  std::vector<uint8_t> attrs;
  const std::vector<std::string> seen = shots({keys::kShiftPgUp, keys::kHome, keys::kEsc}, [&] {
    attrs.push_back(attr(2, 3));
    return view();
  });
  EXPECT_EQ(seen[2], "gold .. L021 /" + position(10, 10));
  EXPECT_EQ(attrs[2], 0x1E);
  EXPECT_EQ(area(0), "L011") << "the host's screen back as it was";
}

}  // namespace
}  // namespace varnoket::testing
