// varnoket on terminals of other sizes: the first screen filling the terminal, and a resize
// while it runs laying the screen out as a fresh start at the new size would, the last lines
// kept; a storm of resizes in the middle of a burst losing and doubling nothing on the screen
// or in the log; a menu, the directory, the editor and the ANSI screen following a resize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/directory_file.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "tests/directory/directory_fixture.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

struct Size {
  int columns, rows;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.columns << "x" << s.rows; }

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

class ResizeTest : public VarnoketTest {
 protected:
  // On line, direct: no modem strings, what arrives is shown.
  void start(bool ansi = false) {
    run_options.ansi = ansi;
    comm_state.direct = 1;
    startup();
    cmd_direct_connection(2, 4);
    cmd_direct_connection(2, 4);
    line().sent.clear();
  }
  void resize(Size s) {
    pc.host.resize_terminal(s.columns, s.rows);
    pc.machine.wait_ticks(0);
  }
  void receive(const std::string& text) {
    line().send(text);
    run_loop();
  }
  int columns() { return platform::screen().columns(); }
  int rows() { return platform::screen().rows(); }
  // The whole screen, characters and colours, and the cursor.
  std::string whole() {
    const platform::TextScreen& s = platform::screen();
    const platform::Console& con = platform::console();
    return platform::fake::text_picture(s, 1, 1, s.columns(), s.rows()) + "\n" +
           platform::fake::attr_picture(s, 1, 1, s.columns(), s.rows()) + "\ncursor " +
           std::to_string(con.cursor_column()) + "," + std::to_string(con.cursor_row());
  }
  // What a fresh start at the screen's present size shows once `text` has arrived.
  std::string fresh(const std::string& text, bool ansi = false) {
    reset_program();
    start(ansi);
    receive(text);
    return whole();
  }
};

// --- The first screen ----------------------------------------------------------------------

class FirstScreen : public ResizeTest, public ::testing::WithParamInterface<Size> {};

