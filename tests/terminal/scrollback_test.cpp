// The scrollback's ring (order, numbering, the oldest going, widths kept as the window
// changes), the teletype's lines going into it as they scroll or are cleared, and the text a
// file of it holds.
#include "terminal/scrollback.h"

#include <string>
#include <vector>

#include "terminal/scrollback_view.h"
#include "tests/terminal/fixture.h"

namespace terminal::testing {
namespace {

using platform::Cell;

std::vector<Cell> cells_of(const std::string& text, uint8_t attr = 0x07) {
  std::vector<Cell> out;
  for (unsigned char c : text) out.push_back({c, attr});
  return out;
}

void push(Scrollback& s, const std::string& text) {
  const std::vector<Cell> c = cells_of(text);
  s.push(c.data(), int(c.size()));
}

std::string text_of(const Scrollback& s, uint64_t n) {
  const Scrollback::Line l = s.line(n);
  std::string out;
  for (int i = 0; i < l.width; ++i) out += char(l.cells[i].ch);
  return out;
}

// Every line kept, oldest first, '|' after each.
std::string all(const Scrollback& s) {
  std::string out;
  for (uint64_t n = s.first(); n < s.total(); ++n) out += text_of(s, n) + "|";
  return out;
}

TEST(Scrollback, KeepsTheLastLinesInOrderAndNumbersThemForTheRun) {
  // 600 lines through a ring of 300: more than one block of lines, and wrapped twice.
  Scrollback s(300);
  for (int i = 0; i < 600; ++i) push(s, "line " + std::to_string(i));
  EXPECT_EQ(s.count(), 300);
  EXPECT_EQ(s.total(), 600u);
  EXPECT_EQ(s.first(), 300u);
  EXPECT_FALSE(s.holds(299));
  EXPECT_EQ(s.line(299).cells, nullptr);
  EXPECT_EQ(text_of(s, 300), "line 300");
  EXPECT_EQ(text_of(s, 599), "line 599");
  for (uint64_t n = s.first(); n < s.total(); ++n)
    ASSERT_EQ(text_of(s, n), "line " + std::to_string(n));
}

TEST(Scrollback, ALineKeepsItsWidthAndColoursAsTheWindowChanges) {
  Scrollback s(4);
  push(s, "abc");
  const std::vector<Cell> wide = cells_of("0123456789", 0x1E);
  s.push(wide.data(), 10);  // wider than any before: what is kept is copied to the new width
  push(s, "xy");
  EXPECT_EQ(all(s), "abc|0123456789|xy|");
  EXPECT_EQ(s.line(1).cells[9].attr, 0x1E);
  EXPECT_EQ(s.bound_bytes(), 4 * (10 * sizeof(Cell) + sizeof(uint16_t)));
  for (int i = 0; i < 3; ++i) push(s, "n" + std::to_string(i));  // the ring turns on
  EXPECT_EQ(all(s), "xy|n0|n1|n2|");
}

TEST(Scrollback, OffTakesNothingAndANewCapacityStartsEmpty) {
  Scrollback s(0);
  push(s, "gone");
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.total(), 0u);
  EXPECT_EQ(s.bound_bytes(), 0u);
  s.set_capacity(3);
  push(s, "ab");
  push(s, "cd");
  EXPECT_EQ(s.bound_bytes(), 3 * 2 * sizeof(Cell)) << "lines alike keep no widths";
  EXPECT_EQ(all(s), "ab|cd|");
  s.set_capacity(Scrollback::kMaxLines + 5);
  EXPECT_EQ(s.capacity(), Scrollback::kMaxLines);
  EXPECT_EQ(s.count(), 0);
}

class TeletypeScrollbackTest : public TerminalTest {
 protected:
  TeletypeScrollbackTest() {
    ui::clear_screen();
    open_terminal_window();
  }
  void put(const std::string& text) {
    for (unsigned char c : text) terminal_put_char(c);
  }
  // Line n as text, trailing blanks cut.
  std::string kept(uint64_t n) {
    std::string t = text_of(scrollback(), n);
    return t.erase(t.find_last_not_of(' ') + 1);
  }
};

TEST_F(TeletypeScrollbackTest, LinesThatScrollOffTheTopGoInWholeAndOnlyThey) {
  for (int i = 0; i < 21; ++i) put("row " + std::to_string(i) + "\r\n");
  // 21 line feeds from the top row: the last of them scrolls row 0 away.
  ASSERT_EQ(scrollback().count(), 1);
  EXPECT_EQ(scrollback().line(0).width, 78);
  EXPECT_EQ(kept(0), "row 0");
  put(std::string(78, 'w'));  // a wrap at the bottom scrolls too
  put("\r");                   // a carriage return never does
  EXPECT_EQ(scrollback().count(), 2);
  EXPECT_EQ(kept(1), "row 1");
}

TEST_F(TeletypeScrollbackTest, ClearKeepsTheWrittenLinesFirst) {
  put("one\r\n\r\nthree\r\npartial");
  terminal_clear();
  ASSERT_EQ(scrollback().count(), 4);  // down to the last written row, the blank one kept
  EXPECT_EQ(kept(0), "one");
  EXPECT_EQ(kept(1), "");
  EXPECT_EQ(kept(3), "partial");
  terminal_clear();  // a blank window adds nothing
  EXPECT_EQ(scrollback().count(), 4);
  EXPECT_EQ(row(3, 2, 79), std::string(78, ' '));
}

TEST_F(TeletypeScrollbackTest, AFileHoldsTheLinesInOrderAsUtf8WithoutTrailingBlanks) {
  put("caf\x82 \x01\r\n");  // code page 437's e acute and smiley
  for (int i = 0; i < 20; ++i) put("\r\n");
  put("last  ");
  std::vector<Cell> window;
  int columns = 0, rows = 0;
  copy_terminal_interior(window, columns, rows);
  EXPECT_EQ(columns, 78);
  EXPECT_EQ(rows, 21);
  std::string want = "caf\xC3\xA9 \xE2\x98\xBA\n";  // scrolled off
  for (int i = 0; i < 20; ++i) want += "\n";
  want += "last\n";  // the window down to its last written row
  EXPECT_EQ(scrollback_text(window, columns, rows), want);
}

}  // namespace
}  // namespace terminal::testing
