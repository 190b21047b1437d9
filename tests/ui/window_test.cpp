/*
 * Tests the window stack, text output, cursor, key reading and error box against the fake
 * machine's screen and console. The suites share one fixture under several alias names, because
 * TEST_F takes the suite's name from the class it is given. Opening a window makes it
 * current_window and the console's region; closing it brings back the one below, so opens and
 * closes must nest. Tests of covered cells fill the screen with a pattern, keep a copy and compare
 * it once the windows are gone. Blocking calls such as show_error need their keys queued
 * beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "tests/ui/ui_fixture.h"
#include "ui/error_box.h"
#include "ui/get_key.h"
#include "ui/window.h"

namespace {

using ui_test::rows;
using ui_test::UiTest;

using WindowStack = UiTest;

// current_window is the working record of the top window. Each window gets different values here,
// so a field that came back from the wrong level would be noticed.
TEST_F(WindowStack, WorkingFieldsComeBackWhenTheWindowsAboveClose) {
  ui::open_window(1, 1, 40, 20, 7, 1, 1);
  ui::current_window.cursor_column = 11;
  ui::current_window.current_row = 12;
  ui::current_window.first_item = 13;
  ui::open_window(5, 5, 30, 15, 14, 4, 1);
  ui::current_window.cursor_column = 21;
  ui::current_window.current_row = 22;
  // Columns 10 to 20 are 11 wide, and rows 8 to 12 are 5 high, which leaves 3 rows inside the
  // frame.
  ui::open_window(10, 8, 20, 12, 0, 3, 0);
  EXPECT_EQ(ui::window_state.open_count, 3);
  EXPECT_EQ(ui::current_window.cursor_column, 0) << "a new window starts with zero working fields";
  EXPECT_EQ(ui::current_window.width, 11);
  EXPECT_EQ(ui::current_window.inner_height, 3);
  // Written to the top window alone; it must vanish with that window and not leak into the one
  // below, where 21 is expected.
  ui::current_window.cursor_column = 31;

  ui::close_window();
  EXPECT_EQ(ui::window_state.open_count, 2);
  EXPECT_EQ(ui::current_window.left, 5);
  EXPECT_EQ(ui::current_window.cursor_column, 21);
  EXPECT_EQ(ui::current_window.current_row, 22);
  EXPECT_EQ(console().region().left, 5) << "the window below is activated again";
  // The attribute is the background times 16 plus the foreground: 4 and 14 give 0x4E.
  EXPECT_EQ(console().attribute(), 0x4E);

  ui::close_window();
  EXPECT_EQ(ui::current_window.left, 1);
  EXPECT_EQ(ui::current_window.cursor_column, 11);
  EXPECT_EQ(ui::current_window.current_row, 12);
  EXPECT_EQ(ui::current_window.first_item, 13);
  EXPECT_EQ(console().attribute(), 0x17);

  ui::close_window();
  EXPECT_EQ(ui::window_state.open_count, 0);
  EXPECT_EQ(ui::current_window.left, 1) << "the last window closed stays the current record";
  // With no window below to activate, the console's region also stays that of the last window
  // closed.
  EXPECT_EQ(console().region().right, 40);
}

TEST_F(WindowStack, ClosingRestoresEveryCoveredCell) {
  fill_pattern();
  const auto before = all_cells();
  ui::open_window(3, 2, 60, 18, 15, 1, 1);
  ui::put_text_at(2, 2, "written into the first window");
  // The two windows share columns 50 to 60 and rows 10 to 18. What the second saves there belongs
  // to the first, so the pattern returns only if they close in reverse order.
  ui::open_window(50, 10, 80, 25, 14, 4, 1);  // overlaps the first and the screen's corner
  ui::put_window_title(" over ");
  ui::scroll_window(1);
  ui::close_window();
  // Position 1, 1 is the window's own corner, so this overwrites the frame of the first window,
  // which is active again.
  ui::put_text_at(1, 1, "on the border");
  ui::close_window();
  EXPECT_EQ(all_cells(), before);
}

TEST_F(WindowStack, WindowWithoutSaveLeavesItsCellsBehind) {
  ui::open_window(1, 1, 80, 24, 7, 1, 1);
  // The last argument is 0, so the covered cells are not kept: closing activates the window below,
  // but the frame stays on the screen.
  ui::open_window(10, 5, 20, 8, 14, 4, 0);
  ui::close_window();
  EXPECT_EQ(text(10, 5, 20, 5), "+---------+");
  EXPECT_EQ(console().region().right, 80);
}

TEST_F(WindowStack, FrameBlanksTheInteriorInTheWindowColours) {
  fill_pattern();
  ui::open_window(10, 5, 20, 8, 14, 4, 1);
  EXPECT_EQ(text(10, 5, 20, 8),
            "+---------+\n"
            "|         |\n"
            "|         |\n"
            "+---------+");
  EXPECT_EQ(attrs(10, 5, 20, 8), rows(4, "4E 4E 4E 4E 4E 4E 4E 4E 4E 4E 4E"));
  // The region includes the frame, so the first cell inside it is at 2, 2 in window coordinates.
  EXPECT_EQ(console().region().left, 10);
  EXPECT_EQ(console().region().bottom, 8);
  EXPECT_TRUE(console().cursor_hidden());
}

TEST_F(WindowStack, ColoursZeroZeroKeepTheCurrentAttribute) {
  // With both colours 0, the window is drawn in whatever attribute is set beforehand.
  console().set_attribute(0x2A);
  ui::open_window(1, 1, 5, 3, 0, 0, 1);
  EXPECT_EQ(console().attribute(), 0x2A);
  EXPECT_EQ(attrs(1, 1, 5, 3), rows(3, "2A 2A 2A 2A 2A"));
}

TEST_F(WindowStack, EleventhWindowAndItsCloseChangeNothing) {
  // Fills the stack; the last of these windows has its left edge at column 10, which is how the
  // checks below recognise it.
  for (int i = 0; i < ui::kMaxWindows; ++i)
    ui::open_window(1 + i, 1 + i, 30 + i, 10 + i, 7, i % 8, 1);
  ui::current_window.current_row = 5;
  const auto before = all_cells();
  ui::open_window(40, 12, 70, 20, 14, 4, 1);
  EXPECT_EQ(ui::window_state.open_count, ui::kMaxWindows);
  EXPECT_EQ(all_cells(), before) << "nothing saved or drawn";
  EXPECT_EQ(ui::current_window.left, 10);

  // The failed open is remembered and used up by this close, so a caller can pair every open with
  // a close without asking whether the open worked. Otherwise the tenth window would be closed
  // here, too early.
  ui::close_window();  // pairs with the failed open
  EXPECT_EQ(ui::window_state.open_count, ui::kMaxWindows);
  EXPECT_EQ(all_cells(), before);
  EXPECT_EQ(ui::current_window.current_row, 5);

  ui::close_window();  // the tenth window really closes
  EXPECT_EQ(ui::window_state.open_count, ui::kMaxWindows - 1);
  EXPECT_EQ(ui::current_window.left, 9);
}

TEST_F(WindowStack, CloseWithNothingOpenDoesNothing) {
  fill_pattern();
  const auto before = all_cells();
  ui::close_window();
  EXPECT_EQ(ui::window_state.open_count, 0);
  EXPECT_EQ(all_cells(), before);
}

// --- Titles and text ---------------------------------------------------------------------

using WindowText = UiTest;

// The start column is (width - length) / 2, rounded down: (37 - 26) / 2 gives 5, (38 - 26) / 2
// gives 6 and (11 - 4) / 2 gives 3. The blanks of " ab " count as part of the title.
TEST_F(WindowText, TitleIsCentredRoundingLeft) {
  struct Case {
    int width;
    const char* title;
    int first_column;  // window column where the title starts
  } cases[] = {
      {37, "abcdefghijklmnopqrstuvwxyz", 5},  // 26 characters: columns 5 to 30
      {38, "abcdefghijklmnopqrstuvwxyz", 6},
      {11, " ab ", 3},
  };
  for (const Case& c : cases) {
    // The left edge is column 1, so window columns equal screen columns; find() counts from 0,
    // hence the - 1 below.
    ui::open_window(1, 3, c.width, 6, 7, 0, 1);
    ui::put_window_title(c.title);
    const std::string top = platform::fake::row_text(screen(), 3, 1, c.width);
    EXPECT_EQ(top.find(c.title), size_t(c.first_column - 1)) << c.width << " " << c.title;
    EXPECT_EQ(top.front(), '+');
    EXPECT_EQ(top.back(), '+');
    ui::close_window();
  }
}

TEST_F(WindowText, PutTextAtWritesOneRunWithoutMovingTheCursor) {
  ui::open_window(70, 3, 80, 6, 15, 1, 1);
  // Set after the window is opened, to show that the text takes the console's current attribute
  // and not the window's colours.
  console().set_attribute(0x3F);
  console().go_to(2, 2);
  // Window position 2, 2 is screen column 71, row 4. Ten characters fit up to column 80 and the
  // other four go on at column 1 of row 5, outside the window: the run is not clipped to it.
  ui::put_text_at(2, 2, "0123456789ABCD");  // runs past column 80 onto the next row
  EXPECT_EQ(text(71, 4, 80, 4), "0123456789");
  EXPECT_EQ(text(1, 5, 4, 5), "ABCD");
  EXPECT_EQ(screen().at(1, 5).attr, 0x3F);
  EXPECT_EQ(screen().at(5, 5).ch, ' ') << "row 5 column 5 is outside the run";
  EXPECT_EQ(console().cursor_column(), 71);
  EXPECT_EQ(console().cursor_row(), 4);
}

TEST_F(WindowText, PutTextAtTakesAtMostEightyCellsAndStopsAtTheScreenEnd) {
  ui::open_window(1, 1, 80, 25, 7, 0, 0);
  const std::string long_text(100, 'x');
  ui::put_text_at(1, 1, long_text.c_str());
  EXPECT_EQ(platform::fake::row_text(screen(), 1), std::string(80, 'x'));
  // This cell is the left side of the frame, drawn when the window opened, so finding it unchanged
  // shows that the run stopped at 80 characters.
  EXPECT_EQ(screen().at(1, 2).ch, 179) << "the 81st character is not written";
  EXPECT_EQ(screen().outside_calls(), 0u);

  // Column 75 of row 25 is cell 24 x 80 + 74 = 1994 counted from 0, which leaves room for six
  // characters. The rest is dropped and does not wrap round to the first cell.
  ui::put_text_at(75, 25, "0123456789");  // cut at the 2000th cell
  EXPECT_EQ(text(75, 25, 80, 25), "012345");
  EXPECT_EQ(screen().at(1, 1).ch, 'x');
  EXPECT_EQ(screen().outside_calls(), 1u) << "the cut write is counted";
}

TEST_F(WindowText, ScrollMovesTheInteriorOnlyAndKeepsTheFreedRow) {
  ui::open_window(1, 1, 6, 5, 7, 0, 1);
  ui::put_text_at(2, 2, "aaaa");
  ui::put_text_at(2, 3, "bbbb");
  ui::put_text_at(2, 4, "cccc");
  // An argument of 1 moves the rows up and 0 moves them down. The row that becomes free keeps its
  // old text, so the caller has to write over it.
  ui::scroll_window(1);
  EXPECT_EQ(text(1, 1, 6, 5),
            "+----+\n"
            "|bbbb|\n"
            "|cccc|\n"
            "|cccc|\n"
            "+----+");
  // From bbbb, cccc, cccc the first move down gives bbbb, bbbb, cccc and the second fills the last
  // row with bbbb too.
  ui::scroll_window(0);
  ui::scroll_window(0);
  EXPECT_EQ(text(1, 1, 6, 5),
            "+----+\n"
            "|bbbb|\n"
            "|bbbb|\n"
            "|bbbb|\n"
            "+----+");
}

// --- Cursor and screen reset ---------------------------------------------------------------

using Screen = UiTest;

TEST_F(Screen, CursorHidesAndShapesFollowInsertMode) {
  console().go_to(5, 5);
  ui::hide_cursor();
  EXPECT_TRUE(console().cursor_hidden());
  // The cursor is hidden by parking it on row 26, one below the last row of the screen.
  EXPECT_EQ(console().cursor_row(), 26);
  EXPECT_EQ(console().cursor_column(), 1);

  EXPECT_EQ(ui::insert_mode, 1) << "insert mode starts on";
  ui::show_insert_mode();
  EXPECT_EQ(console().cursor_start_line(), 1);
  EXPECT_EQ(console().cursor_end_line(), 6);
  // Changing the flag does not touch the cursor; the shape follows when show_insert_mode is called
  // again.
  ui::insert_mode = 0;
  ui::show_insert_mode();
  EXPECT_EQ(console().cursor_start_line(), 6);
  EXPECT_EQ(console().cursor_end_line(), 7);
}

TEST_F(Screen, ClearScreenBlanksAllCellsAndKeepsTheAttribute) {
  fill_pattern();
  // A small region and an unusual colour are set first, to show that clearing covers the whole
  // screen and writes attribute 7, while the current attribute survives.
  console().set_region(10, 10, 20, 20);
  console().set_attribute(0x4E);
  ui::clear_screen();
  EXPECT_EQ(all_cells(),
            std::vector<platform::Cell>(platform::screen().cell_count(), platform::Cell{' ', 7}));
  EXPECT_EQ(console().region().left, 1);
  EXPECT_EQ(console().region().bottom, 25);
  EXPECT_EQ(console().cursor_column(), 1);
  EXPECT_EQ(console().cursor_row(), 1);
  EXPECT_EQ(console().attribute(), 0x4E);
}

// --- Keys ----------------------------------------------------------------------------------

using GetKey = UiTest;

// A global because the hook is a plain function without arguments; each case sets it back to 0.
int hook_calls = 0;
void count_hook() { ++hook_calls; }

// An extended key comes back as a single code above 127, for example 200 for kUp. The hot key runs
// the hook and is not returned, so get_key goes on to the next key: five typed keys with three hot
// ones give two results and three hook calls.
TEST_F(GetKey, ExtendedKeysReadAsOneCodeAndTheHotKeyRunsTheHook) {
  struct Case {
    const char* name;
    bool hook;
    int hot_key;
    std::vector<int> typed;
    std::vector<int> returned;
    int hook_calls;
  } cases[] = {
      {"plain and extended", false, 0, {'a', keys::kUp, keys::alt_letter('l'), 13},
       {'a', 200, 166, 13}, 0},
      {"F1 without a hook", false, 0, {keys::kF1}, {187}, 0},
      {"hot key swallowed", true, keys::kF1, {keys::kF1, 'z', keys::kF1, keys::kF1, 'y'},
       {'z', 'y'}, 3},
      {"other hot key", true, keys::kF2, {keys::kF1, keys::kF2, 'q'}, {187, 'q'}, 1},
  };
  for (const Case& c : cases) {
    // Removes the hook of the case before, which would otherwise still be installed.
    ui::reset_key_state();
    if (c.hook) ui::set_key_hook(count_hook, c.hot_key);
    hook_calls = 0;
    for (int k : c.typed) pc.host.keys.push_back(k);
    std::vector<int> got;
    // Asks only for as many keys as the case expects, and each typed list ends with a key that is
    // returned, so no call is left waiting on an empty queue.
    for (size_t i = 0; i < c.returned.size(); ++i) got.push_back(ui::get_key());
    EXPECT_EQ(got, c.returned) << c.name;
    EXPECT_EQ(hook_calls, c.hook_calls) << c.name;
  }
}

// --- Error box -----------------------------------------------------------------------------

using ErrorBox = UiTest;

// The left edge follows the message alone, (80 - length) / 2 + 1: 39 for 3 characters and 21 for
// 40. The inside is one column wider than the longer of the message and the 13-character prompt,
// so "abc" gets 14 columns and 40 characters get 41.
TEST_F(ErrorBox, GeometryFollowsTheMessageLength) {
  struct Case {
    std::string message;
    int left, right;
    std::string picture;
  } cases[] = {
      {"abc", 39, 54,
       "+--------------+\n"
       "|abc           |\n"
       "|(Press [Esc]) |\n"
       "+--------------+"},
      {std::string(40, 'm'), 21, 63,
       "+-----------------------------------------+\n"
       "|" + std::string(40, 'm') + " |\n"
       "|(Press [Esc])                            |\n"
       "+-----------------------------------------+"},
  };
  for (const Case& c : cases) {
    // The shots pile up over the whole test, so they are dropped to keep shots[0] the one of this
    // case.
    shots.clear();
    snap_on_f1();
    fill_pattern();
    const auto before = all_cells();
    type({keys::kF1, keys::kEsc});
    ui::show_error(c.message.c_str());
    ASSERT_EQ(shots.size(), 1u) << c.message;
    const ui_test::Shot& s = shots[0];
    EXPECT_EQ(s.text(c.left, 11, c.right, 14), c.picture) << c.message;
    // One entry for the left column and one for each column after it, up to and including the
    // right edge: 16 for columns 39 to 54.
    const std::string yellow_on_red = "4E" + [&] {
      std::string r;
      for (int i = c.left; i < c.right; ++i) r += " 4E";
      return r;
    }();
    EXPECT_EQ(s.attrs(c.left, 11, c.right, 14), rows(4, yellow_on_red));
    // The cells just outside both edges must still hold the pattern, which pins down the width of
    // the box.
    EXPECT_EQ(s.screen.at(c.left - 1, 11), before[platform::screen().offset(c.left - 1, 11)]);
    EXPECT_EQ(s.screen.at(c.right + 1, 11), before[platform::screen().offset(c.right + 1, 11)]);
    EXPECT_EQ(all_cells(), before) << "the box gives its cells back";
    EXPECT_EQ(ui::window_state.open_count, 0);
  }
}

TEST_F(ErrorBox, RingsOnOpeningAndOnEveryKeyButEsc) {
  snap_on_f1();
  type({'a', keys::kEnter, keys::kF1, keys::kUp, keys::kEsc});
  ui::show_error("Cannot open file");
  // The bell on opening, then one after each of a, Enter and Up; F1 runs the hook instead.
  EXPECT_EQ(bells(), 4);
  ASSERT_EQ(shots.size(), 1u);
  // The shot comes before Up is read, so it has the bells of opening, a and Enter only.
  EXPECT_EQ(shots[0].bells, 3);
  EXPECT_EQ(shots[0].text(33, 12, 49, 12), "|Cannot open file");
}

}  // namespace
