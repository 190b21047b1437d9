// The editor's view of the grid: scrolling by one row at the ends of the window and of the
// grid, the block highlight, the status line's exact text, the end-of-text marker.
#include "editor/display.h"

#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

using editor::line_down;
using editor::line_up;

// Line n's text is "line n".
std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

class DisplayTest : public EditorTest {};

TEST_F(DisplayTest, LineDownScrollsAtTheBottomRowUntilTheGridsLastLineIsShown) {
  open(30, numbered(30));
  editor::redraw_from(0);
  place(21, 1);
  ASSERT_TRUE(line_down());
  EXPECT_EQ(e().view_top, 78);
  EXPECT_EQ(e().view_row, 20);
  EXPECT_EQ(rows(1, 2), "line 2\nline 3");
  EXPECT_EQ(rows(21, 21), "line 22");

  place(30, 1);  // the window shows lines 10-30, the cursor on the bottom row
  ASSERT_EQ(e().view_top, 9 * 78);
  // The window already ends at the grid's last line, so the result is false and neither the view
  // nor the cursor's row moves.
  EXPECT_FALSE(line_down());
  EXPECT_EQ(e().view_top, 9 * 78);
  EXPECT_EQ(e().view_row, 20);
}

TEST_F(DisplayTest, LineUpScrollsAtTheTopRowAndStopsAtTheGridsTop) {
  open(30, numbered(30));
  place(5, 1, 5);
  editor::redraw_from(0);
  line_up();
  EXPECT_EQ(e().view_top, 3 * 78);
  EXPECT_EQ(e().view_row, 0);
  EXPECT_EQ(rows(1, 2), "line 4\nline 5");

  // On the grid's first line going up changes nothing, the column included: column 7 is
  // view_column 6, counted from 0.
  place(1, 7);
  line_up();
  EXPECT_EQ(e().view_top, 0);
  EXPECT_EQ(e().view_row, 0);
  EXPECT_EQ(e().view_column, 6);
}

TEST_F(DisplayTest, OnlyTheMarkedLinesAreHighlighted) {
  open(30, numbered(30));
  auto highlighted = [&] {
    std::string out;
    for (int r = 1; r <= 10; ++r) {
      const uint8_t a = platform::screen().at(2, r + 2).attr;
      // Columns 2 and 79 are the two ends of a 78-cell row, so a highlight that stops short shows
      // up here.
      EXPECT_EQ(platform::screen().at(79, r + 2).attr, a) << "the whole row, row " << r;
      // An attribute that is neither of the two gives '?', which matches no expected string.
      out += a == 0x70 ? 'M' : a == 0x07 ? '.' : '?';
    }
    return out;
  };
  e().mark_first = 5;
  e().mark_last = 7;
  editor::redraw_from(0);
  EXPECT_EQ(highlighted(), "....MMM...");
  // The highlight must not remain the console's current attribute, or later output could take it
  // on.
  EXPECT_EQ(platform::console().attribute(), 0x07) << "left light grey on black";

  // An end without a first line is no block, so the redraw also has to remove the earlier
  // highlight from rows 5 to 7.
  e().mark_first = 0;
  e().mark_last = 9;
  editor::redraw_from(0);
  EXPECT_EQ(highlighted(), "..........");
}

struct StatusCase {
  const char* name;
  int line, column, insert, automatic;
  const char* text;
};

class StatusLineTest : public EditorTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, ShowsPositionAndModesInEightyCells) {
  const StatusCase& c = GetParam();
  open(800);
  e().cursor_offset = (c.line - 1) * 78 + c.column - 1;
  e().insert_on = c.insert;
  e().auto_reformat = c.automatic;
  // Cleared first, so that the "editor" key found at the end can only have been set by the
  // drawing.
  ui::set_help_key(nullptr);
  editor::draw_status_line();
  // Checks the table itself: the expected texts are split literals, where a miscounted blank is
  // easily overlooked.
  ASSERT_EQ(std::string(c.text).size(), 80u);
  EXPECT_EQ(status(), c.text);
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(platform::screen().at(col, 25).attr, 0x1F);
  EXPECT_STREQ(ui::current_help_key, "editor");
}

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineTest,
    ::testing::Values(
        StatusCase{"OverwriteWithAutoReformat", 12, 1, 0, 1,
                   "Line: 12   Column: 1   Overwrite   Auto Paragraph Reform   F1:Help    "
                   "F10:Menu  "},
        StatusCase{"InsertWithoutAutoReformat", 12, 1, 1, 0,
                   "Line: 12   Column: 1   Insert                              F1:Help    "
                   "F10:Menu  "},
        StatusCase{"LastPositionOfTheLargestGrid", 800, 78, 1, 0,
                   "Line:800   Column:78   Insert                              F1:Help    "
                   "F10:Menu  "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, TextEndIsOnePastTheLastNonBlank) {
  open(30);
  editor::recompute_text_end();
  EXPECT_EQ(e().text_end, 0);
  grid[5 * 78 + 9] = 'x';
  editor::recompute_text_end();
  EXPECT_EQ(e().text_end, 5 * 78 + 10);
  grid[30 * 78 - 1] = 'y';
  editor::recompute_text_end();
  EXPECT_EQ(e().text_end, 30 * 78);
}

}  // namespace
}  // namespace editor_test
