/*
 * Scripts keys into a list window, runs choose_from_list until a key ends it, then checks both the
 * value returned and what the window shows. Items supplies the null-ended text array, list_picture
 * turns the window's interior into text, and page builds the text expected for the long list. The
 * handler is a plain function, so logging_handler reaches the running test's log through the
 * global handler_log, which the List fixture sets and clears. F1 in a script takes a picture
 * midway, once snap_on_f1 has been called. Each script has to finish with a key that ends the
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "tests/ui/ui_fixture.h"
#include "ui/list.h"
#include "ui/window.h"

namespace {

using ui_test::Shot;
using ui_test::UiTest;

// The tests pass foreground 0 and background 15 to choose_from_list; the cells show background 7,
// the low three bits of 15.
constexpr uint8_t kHighlight = 0x70;  // black on light grey
constexpr uint8_t kNormal = 0x17;     // the list windows' light grey on blue

// Item texts the list points into, ended by a null entry.
struct Items {
  explicit Items(int n) {
    for (int i = 1; i <= n; ++i) texts.push_back("item " + std::to_string(i));
    // Pointers are taken only once texts is complete: a later push_back could move the strings and
    // leave earlier c_str() results dangling. A copied Items would still point into the original's
    // strings.
    for (auto& t : texts) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
  Items(std::initializer_list<const char*> list) {
    for (const char* t : list) texts.push_back(t);
    for (auto& t : texts) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
  const char* const* get() const { return ptrs.data(); }
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
};

// The interior of the window at (left, top) - (right, bottom): one line a row, '>' in front of
// a highlighted row, trailing blanks dropped.
std::string list_picture(const platform::TextScreen& s, int left, int top, int right,
                         int bottom) {
  std::string out;
  for (int row = top + 1; row < bottom; ++row) {
    std::string line = platform::fake::row_text(s, row, left + 1, right - 1);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased and only the marker remains.
    line.erase(line.find_last_not_of(' ') + 1);
    out += (row > top + 1 ? "\n" : "");
    // Only the leftmost interior cell decides the marker; HighlightCoversTheInteriorAndMovesOff
    // checks the full width.
    out += (s.at(left + 1, row).attr == kHighlight ? ">" : " ") + line;
  }
  return out;
}

// Ten rows of the 30-item list from `first`, `row` highlighted.
std::string page(int first, int row) {
  // page(11, 3) runs from item 11 to item 20 with '>' in front of item 13.
  std::string out;
  for (int r = 1; r <= 10; ++r)
    out += (r > 1 ? "\n" : "") + std::string(r == row ? ">" : " ") + "item " +
           std::to_string(first + r - 1);
  return out;
}

struct HandlerLog {
  std::vector<std::pair<int, int>> calls;
  std::vector<std::pair<int, int>> results;  // key -> value returned; other keys -1
};
// Must point to a live log whenever logging_handler can be called.
HandlerLog* handler_log = nullptr;

// Logs the call before looking for a result, so keys answered with -1 are recorded too. The first
// matching entry in results wins.
int logging_handler(int key, int item) {
  handler_log->calls.emplace_back(key, item);
  for (auto [k, r] : handler_log->results)
    if (k == key) return r;
  return -1;
}

class List : public UiTest {
 protected:
  List() { handler_log = &log; }
  ~List() override { handler_log = nullptr; }

  // A 6-row window for the short list, a 10-row one for the long list.
  void open_short() { ui::open_window(10, 5, 25, 12, 7, 1, 1); }
  void open_long() { ui::open_window(1, 2, 20, 13, 7, 1, 1); }
  std::string short_picture() { return list_picture(screen(), 10, 5, 25, 12); }
  std::string long_picture() { return list_picture(screen(), 1, 2, 20, 13); }
  static std::string long_picture(const Shot& s) { return list_picture(s.screen, 1, 2, 20, 13); }

  // Tests may assign a fresh value to it; its address stays the same, so handler_log remains good.
  HandlerLog log;
};

TEST_F(List, ShortListWrapsAndJumps) {
  const Items items{"one", "two", "three", "four"};
  struct Case {
    const char* name;
    std::vector<int> keys;  // then Enter
    int chosen;
  } cases[] = {
      {"Up on the first wraps to the last", {keys::kUp}, 4},
      {"Down on the last wraps to the first", {keys::kUp, keys::kDown}, 1},
      {"Down four times comes round", {keys::kDown, keys::kDown, keys::kDown, keys::kDown}, 1},
      {"End", {keys::kEnd}, 4},
      {"End then Home", {keys::kEnd, keys::kHome}, 1},
      {"Ctrl-End then Ctrl-Home", {keys::kCtrlEnd, keys::kDown, keys::kCtrlHome}, 1},
      {"PgDn changes nothing", {keys::kDown, keys::kPgDn}, 2},
      {"PgUp changes nothing", {keys::kDown, keys::kDown, keys::kPgUp}, 3},
      {"unknown key without a handler", {'x', keys::kDown}, 2},
  };
  for (const Case& c : cases) {
    open_short();
    ui::fill_list(items.get(), 1);
    for (int k : c.keys) pc.host.keys.push_back(k);
    pc.host.keys.push_back(keys::kEnter);
    EXPECT_EQ(ui::choose_from_list(1, 0, 15, nullptr), c.chosen) << c.name;
    std::string expected;
    const char* names[] = {"one", "two", "three", "four"};
    for (int i = 1; i <= 4; ++i)
      expected += std::string(i == c.chosen ? ">" : " ") + names[i - 1] + "\n";
    // The window has six rows for four items, so two bare markers follow for the empty rows 5 and
    // 6.
    EXPECT_EQ(short_picture(), expected + " \n ") << c.name;
    EXPECT_EQ(bells(), 0) << c.name;
    ui::close_window();
  }
}

TEST_F(List, HighlightCoversTheInteriorAndMovesOff) {
  const Items items{"one", "two", "three", "four"};
  open_short();
  ui::fill_list(items.get(), 1);
  type({keys::kDown, keys::kEnter});
  EXPECT_EQ(ui::choose_from_list(1, 0, 15, nullptr), 2);
  // Fourteen cells, one for each interior column from 11 to 24.
  const std::string normal = "17 17 17 17 17 17 17 17 17 17 17 17 17 17";
  const std::string lit = "70 70 70 70 70 70 70 70 70 70 70 70 70 70";
  EXPECT_EQ(attrs(11, 6, 24, 9), normal + "\n" + lit + "\n" + normal + "\n" + normal);
  EXPECT_EQ(screen().at(10, 7).attr, kNormal) << "the border keeps the window colours";
}

TEST_F(List, EscReturnsZeroFromAnyItem) {
  const Items items{"one", "two", "three", "four"};
  open_short();
  ui::fill_list(items.get(), 1);
  type({keys::kDown, keys::kDown, keys::kEsc});
  // Items count from 1, so 0 cannot be mistaken for a choice, even with item 3 highlighted.
  EXPECT_EQ(ui::choose_from_list(1, 0, 15, nullptr), 0);
}

TEST_F(List, LongListPagesAndStopsAtItsEnds) {
  // The case from the list's description: 30 items, 10 rows, highlight on row 3.
  const Items items(30);
  open_long();
  ui::fill_list(items.get(), 1);
  snap_on_f1();
  // A result of 0 lets the list carry on silently after Home.
  log.results = {{keys::kHome, 0}};
  // The highlight goes from 3 to 13, then 23, then 30. The last page starts at 21, as 30 - 10 + 1.
  // F1 never shows up in the handler's log.
  type({keys::kF1, keys::kPgDn, keys::kF1, keys::kPgDn, keys::kPgDn, keys::kF1, keys::kCtrlEnd,
        keys::kF1, keys::kDown, keys::kF1, keys::kHome, keys::kF1, keys::kEsc});
  EXPECT_EQ(ui::choose_from_list(3, 0, 15, logging_handler), 0);
  ASSERT_EQ(shots.size(), 6u);
  EXPECT_EQ(long_picture(shots[0]), page(1, 3));
  EXPECT_EQ(long_picture(shots[1]), page(11, 3)) << "item 13 highlighted";
  EXPECT_EQ(long_picture(shots[2]), page(21, 3)) << "item 23 highlighted";
  EXPECT_EQ(long_picture(shots[3]), page(21, 10)) << "item 30 on row 10";
  EXPECT_EQ(long_picture(shots[4]), page(21, 10)) << "Down on the last item does nothing";
  EXPECT_EQ(long_picture(shots[5]), page(21, 10));
  EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{keys::kHome, 30}}))
      << "Home goes to the handler when the list is longer than the window";
  EXPECT_EQ(bells(), 0);
}

TEST_F(List, LongListMoves) {
  const Items items(30);
  struct Case {
    const char* name;
    int start;
    std::vector<int> keys;  // then Enter
    // The item returned is first + row - 1: after one PgDn from item 3, 11 + 3 - 1 = 13. A start
    // of 12 lies outside the filled rows 1 to 10, so the list is redrawn with 12 on row 1, and Up
    // then scrolls to 11.
    int first, row;
  } cases[] = {
      {"PgDn", 3, {keys::kPgDn}, 11, 3},
      {"PgDn stops at the last page",
       3,
       {keys::kPgDn, keys::kPgDn, keys::kPgDn, keys::kPgDn},
       21,
       3},
      {"PgUp", 3, {keys::kPgDn, keys::kPgDn, keys::kPgUp}, 11, 3},
      {"PgUp on the first page", 3, {keys::kPgUp}, 1, 3},
      {"Ctrl-End then Ctrl-Home", 3, {keys::kCtrlEnd, keys::kCtrlHome}, 1, 1},
      {"Down on the last row scrolls", 10, {keys::kDown}, 2, 10},
      {"Down twice on the last row", 10, {keys::kDown, keys::kDown}, 3, 10},
      {"Up inside the page", 3, {keys::kUp}, 1, 2},
      {"Up on item 1 does not wrap", 1, {keys::kUp}, 1, 1},
      {"Up on the first row scrolls", 12, {keys::kUp}, 11, 1},
      {"End goes to the handler", 3, {keys::kEnd}, 1, 3},
  };
  for (const Case& c : cases) {
    // Drops the calls and results of the previous case.
    log = {};
    log.results = {{keys::kEnd, 0}};
    open_long();
    ui::fill_list(items.get(), 1);
    for (int k : c.keys) pc.host.keys.push_back(k);
    pc.host.keys.push_back(keys::kEnter);
    EXPECT_EQ(ui::choose_from_list(c.start, 0, 15, logging_handler), c.first + c.row - 1)
        << c.name;
    EXPECT_EQ(long_picture(), page(c.first, c.row)) << c.name;
    EXPECT_EQ(ui::current_window.first_item, c.first) << c.name;
    ui::close_window();
  }
}

TEST_F(List, StartOutsideTheShownItemsRefillsFromIt) {
  const Items items(30);
  open_long();
  ui::fill_list(items.get(), 1);
  type({keys::kEnter});
  // Item 25 goes to row 1 rather than the start being held back to the last full page at 21, so
  // only six rows are redrawn.
  EXPECT_EQ(ui::choose_from_list(25, 0, 15, nullptr), 25);
  EXPECT_EQ(long_picture(),
            ">item 25\n"
            " item 26\n"
            " item 27\n"
            " item 28\n"
            " item 29\n"
            " item 30\n"
            " item 7\n"  // rows past the last item keep what they showed
            " item 8\n"
            " item 9\n"
            " item 10");
}

TEST_F(List, HandlerResults) {
  const Items items{"one", "two", "three", "four"};
  open_short();
  ui::fill_list(items.get(), 1);
  // 'q' has no entry, so it gets -1 and rings, once for each of its two presses. The 7 is no item
  // number in this list of four, which shows that the handler's value is returned unchanged.
  log.results = {{'z', 0}, {'x', 7}};
  type({'q', 'z', keys::kDown, 'q', 'x'});
  EXPECT_EQ(ui::choose_from_list(1, 0, 15, logging_handler), 7)
      << "any other value ends the list with it, whatever is highlighted";
  EXPECT_EQ(bells(), 2) << "-1 rings, 0 is silent";
  EXPECT_EQ(log.calls,
            (std::vector<std::pair<int, int>>{{'q', 1}, {'z', 1}, {'q', 2}, {'x', 2}}));
}

TEST_F(List, CursorStandsAtCursorColumnOrIsHidden) {
  const Items items{"one", "two", "three", "four"};
  open_short();
  ui::fill_list(items.get(), 1);
  snap_on_f1();
  type({keys::kDown, keys::kF1, keys::kEnter});
  // Window columns count from the border as 1, so column 3 is screen column 10 + 3 - 1 = 12.
  ui::current_window.cursor_column = 3;
  ui::choose_from_list(1, 0, 15, nullptr);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FALSE(shots[0].cursor_hidden);
  EXPECT_EQ(shots[0].cursor_column, 12) << "window column 3";
  EXPECT_EQ(shots[0].cursor_row, 7) << "row 2 of the list is window row 3";

  ui::current_window.cursor_column = 0;
  type({keys::kF1, keys::kEnter});
  ui::choose_from_list(1, 0, 15, nullptr);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[1].cursor_hidden);
}

TEST_F(List, LongItemRunsOverTheBorder) {
  const Items items{"short", "an item of twenty ch"};
  // The '#' background shows exactly how far the text reaches. Twenty characters from column 11
  // end at column 30, replacing the border at 25 and leaving column 31 alone.
  screen().fill(0, platform::Cell{'#', 7}, platform::screen().cell_count());
  open_short();
  ui::fill_list(items.get(), 1);
  EXPECT_EQ(text(10, 6, 31, 7),
            "|short         |######\n"
            "|an item of twenty ch#");
}

TEST_F(List, WindowWithoutColoursShowsOnlyHighlightedItems) {
  const Items items{"one", "two", "three"};
  ui::open_window(10, 5, 25, 9, 0, 0, 1);
  ui::fill_list(items.get(), 1);
  type({keys::kDown, keys::kEnter});
  EXPECT_EQ(ui::choose_from_list(1, 0, 15, nullptr), 2);
  // The item left behind is drawn in colours 0 and 0, that is not at all.
  EXPECT_EQ(list_picture(screen(), 10, 5, 25, 9), ">one\n>two\n ");
}

}  // namespace
