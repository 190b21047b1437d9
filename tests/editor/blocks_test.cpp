// Line blocks: marking, the highlight, and delete, move and copy with their messages, the
// marks afterwards, and the room at the grid's end.
#include "editor/blocks.h"

#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

using K = Keys;

// Line n holds "n".
std::vector<std::string> counted(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}
std::vector<std::string> with_last(int lines, const std::string& last) {
  std::vector<std::string> out = counted(12);
  out.resize(size_t(lines));
  out.back() = last;
  return out;
}

struct BlockCase {
  const char* name = "";
  int lines = 30;
  std::vector<std::string> text = counted(12);
  // Line numbers counted from 1, both ends included. A zero mark_first means no block, whatever
  // mark_last holds.
  int mark_first = 3, mark_last = 5;
  int line = 1;  // the cursor's
  int key = 0;
  std::vector<std::string> expect = {};  // lines from `from` on
  std::vector<std::string> errors = {};
  // Lets a case in a 200-line grid list only the lines near its end.
  int from = 1;
  int marks_after = 0;  // the marks after: 0 cleared, 1 as they were
};

class BlockTest : public EditorTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, KeyMovesTheMarkedLines) {
  const BlockCase& c = GetParam();
  open(c.lines, c.text);
  // Set directly rather than with F5 and F6, so that a case can start from any pair, such as 0 and
  // 4.
  e().mark_first = c.mark_first;
  e().mark_last = c.mark_last;
  place(c.line, 3);
  run(K{c.key});
  // The length of `expect` decides how many lines are compared; lines beyond it go unchecked.
  EXPECT_EQ(lines(c.from, c.from + int(c.expect.size()) - 1), c.expect);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(e().mark_first, c.marks_after ? c.mark_first : 0);
  EXPECT_EQ(e().mark_last, c.marks_after ? c.mark_last : 0);
  EXPECT_EQ(cursor(), std::make_pair(c.line, 3)) << "the cursor keeps its window place";
  // Holds for the refused keys as well: the table has no case that expects 0 here.
  EXPECT_EQ(e().changed, 1);
  // The screen must agree with the grid after the key. view_top is a cell offset in rows of 78, so
  // view_top / 78 is the number of lines scrolled off above the window.
  for (int r = 1; r <= e().window_rows; ++r)
    EXPECT_EQ(rows(r, r), line(e().view_top / 78 + r)) << "window row " << r;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BlockCase's namespace;
// without it a failure would show the case as raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTest,
    ::testing::Values(
        BlockCase{.name = "MoveBelowTheBlock", .line = 10, .key = keys::kF3,
                  .expect = {"1", "2", "6", "7", "8", "9", "3", "4", "5", "10", "11"}},
        BlockCase{.name = "MoveAboveTheBlock", .mark_first = 6, .mark_last = 8, .line = 2,
                  .key = keys::kF3,
                  .expect = {"1", "6", "7", "8", "2", "3", "4", "5", "9", "10"}},
        BlockCase{.name = "MoveRightAfterTheBlockLeavesTheTextAsItWas", .line = 6,
                  .key = keys::kF3, .expect = counted(12)},
        BlockCase{.name = "CopyAtTheTop", .line = 1, .key = keys::kF4,
                  .expect = {"3", "4", "5", "1", "2", "3", "4", "5", "6", "7"}},
        BlockCase{.name = "CopyIntoItselfIsRefused", .line = 4, .key = keys::kF4,
                  .expect = counted(12), .errors = {"Don't move/copy a block into itself"},
                  .marks_after = 1},
        BlockCase{.name = "MoveIntoItselfIsRefused", .line = 5, .key = keys::kF3,
                  .expect = counted(12), .errors = {"Don't move/copy a block into itself"},
                  .marks_after = 1},
        BlockCase{.name = "MoveWithoutABlock", .mark_first = 0, .mark_last = 4, .line = 9,
                  .key = keys::kF3, .expect = counted(12), .errors = {"No block marked ..."},
                  .marks_after = 1},
        BlockCase{.name = "DeleteWithoutABlock", .mark_first = 0, .mark_last = 0, .line = 9,
                  .key = keys::kF8, .expect = counted(12), .errors = {"No block marked ..."}},
        BlockCase{.name = "DeleteClosesUp", .line = 9, .key = keys::kF8,
                  .expect = {"1", "2", "6", "7", "8", "9", "10", "11", "12", ""}},
        BlockCase{.name = "CopyThatDoesNotFitBelowTheCursor", .lines = 200, .line = 199,
                  .key = keys::kF4, .expect = counted(12), .errors = {"Not enough room..."}},
        BlockCase{.name = "CopyThatJustFitsDropsTheGridsLastLines", .lines = 200,
                  .line = 198, .key = keys::kF4, .expect = {"", "3", "4", "5"}, .from = 197},
        BlockCase{.name = "CopyThatWouldPushTextOffTheGridIsRefused", .lines = 200,
                  .text = with_last(200, "last"), .line = 100, .key = keys::kF4,
                  .expect = {"", "last"}, .errors = {"Not enough room..."}, .from = 199}),
    [](const auto& info) { return std::string(info.param.name); });