TEST_P(FirstScreen, FillsTheTerminal) {
  const Size s = GetParam();
  resize(s);
  start();
  const int w = s.columns, h = s.rows;
  ASSERT_EQ(columns(), w);
  ASSERT_EQ(rows(), h);
  EXPECT_EQ(row(1, 1, w), "     File        Connect     Parameters  Editor      Directory" +
                              std::string(size_t(w - 62), ' '));
  EXPECT_EQ(row(2, 1, w), "+" + std::string(size_t(w - 2), '-') + "+");
  for (int r = 3; r <= h - 2; ++r)
    ASSERT_EQ(row(r, 1, w), "|" + std::string(size_t(w - 2), ' ') + "|") << "row " << r;
  EXPECT_EQ(row(h - 1, 1, w), "+" + std::string(size_t(w - 2), '-') + "+");
  EXPECT_EQ(row(h, 57, w), "No Phone #     F10:Menu" + std::string(size_t(w - 79), ' '));
  for (int c : {1, 80, w}) {
    EXPECT_EQ(attr(c, 1), 0x1F) << "column " << c;
    EXPECT_EQ(attr(c, h), 0x1F) << "column " << c;
  }
  EXPECT_EQ(terminal_columns(), w - 2);
  EXPECT_EQ(terminal_rows(), h - 4);
  // The teletype wraps at the window's width and scrolls its height.
  receive(std::string(size_t(w - 2), 'a') + "b" + lines(1, h));
  EXPECT_EQ(row(h - 3, 2, w - 1), "line " + std::to_string(h) + std::string(size_t(w - 9 - (h >= 100)), ' '));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstScreen,
                         ::testing::Values(Size{80, 24}, Size{132, 43}, Size{200, 60}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

// --- A resize keeps the last lines, as a fresh start would show them -------------------------

struct KeptCase {
  const char* name;
  Size from, to;
  int lines;
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class LinesKept : public ResizeTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(LinesKept, AsAFreshStartShowsThem) {
  const KeptCase& c = GetParam();
  resize(c.from);
  start();
  receive(lines(1, c.lines) + "typed");
  resize(c.to);
  const std::string got = whole();
  EXPECT_EQ(got, fresh(lines(1, c.lines) + "typed"));
}

INSTANTIATE_TEST_SUITE_P(
    Resize, LinesKept,
    ::testing::Values(KeptCase{"GrowingKeepsThemAtTheTop", {80, 25}, {132, 43}, 10},
                      KeptCase{"ShrinkingDropsTheOldestForTheCursorsLine", {132, 43}, {80, 24}, 30},
                      KeptCase{"OneRowFewerAfterScrolling", {80, 25}, {80, 24}, 40},
                      KeptCase{"LargestToThePcs", {200, 60}, {80, 25}, 100},
                      KeptCase{"NarrowerOnly", {132, 25}, {80, 25}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Resizes in the middle of a burst, dozens of them, to sizes large and small: the log holds
// every byte once and in order, and once the burst is over the screen is a fresh start's.
TEST_F(ResizeTest, AStormInTheMiddleOfABurstLosesAndDoublesNothing) {
  start();
  cmd_log(1, 1);
  ASSERT_NE(comm_state.log_file, nullptr);
  const std::vector<Size> sizes = {{200, 60}, {80, 24}, {132, 43}, {81, 30}, {80, 25}, {150, 24}};
  // A poll comes once the UART's chunk of what arrived is used up: every 4 KiB or so.
  int resizes = 0;
  pc.host.on_wait = [&] {
    if (resizes < 60) {
      const Size s = sizes[size_t(resizes++) % sizes.size()];
      pc.host.resize_terminal(s.columns, s.rows);
    }
  };
  const std::string burst = lines(1, 40000);
  receive(burst);
  EXPECT_EQ(resizes, 60) << "the storm blew during the burst";
  pc.host.on_wait = nullptr;
  resize({132, 43});
  const std::string after = lines(40001, 40050);
  receive(after);
  cmd_log(1, 1);
  EXPECT_EQ(read_file(kLogFile), burst + after);
  EXPECT_EQ(whole(), fresh(burst + after));
}

// Below the smallest size the screen stays as it was (the host shows its message); grown
// back, it is laid out for the new size.
TEST_F(ResizeTest, TooSmallKeepsTheScreenUntilItGrowsBack) {
  start();
  receive(lines(1, 5));
  const std::string before = whole();
  resize({79, 40});
  EXPECT_EQ(whole(), before);
  receive(lines(6, 7));
  resize({100, 23});
  resize({100, 30});
  EXPECT_EQ(whole(), fresh(lines(1, 7)));
}

// --- The other screens ---------------------------------------------------------------------

TEST_F(ResizeTest, AnOpenMenuKeepsItsPlaceItsHintIsCentredAndEscLeavesAFreshScreen) {
  start();
  receive(lines(1, 3));
  pc.host.type({keys::kF10});
  std::string popdown, hint_row;
  pc.host.on_idle = [&] {
    if (!popdown.empty()) return false;
    resize({132, 43});
    popdown = picture(5, 2, 22, 7);
    hint_row = row(43, 1, 132);
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  run_loop();
  EXPECT_EQ(popdown,
            "+----------------+\n"
            "|Log Input On/Off|\n"
            "|Upload a File   |\n"
            "|Download a File |\n"
            "|Quit            |\n"
            "+----------------+");
  EXPECT_EQ(hint_row.find("Message File Operations"), size_t((132 - 23) / 2 - 1));
  pc.host.on_idle = nullptr;
  EXPECT_EQ(whole(), fresh(lines(1, 3)));
}

TEST_F(ResizeTest, TheAnsiScreenTakesTheWindowsSizeAndTellsTheLine) {
  start(true);
  EXPECT_EQ(line().window_columns, 78);
  EXPECT_EQ(line().window_rows, 21);
  receive(lines(1, 30));
  resize({200, 60});
  EXPECT_EQ(line().window_columns, 198);
  EXPECT_EQ(line().window_rows, 56);
  line().send("\033[18t");
  run_loop();
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "\033[8;56;198t");
  resize({80, 24});
  EXPECT_EQ(line().window_columns, 78);
  EXPECT_EQ(line().window_rows, 20);
  EXPECT_EQ(whole(), fresh(lines(1, 30), true));
}

TEST_F(ResizeTest, TheDirectoryListsAsManyEntriesAsFitAndKeepsTheHighlight) {
  std::string file;
  for (int i = 1; i <= 30; ++i) file += directory::testing::record("E" + std::to_string(i), "1");
  write_file(directory::kDirectoryFile, file);
  start();
  // Down to entry 15, then a taller screen, then a short one.
  pc.host.type({keys::alt_letter('d'), keys::kEnter});
  for (int i = 1; i < 15; ++i) pc.host.type({keys::kDown});
  std::vector<std::string> shots;
  pc.host.on_idle = [&] {
    if (shots.size() == 3) return false;
    int highlighted = 0;
    for (int r = 3; r <= rows() - 2; ++r)
      if (attr(2, r) == 0x70) highlighted = r;
    shots.push_back(row(3, 2, 5) + "/" + row(rows() - 2, 2, 5) + "/" +
                    (rows() > 33 ? row(32, 2, 5) : "-") + "/" +
                    std::to_string(highlighted));
    if (shots.size() == 1) resize({80, 43});
    if (shots.size() == 2) resize({80, 24});
    if (shots.size() == 3) pc.machine.type_key(keys::kEsc);
    return true;
  };
  run_loop();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0], "E1  /E21 /-/17") << "21 rows; entry 15 highlighted (black on white)";
  EXPECT_EQ(shots[1], "E1  /    /E30 /17") << "all 30 and the blank line in 39 rows";
  EXPECT_EQ(shots[2], "E1  /E20 /-/17") << "20 rows";
}

TEST_F(ResizeTest, TheEditorShowsAsManyLinesAsFitAndKeepsTheCursorsLine) {
  start();
  pc.host.type({keys::alt_letter('e'), keys::kEnter});
  for (int i = 1; i <= 30; ++i) {
    for (char ch : "text " + std::to_string(i)) pc.host.type({ch});
    pc.host.type({keys::kEnter});
  }
  std::vector<std::string> shots;
  pc.host.on_idle = [&] {
    if (shots.size() == 3) return false;
    const int last_text = rows() - 2;
    shots.push_back(row(3, 2, 9) + "/" + row(last_text, 2, 9) + "/" + row(rows(), 1, 9) + "/" +
                    std::to_string(platform::console().cursor_row()));
    if (shots.size() == 1) resize({132, 43});
    if (shots.size() == 2) resize({80, 24});
    if (shots.size() == 3) pc.host.type({keys::kEsc, 'y'});  // quit, the text let go
    return true;
  };
  run_loop();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0], "text 11 /        /Line: 31 /23") << "21 rows, the cursor on the last";
  EXPECT_EQ(shots[1], "text 11 /        /Line: 31 /23") << "39 rows: the view where it was";
  EXPECT_EQ(shots[2], "text 12 /        /Line: 31 /22") << "20 rows: the cursor's line kept";
}

}  // namespace
}  // namespace varnoket::testing
