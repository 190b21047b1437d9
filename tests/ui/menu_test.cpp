/*
 * Drives the menu bar on a fake machine and checks which actions ran, what was drawn and what was
 * put back. Most tests queue their keys first and then call run_menu_bar, which consumes them
 * until an action returns 1 or Esc ends the run, so a key list has to finish its run. The item
 * callbacks are plain functions and reach the running test's log through one global pointer that
 * the fixture sets and clears. What shows during a run is seen through the shots F1 takes, since
 * the live screen can be read only before or after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

using ui_test::Shot;
using ui_test::UiTest;

// The defaulted equality compares all four fields, so a test that lists whole Calls also checks
// the state the action saw. Tests that care for menu and item alone go through chosen().
struct Call {
  int menu, item;
  int current_menu;  // while the action ran
  bool bar_active;
  bool operator==(const Call&) const = default;
};

struct ActionLog {
  std::vector<Call> calls;
  std::deque<int> results;  // what the next calls return; 1 once used up
  ui::MenuBar bar = nullptr;
  char* rewrite = nullptr;  // an item text the action rewrites in place
};
// Null unless a MenuTest is alive; action() dereferences it without a check.
ActionLog* action_log = nullptr;

// Records the call, then hands back the next scripted result. With results {0, 1} the first call
// returns 0, which reopens the menu, and the second returns 1, which ends the run.
int action(int menu, int item) {
  ActionLog& log = *action_log;
  log.calls.push_back({menu, item, ui::menu_state.current_menu,
                       ui::menu_state.active_menu_bar == log.bar});
  // "Speed:" and six blanks take offsets 0 to 11, so the digits sit at 12 to 15. Exactly four
  // bytes are copied, which leaves the terminating zero at 16 in place.
  if (log.rewrite) std::memcpy(log.rewrite + 12, "9600", 4);
  if (log.results.empty()) return 1;
  const int r = log.results.front();
  log.results.pop_front();
  return r;
}

// Five menus, the third without items, leaving the sixth slot empty.
class MenuTest : public UiTest {
 protected:
  // By the time this body runs, UiTest has reset the library state and the members below are
  // built, so the addresses of log and bar are ready to be handed out.
  MenuTest() {
    action_log = &log;
    log.bar = bar;
  }
  ~MenuTest() override { action_log = nullptr; }

  std::vector<std::pair<int, int>> chosen() const {
    std::vector<std::pair<int, int>> out;
    for (const Call& c : log.calls) out.emplace_back(c.menu, c.item);
    return out;
  }

  // A writable array, unlike the literals beside it, because action() changes it in place; the
  // item keeps pointing at the same buffer.
  char speed_text[33] = "Speed:      2400";
  // The item arrays stand before bar because members are initialised in declaration order and bar
  // is built from them.
  const ui::MenuItem file_items[4] = {{"Log Input On/Off", "log", 'l', action},
                                      {"Upload a File", "upload", 'u', action},
                                      {"Download a File", "download", 'd', action},
                                      {"Quit", "quitcom", 'q', action}};
  const ui::MenuItem param_items[3] = {{speed_text, "speed", 's', action},
                                       {"Load Setup", "load", keys::alt_letter('l'), action},
                                       {"Word Length", "length", 'w', action}};
  const ui::MenuItem connect_items[2] = {{"Place Call", "call", 'p', action},
                                         {"Hang Up", "hangup", 'h', action}};
  const ui::MenuItem dir_items[1] = {{"Open", "directry", 'o', action}};

  // Menus and items are numbered from 1 in the calls, so bar[3] is menu 4. The empty last entry
  // marks the end: Left from menu 1 lands on menu 5, not on the sixth slot.
  ui::PopdownMenu bar[6] = {
      ui::popdown("File", "Message File Operations", file_items),
      ui::popdown("Parameters", "Line Speed, Parity, Stop Bits.", param_items),
      ui::command_menu("Editor", "Edit a Text File", 'e', action),
      ui::popdown("Connect", nullptr, connect_items),
      ui::popdown("Directory", "Telephone Directory", dir_items),
      {},
  };
  ActionLog log;
};

// Four blanks, six slots of 12 columns and four more blanks make the 80 columns. Each title starts
// one column into its slot, so File is at column 4 + 1 + 1 = 6.
const std::string kBarText =
    "    "
    " File       "
    " Parameters "
    " Editor     "
    " Connect    "
    " Directory  "
    "            "
    "    ";

// Gives n attributes in the form attr_picture uses for one row: repeat_attr("70", 3) is "70 70
// 70", with no blank at either end.
std::string repeat_attr(const char* a, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(a);
  return out;
}

// The pattern gives neighbouring cells different contents, so a cell saved, written or restored at
// the wrong place shows up in the comparisons.
TEST_F(MenuTest, BarLayoutOfFiveMenus) {
  fill_pattern();
  const auto before = all_cells();
  ui::SavedRow* saved = ui::draw_menu_bar(bar);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(std::vector<platform::Cell>(saved->cells, saved->cells + 80),
            std::vector<platform::Cell>(before.begin(), before.begin() + 80));
  EXPECT_EQ(platform::fake::row_text(screen(), 1), kBarText);
  // Menu 4's title is at column 42; find() counts from 0, hence the extra - 1 and the index 41.
  EXPECT_EQ(kBarText.find("Connect"), size_t(12 * 4 - 6 - 1)) << "menu n's title at 12n - 6";
  EXPECT_EQ(attrs(1, 1, 80, 1), repeat_attr("1F", 80)) << "white on blue";
  EXPECT_EQ(std::vector<platform::Cell>(screen().cells() + 80, screen().cells() + 2000),
            std::vector<platform::Cell>(before.begin() + 80, before.end()))
      << "only row 1 is written";
  EXPECT_TRUE(console().cursor_hidden());
  EXPECT_EQ(console().attribute(), 0x1F);
  EXPECT_EQ(console().region().bottom, 25);

  ui::restore_menu_bar_row(saved);
  EXPECT_EQ(all_cells(), before);
}

TEST_F(MenuTest, MeasureItems) {
  // The list ends at the null pointer, which is not counted. "Log Input On/Off" is the longest
  // with 16 characters, and a null list measures as an empty one.
  const char* texts[] = {"Log Input On/Off", "Upload a File", "Download a File", "Quit", nullptr};
  EXPECT_EQ(ui::measure_items(texts).count, 4);
  EXPECT_EQ(ui::measure_items(texts).longest, 16);
  EXPECT_EQ(ui::measure_items(nullptr).count, 0);
  EXPECT_EQ(ui::measure_items(nullptr).longest, 0);
}

TEST_F(MenuTest, KeysPickItemsAndMoveBetweenMenus) {
  // A letter picks an item in either case, but the item-less menu takes only its exact key, so 'E'
  // rings there. A key that matches nothing rings and leaves the menu open, which is why the
  // ringing cases need one more key to finish.
  struct Case {
    const char* name;
    int start;
    std::vector<int> keys;
    std::vector<std::pair<int, int>> chosen;
    long bells;
  } cases[] = {
      {"u picks Upload", 1, {'u'}, {{1, 2}}, 0},
      {"U picks Upload", 1, {'U'}, {{1, 2}}, 0},
      {"x rings", 1, {'x', 'q'}, {{1, 4}}, 1},
      {"arrows and Enter", 1, {keys::kDown, keys::kDown, keys::kEnter}, {{1, 3}}, 0},
      {"extended selection key", 2, {keys::alt_letter('l')}, {{2, 2}}, 0},
      {"letter beside an extended key", 2, {'W'}, {{2, 3}}, 0},
      {"item-less menu: its key", 3, {'e'}, {{3, 1}}, 0},
      {"item-less menu: Enter", 3, {keys::kEnter}, {{3, 1}}, 0},
      {"item-less menu: E rings", 3, {'E', keys::kEsc}, {}, 1},
      {"item-less menu: Down rings", 3, {keys::kDown, 'e'}, {{3, 1}}, 1},
      {"Left on the first goes to the last", 1, {keys::kLeft, keys::kEnter}, {{5, 1}}, 0},
      {"Right on the last goes to the first", 5, {keys::kRight, keys::kEnter}, {{1, 1}}, 0},
      {"Right across the item-less menu", 2, {keys::kRight, keys::kRight, keys::kEnter},
       {{4, 1}}, 0},
      {"Left onto the item-less menu", 4, {keys::kLeft, keys::kEnter}, {{3, 1}}, 0},
      {"Esc", 1, {keys::kDown, keys::kEsc}, {}, 0},
  };
  for (const Case& c : cases) {
    ui::reset_ui_state();
    // The last choices live in the bar itself, not in the library state, so they are cleared by
    // hand; otherwise a case that moved between menus could change the item where a later one
    // starts.
    for (ui::PopdownMenu& m : bar) m.last_choice = 0;
    log.calls.clear();
    // The console's bell count is cumulative, so each case is judged by the difference.
    const long bells_before = bells();
    for (int k : c.keys) pc.host.keys.push_back(k);
    ui::run_menu_bar(bar, c.start);
    EXPECT_EQ(chosen(), c.chosen) << c.name;
    EXPECT_EQ(bells() - bells_before, c.bells) << c.name;
    // An empty queue shows that the run ended on the last key of the case, not earlier.
    EXPECT_TRUE(pc.host.keys.empty()) << c.name;
    EXPECT_EQ(ui::window_state.open_count, 0) << c.name;
    EXPECT_EQ(ui::menu_state.active_menu_bar, nullptr) << c.name;
  }
}

TEST_F(MenuTest, PopDownOpensBelowItsTitle) {
  fill_pattern();
  const auto before = all_cells();
  snap_on_f1();
  // Down moves to item 2, F1 takes the shot without reaching the menu, and Esc ends the run.
  type({keys::kDown, keys::kF1, keys::kEsc});
  ui::run_menu_bar(bar, 1);
  ASSERT_EQ(shots.size(), 1u);
  const Shot& s = shots[0];
  EXPECT_EQ(platform::fake::row_text(s.screen, 1), kBarText);
  // Only the four letters at columns 6 to 9 change colour; the blanks around the title stay white
  // on blue.
  EXPECT_EQ(s.attrs(4, 1, 11, 1), "1F 1F 70 70 70 70 1F 1F") << "File highlighted";
  // The longest item has 16 characters, so the box is 18 wide with its frame, columns 5 to 22;
  // four items and two frame rows fill rows 2 to 7.
  EXPECT_EQ(s.text(5, 2, 22, 7),
            "+----------------+\n"
            "|Log Input On/Off|\n"
            "|Upload a File   |\n"
            "|Download a File |\n"
            "|Quit            |\n"
            "+----------------+");
  // The highlight covers the full inner width, even past the end of a shorter text, and leaves the
  // frame alone.
  EXPECT_EQ(s.attrs(5, 3, 22, 4), "1F " + repeat_attr("1F", 16) + " 1F\n1F " +
                                       repeat_attr("70", 16) + " 1F");
  EXPECT_EQ(s.screen.at(23, 3), before[platform::screen().offset(23, 3)]);
  // The hint has 23 characters and starts at column (80 - 23) / 2 = 28, rounded down.
  EXPECT_EQ(platform::fake::row_text(s.screen, 25, 28, 50), "Message File Operations");
  EXPECT_EQ(s.screen.at(28, 25).attr, 0x07);
  // What the help display reads: the highlighted row, the bar, the menu.
  EXPECT_EQ(s.window.current_row, 2);
  EXPECT_TRUE(s.cursor_hidden);

  // The run gives row 1 back and blanks row 25 but its last column.
  EXPECT_EQ(std::vector<platform::Cell>(screen().cells(), screen().cells() + 24 * 80),
            std::vector<platform::Cell>(before.begin(), before.begin() + 24 * 80));
  EXPECT_EQ(platform::fake::row_text(screen(), 25, 1, 79), std::string(79, ' '));
  EXPECT_EQ(attrs(1, 25, 79, 25), repeat_attr("07", 79));
  EXPECT_EQ(screen().at(80, 25), before[platform::screen().offset(80, 25)]);
}

TEST_F(MenuTest, HintOfThirtyCharactersStartsAtColumn25) {
  ASSERT_EQ(std::strlen(bar[1].hint), 30u);
  snap_on_f1();
  type({keys::kRight, keys::kF1, keys::kEsc});
  ui::run_menu_bar(bar, 1);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(platform::fake::row_text(shots[0].screen, 25),
            std::string(24, ' ') + "Line Speed, Parity, Stop Bits." + std::string(26, ' '))
      << "the first menu's hint is blanked when the highlight moves";
  EXPECT_EQ(shots[0].attrs(4, 1, 6, 1), "1F 1F 1F") << "File no longer highlighted";
  EXPECT_EQ(shots[0].attrs(18, 1, 29, 1), repeat_attr("70", 10) + " 1F 1F");
  // The frame begins one column left of the title: the title is at 18, the box at 17.
  EXPECT_EQ(shots[0].text(17, 2, 34, 2), "+----------------+") << "menu 2's pop-down at 12 x 2 - 7";
}

TEST_F(MenuTest, MovingAwayKeepsEachMenusLastChoice) {
  snap_on_f1();
  // File is left on item 2 and Parameters on item 3; Left then returns to File, where Enter picks
  // item 2 without another arrow key.
  type({keys::kDown, keys::kRight, keys::kDown, keys::kDown, keys::kLeft, keys::kF1,
        keys::kEnter});
  ui::run_menu_bar(bar, 1);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].window.current_row, 2) << "File reopens on the item left highlighted";
  EXPECT_EQ(chosen(), (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_EQ(bar[1].last_choice, 3);

  // Menu 2 was not the one that ended the first run, so its choice survives into this one.
  type({keys::kEnter});
  ui::run_menu_bar(bar, 2);
  EXPECT_EQ(chosen(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}}));
}

TEST_F(MenuTest, EscEndsTheBarAndTheNextRunStartsAtItemOne) {
  type({keys::kDown, keys::kDown, keys::kEsc});
  ui::run_menu_bar(bar, 4);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(ui::menu_state.current_menu, 4);
  EXPECT_EQ(bar[3].last_choice, 0);

  type({keys::kEnter});
  // Start 0 resumes at the current menu, which the Esc above left at 4.
  ui::run_menu_bar(bar, 0);
  EXPECT_EQ(chosen(), (std::vector<std::pair<int, int>>{{4, 1}}));
}

TEST_F(MenuTest, ActionReturningZeroReopensTheSameItem) {
  log.results = {0, 1};
  snap_on_f1();
  // The first Enter gets 0 and the menu comes back with item 2 still highlighted, so the second
  // Enter picks the same item and gets 1.
  type({keys::kDown, keys::kEnter, keys::kF1, keys::kEnter});
  ui::run_menu_bar(bar, 4);
  EXPECT_EQ(log.calls, (std::vector<Call>{{4, 2, 1, true}, {4, 2, 1, true}}))
      << "while an action runs the current menu is 1 and the bar stays active";
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].window.current_row, 2);
  EXPECT_EQ(shots[0].text(41, 2, 52, 4),
            "+----------+\n"
            "|Place Call|\n"
            "|Hang Up   |");
  EXPECT_EQ(shots[0].attrs(42, 4, 42, 4), "70");
  EXPECT_EQ(ui::menu_state.current_menu, 4);
  EXPECT_EQ(ui::menu_state.active_menu_bar, nullptr);
}

TEST_F(MenuTest, ActionCanRewriteItsItemText) {
  // The 0 keeps the run going, so the menu is drawn again from the changed buffer before F1 takes
  // the shot.
  log.results = {0, 1};
  log.rewrite = speed_text;
  snap_on_f1();
  type({keys::kEnter, keys::kF1, keys::kEsc});
  ui::run_menu_bar(bar, 2);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].text(17, 3, 34, 3), "|Speed:      9600|");
}

TEST_F(MenuTest, RunPutsBackTheCursorAndTheWindowBelow) {
  // Colours 7 on 1 give attribute 0x17, and the window's top at row 2 tells its region from the
  // full screen that the bar draws on.
  ui::open_window(1, 2, 80, 24, 7, 1, 1);
  console().go_to(5, 3);
  type({keys::kEsc});
  ui::run_menu_bar(bar, 1);
  EXPECT_EQ(console().where_x(), 5);
  EXPECT_EQ(console().where_y(), 3);
  EXPECT_EQ(console().region().top, 2);
  EXPECT_EQ(console().attribute(), 0x17);
  EXPECT_EQ(ui::window_state.open_count, 1);
}

// A command ended from outside leaves the bar by an exception: row 1 comes back all the same
// (and the cells kept of it are freed: the sanitizer build sees a leak otherwise).
TEST_F(MenuTest, ACommandThatThrowsStillGivesRow1Back) {
  // A type local to the test, so EXPECT_THROW can be met only by the exception thrown in this
  // action.
  struct Ended {};
  const ui::MenuItem throwing[1] = {{"Open", "directry", 'o', [](int, int) -> int {
                                       throw Ended{};
                                     }}};
  bar[4] = ui::popdown("Directory", "Telephone Directory", throwing);
  fill_pattern();
  const std::string before = text(1, 1, 80, 1) + attrs(1, 1, 80, 1);
  type({keys::kEnter});
  EXPECT_THROW(ui::run_menu_bar(bar, 5), Ended);
  EXPECT_EQ(text(1, 1, 80, 1) + attrs(1, 1, 80, 1), before);
  EXPECT_EQ(ui::menu_state.active_menu_bar, nullptr);
}

}  // namespace