class MarkTest : public EditorTest {
 protected:
  // M for a highlighted window row, . for one that is not.
  std::string highlight(int rows) {
    // Window row r is screen row r + 2, and column 2 stands for the whole row.
    std::string out;
    for (int r = 1; r <= rows; ++r)
      out += platform::screen().at(2, r + 2).attr == 0x70 ? 'M' : '.';
    return out;
  }
};

TEST_F(MarkTest, F5AloneMarksOneLineAndF6ExtendsIt) {
  open(30, counted(12));
  run(K{keys::kDown, keys::kF5});
  EXPECT_EQ(highlight(6), ".M....");
  run(K{keys::kDown, keys::kDown, keys::kF6});
  EXPECT_EQ(e().mark_first, 2);
  EXPECT_EQ(e().mark_last, 4);
  EXPECT_EQ(highlight(6), ".MMM..");
  run(K{keys::kF9});
  EXPECT_EQ(highlight(6), "......");
  // One sum checks both marks, as neither is negative.
  EXPECT_EQ(e().mark_first + e().mark_last, 0);
  EXPECT_EQ(e().changed, 0) << "marking changes no text";
}

TEST_F(MarkTest, F6FirstThenF5BelowMarksTheF5Line) {
  open(30, counted(12));
  place(4, 1);
  run(K{keys::kF6});
  EXPECT_EQ(e().mark_first, 0);
  EXPECT_EQ(e().mark_last, 4);
  EXPECT_EQ(highlight(6), "......") << "no first line: nothing marked yet";
  run(K{keys::kDown, keys::kDown, keys::kDown, keys::kDown, keys::kF5});
  EXPECT_EQ(e().mark_first, 8);
  EXPECT_EQ(e().mark_last, 8);
}

// The old first line, 6, does not become the end: both marks land on 3, not on 3 to 6.
TEST_F(MarkTest, F6AboveTheFirstLineMakesTheBlockThatLine) {
  open(30, counted(12));
  e().mark_first = 6;
  e().mark_last = 9;
  place(3, 1);
  run(K{keys::kF6});
  EXPECT_EQ(e().mark_first, 3);
  EXPECT_EQ(e().mark_last, 3);
}

TEST_F(MarkTest, MarksStayOnTheirLineNumbersWhenLinesGoAboveThem) {
  open(30, counted(12));
  e().mark_first = 10;
  e().mark_last = 12;
  place(2, 1);
  run(K{keys::alt_letter('d')});
  EXPECT_EQ(e().mark_first, 10);
  EXPECT_EQ(e().mark_last, 12);
  EXPECT_EQ(highlight(13), ".........MMM.");
  EXPECT_EQ(rows(10, 12), "11\n12\n");
  run(K{keys::kEnter});
  EXPECT_EQ(highlight(13), ".........MMM.");
  EXPECT_EQ(rows(10, 12), "10\n11\n12");
}

}  // namespace
}  // namespace editor_test
