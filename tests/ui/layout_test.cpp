// The screen laid out again at a new size: windows at their new places by their anchors, the
// cells under each given back right when it closes, bars stretched, the console as the code
// running expects it, and a window's own repaint given what its interior showed.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/screen_picture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/list.h"
#include "ui/window.h"

namespace ui_test {
namespace {

using platform::Cell;

class LayoutTest : public UiTest {
 protected:
  LayoutTest() { ui::follow_screen_size(); }
  void resize(int columns, int rows) {
    pc.host.resize_terminal(columns, rows);
    pc.machine.wait_ticks(0);
  }
  // A screen like the programs': a bar on row 1 and on the last row, blank between.
  void bars() {
    platform::TextScreen& s = screen();
    s.fill(0, Cell{' ', 0x07}, s.cell_count());
    s.fill(0, Cell{' ', 0x1F}, s.columns());
    s.write(0, text_cells(" Bar", 0x1F).data(), 4);
    s.fill(s.offset(1, s.rows()), Cell{' ', 0x1F}, s.columns());
    s.write(s.offset(1, s.rows()), text_cells(" Status", 0x1F).data(), 7);
  }
  static std::vector<Cell> text_cells(const std::string& text, uint8_t attr) {
    std::vector<Cell> out;
    for (unsigned char c : text) out.push_back({c, attr});
    return out;
  }
  std::string row(int r) { return platform::fake::row_text(screen(), r); }
  struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
  };
  static Rect rect(const ui::Window& w) { return {w.left, w.top, w.right, w.bottom}; }
};

TEST_F(LayoutTest, WindowsTakeTheirPlacesByTheirAnchors) {
  bars();
  ui::open_window(1, 2, 80, 24, 7, 0, 1);  // the terminal window: wide and tall
  ui::open_window(25, 7, 55, 11, 15, 1, 1);  // a list at its fixed place
  ui::open_window(30, 11, 50, 14, 14, 4, 1);  // an error box, centred
  ui::centre_window();
  ui::open_window(1, 23, 80, 25, 15, 0, 1);  // a prompt on the last rows
  ui::open_window(1, 5, 80, 10, 0, 3, 1);  // help as wide as the PC's screen, centred
  ui::centre_window(true);
  resize(120, 40);
  const ui::WindowState& s = ui::window_state;
  ASSERT_EQ(s.open_count, 5);
  EXPECT_EQ(rect(s.stack[4]), (Rect{21, 12, 100, 17})) << "centred, not stretched";
  EXPECT_EQ(rect(s.stack[0]), (Rect{1, 2, 120, 39}));
  EXPECT_EQ(rect(s.stack[1]), (Rect{25, 7, 55, 11}));
  EXPECT_EQ(rect(s.stack[2]), (Rect{50, 11, 70, 14}));
  EXPECT_EQ(rect(s.stack[3]), (Rect{1, 38, 120, 40}));
  EXPECT_EQ(rect(ui::current_window), rect(s.stack[4]));
  EXPECT_EQ(s.stack[0].inner_height, 36);
  EXPECT_EQ(s.stack[0].width, 120);

  // Back to the PC's screen: where they opened.
  resize(80, 25);
  EXPECT_EQ(rect(s.stack[0]), (Rect{1, 2, 80, 24}));
  EXPECT_EQ(rect(s.stack[2]), (Rect{30, 11, 50, 14}));
  EXPECT_EQ(rect(s.stack[3]), (Rect{1, 23, 80, 25}));
}

TEST_F(LayoutTest, ClosingAfterAResizeGivesBackTheLayerBelowAtTheNewSize) {
  bars();
  const std::vector<Cell> fresh_base = [&] {
    resize(100, 30);
    bars();
    std::vector<Cell> cells(screen().cells(), screen().cells() + screen().cell_count());
    resize(80, 25);
    bars();
    return cells;
  }();
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  ui::put_text_at(2, 2, "kept text");
  ui::open_window(25, 7, 55, 11, 15, 1, 1);
  ui::put_window_title(" Title ");
  resize(100, 30);
  EXPECT_EQ(row(7).substr(24, 31), "+" + std::string(10, '-') + " Title " + std::string(12, '-') + "+")
      << "a box at its fixed place, with its title";
  ui::close_window();
  EXPECT_EQ(row(7), "|" + std::string(98, ' ') + "|") << "the wide window under it";
  EXPECT_EQ(row(3).substr(0, 12), "|kept text  ");
  EXPECT_EQ(row(2), "+" + std::string(98, '-') + "+");
  EXPECT_EQ(row(29), "+" + std::string(98, '-') + "+");
  ui::close_window();
  EXPECT_EQ(std::vector<Cell>(screen().cells(), screen().cells() + screen().cell_count()),
            fresh_base)
      << "the bars stretched with their colour, the rows between blank";
  EXPECT_EQ(screen().outside_calls(), 0u);
}

TEST_F(LayoutTest, TheConsoleStaysAsTheRunningCodeLeftIt) {
  bars();
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  ui::open_window(30, 11, 50, 14, 14, 4, 1);
  ui::centre_window();
  platform::Console& con = console();
  con.go_to(3, 2);  // in the box: screen column 32, row 12
  con.set_attribute(0x4E);
  ui::set_cursor_shape(1, 6);
  resize(120, 40);
  EXPECT_EQ(con.cursor_column(), 52);
  EXPECT_EQ(con.cursor_row(), 12);
  EXPECT_EQ(con.attribute(), 0x4E);
  EXPECT_EQ(con.cursor_start_line(), 1);
  EXPECT_EQ(con.region(), (platform::Region{50, 11, 70, 14}));

  ui::hide_cursor();
  resize(200, 60);
  EXPECT_TRUE(con.cursor_hidden()) << "a hidden cursor is not shown by a taller screen";
  con.set_region(1, 1, 200, 60);
  resize(80, 24);
  EXPECT_EQ(con.region(), (platform::Region{1, 1, 80, 24})) << "the whole screen stays so";
}

// A repaint sees the interior as it was, and draws the new one; its cursor stands.
ui::Interior g_before;
std::string g_before_text;
void repaint_test(const ui::Interior& before) {
  g_before = before;
  g_before_text.clear();
  for (int c = 0; c < 4; ++c) g_before_text += char(before.cells[c].ch);
  ui::put_text_at(2, 2, "repainted");
  platform::console().go_to(5, 3);
}

TEST_F(LayoutTest, ARepaintIsGivenTheOldInteriorAndPlacesTheCursor) {
  bars();
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  ui::set_window_repaint(repaint_test);
  ui::put_text_at(2, 2, "old!");
  resize(90, 30);
  EXPECT_EQ(g_before.columns, 78);
  EXPECT_EQ(g_before.rows, 21);
  EXPECT_EQ(g_before_text, "old!");
  EXPECT_EQ(row(3).substr(0, 10), "|repainted");
  EXPECT_EQ(console().cursor_column(), 5);
  EXPECT_EQ(console().cursor_row(), 4);
}

TEST_F(LayoutTest, AListShowsMoreItemsAndKeepsItsHighlight) {
  static const char* const kItems[] = {"one", "two", "three", "four", "five", "six", nullptr};
  bars();
  ui::open_window(1, 2, 80, 6, 7, 0, 1);  // three rows: not tall, keeps its size
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  ui::set_window_repaint(ui::repaint_list);
  ui::fill_list(kItems, 1);
  ui::Window& w = ui::current_window;
  w.highlight_foreground = 0;
  w.highlight_background = 7;
  w.first_item = 4;  // as if scrolled: four to six shown, five highlighted
  w.current_row = 2;
  resize(80, 24);
  EXPECT_EQ(w.first_item, 1) << "room for all: the list starts at its top";
  EXPECT_EQ(w.first_item + w.current_row - 1, 5);
  EXPECT_EQ(row(3).substr(0, 4), "|one");
  EXPECT_EQ(row(7).substr(0, 5), "|five");
  EXPECT_EQ(screen().at(2, 7).attr, 0x70) << "highlighted";
}

}  // namespace
}  // namespace ui_test
