// Word wrap while typing, the paragraph and block reformat of F2 and the automatic reformat
// after deletions and splits: the cases of the rules, and the cases they leave open (a word
// of the whole line, lines that use column 78, the grid's end), which must never lose text.
#include "editor/reformat.h"

#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

using K = Keys;

// The count must not be negative: the cast would turn -1 into a huge length and the constructor
// would throw.
std::string rep(int n, char c) { return std::string(size_t(n), c); }
// Gives the text exactly as many entries as the grid has lines: a shorter list gets empty strings,
// a longer one loses its tail. The parameter is a copy, so the caller's list stays as it was.
std::vector<std::string> grid_of(int lines, std::vector<std::string> text) {
  text.resize(size_t(lines));
  return text;
}
std::vector<std::string> with_last(int lines, std::vector<std::string> text,
                                   const std::string& last) {
  text = grid_of(lines, text);
  text.back() = last;
  return text;
}

// One row of the tables below: the grid, cursor, modes and marks before the keys, and what must
// hold after them. The defaults let a case name just what matters to it. The cases use designated
// initializers, which must follow the order of declaration, so moving a field breaks them.
struct WrapCase {
  const char* name = "";
  int lines = 30;
  std::vector<std::string> text = {};
  // Both count from 1; column 78 is the last of a line.
  int line = 1, column = 1;
  int insert = 1;
  // Off by default, so that a wrap is seen without the automatic reformat joining lines after it.
  int automatic = 0;
  // Line numbers from 1, both ends included; 0 stands for no mark.
  int mark_first = 0, mark_last = 0;
  Keys keys = {};
  // Its length sets how many lines are compared, so a trailing "" is a check too: it proves that
  // the line there ended up blank.
  std::vector<std::string> expect = {};  // lines from `from` on
  int expect_line = 1, expect_column = 1;
  // Left empty, it demands that the keys raise no error.
  std::vector<std::string> errors = {};
  int from = 1;
  // With 0 both marks must be gone afterwards, which is how the marked F2 cases check that the
  // reformat clears its block.
  int marks_after = 0;  // 1: the marks as they were
};

// Adds the parameter through the interface class because EditorTest is already a test fixture;
// TestWithParam would bring in a second Test base.
class WrapTest : public EditorTest, public ::testing::WithParamInterface<WrapCase> {};

// Plays one case, then compares the window with the grid row by row, so a reformat that moves text
// without redrawing it, or leaves the block's colour behind, fails even when the text is right.
TEST_P(WrapTest, TextKeepsInsideTheLines) {
  const WrapCase& c = GetParam();
  open(c.lines, c.text);
  place(c.line, c.column);
  e().mark_first = c.mark_first;
  e().mark_last = c.mark_last;
  e().insert_on = c.insert;
  e().auto_reformat = c.automatic;
  run(c.keys);
  EXPECT_EQ(lines(c.from, c.from + int(c.expect.size()) - 1), c.expect);
  EXPECT_EQ(cursor(), std::make_pair(c.expect_line, c.expect_column));
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(e().mark_first, c.marks_after ? c.mark_first : 0);
  EXPECT_EQ(e().mark_last, c.marks_after ? c.mark_last : 0);
  for (int r = 1; r <= e().window_rows; ++r) {
    const int l = e().view_top / 78 + r;
    EXPECT_EQ(rows(r, r), line(l)) << "window row " << r;
    // Without the test for 0, a last mark standing alone would count the lines from the top down
    // to it as marked.
    const bool in_block = e().mark_first != 0 && e().mark_first <= l && l <= e().mark_last;
    // Window row 1 is screen row 3 and text column 1 is screen column 2. The colour is sampled in
    // that one column.
    EXPECT_EQ(platform::screen().at(2, r + 2).attr == 0x70, in_block)
        << "window row " << r << " drawn as " << (in_block ? "" : "not ") << "in the block";
  }
}

// Followed by " bcdefg" it makes 77 columns, so a single inserted character reaches column 78 and
// forces the wrap.
const std::string k70a = rep(70, 'a');
// Fills the line without a blank, so there is no place to break it.
const std::string k78a = rep(78, 'a');
// Sixteen words of nine letters, four a line.
const std::string kNine = "abcdefghi";
// 39 columns: four words and three blanks.
const std::string kFourNines = kNine + " " + kNine + " " + kNine + " " + kNine;
// 69 columns. An eighth word would end in column 79, past the limit of 77, while " abcdefg" ends
// exactly there.
const std::string kSevenNines = kFourNines + " " + kNine + " " + kNine + " " + kNine;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrapCase. Failures then show the case's name instead of its bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
// F2 pressed once. In the column 78 cases, 37 + 1 + 38 letters and blanks take 76 columns and "c"
// lands in 78, so it needs a line of its own; with text on the grid's last line that is refused
// and nothing changes. The names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, WrapTest,
    ::testing::Values(
        WrapCase{.name = "F2OnABlankLineChangesNothing", .text = {"", "one two"},
                 .keys = K{keys::kF2}, .expect = {"", "one two"}},
        WrapCase{.name = "F2JoinsTheParagraphWithSingleBlanksAndClosesUp",
                 .text = {"one  two", "three four", "", "next"}, .keys = K{keys::kF2},
                 .expect = {"one two three four", "", "next", ""}},
        WrapCase{.name = "ALineIndentedByFourEndsTheParagraph",
                 .text = {"one   two  three", "    four"}, .keys = K{keys::kF2},
                 .expect = {"one two three", "    four"}},
        WrapCase{.name = "ALineIndentedByThreeContinuesIt", .text = {"one", "   two"},
                 .keys = K{keys::kF2}, .expect = {"one two", ""}},
        WrapCase{.name = "TheFirstLinesIndentStays", .text = {"  one", "two"},
                 .keys = K{keys::kF2}, .expect = {"  one two", ""}},
        WrapCase{.name = "WordsFillLinesUpToColumn77",
                 .text = {kFourNines, kFourNines, kFourNines, kFourNines, "", "x"},
                 .keys = K{keys::kF2},
                 .expect = {kSevenNines, kSevenNines, kNine + " " + kNine, "", "x", ""}},
        WrapCase{.name = "AWordEndingInColumn77StaysOnItsLine",
                 .text = {kSevenNines, "abcdefg hi"}, .keys = K{keys::kF2},
                 .expect = {kSevenNines + " abcdefg", "hi", ""}},
        WrapCase{.name = "AMarkedBlockIsOneParagraphWhereverTheCursorIs",
                 .text = {"x", "y", "aa bb", "cc", "", "    dd", "z"}, .mark_first = 3,
                 .mark_last = 6, .keys = K{keys::kF2},
                 .expect = {"x", "y", "aa bb cc dd", "z", ""}},
        WrapCase{.name = "AWordOfTheWholeLineKeepsALineOfItsOwn",
                 .text = {"ab", k78a, "cd", ""}, .keys = K{keys::kF2},
                 .expect = {"ab", k78a, "cd", ""}},
        WrapCase{.name = "ALineUsingColumn78GetsTheLineItNeedsBelowIt",
                 .text = {rep(37, 'a') + " " + rep(38, 'b') + " c", "", "after"},
                 .keys = K{keys::kF2},
                 .expect = {rep(37, 'a') + " " + rep(38, 'b'), "c", "", "after"}},
        WrapCase{.name = "AReformatThatWouldPushTextOffTheGridIsRefused", .lines = 21,
                 .text = with_last(21, {rep(37, 'a') + " " + rep(38, 'b') + " c", "", "after"},
                                   "last"),
                 .keys = K{keys::kF2},
                 .expect = {rep(37, 'a') + " " + rep(38, 'b') + " c", "", "after"},
                 .errors = {"End of buffer..."}},
        WrapCase{.name = "ABlockReachingTheGridsEnd", .lines = 21,
                 .text = grid_of(21, {"x"}), .line = 1, .mark_first = 19, .mark_last = 21,
                 .keys = K{keys::kF2}, .expect = {"", "", ""}, .from = 19}),
    [](const auto& info) { return std::string(info.param.name); });

// One typed character with automatic reformat off. In the first case X goes in at column 74,
// between "bc" and "defg"; the word moves to the next line's front, and the cursor, still behind
// the X, lands in column 4. For the room needed, "bcXdefg" is 7 wide and the rule asks for 9
// blanks: 70 letters leave 8 and a new line opens, 69 leave 9 and the joined line ends in column
// 77.
INSTANTIATE_TEST_SUITE_P(
    Wrap, WrapTest,
    ::testing::Values(
        WrapCase{.name = "InsertInTheLastWordCarriesItToTheNextLinesFront",
                 .text = {k70a + " bcdefg", "next"}, .column = 74, .keys = K{"X"},
                 .expect = {k70a, "bcXdefg next"}, .expect_line = 2, .expect_column = 4},
        WrapCase{.name = "NoRoomOnTheNextLineOpensANewLine",
                 .text = {k70a + " bcdefg", rep(72, 'n')}, .column = 74, .keys = K{"X"},
                 .expect = {k70a, "bcXdefg", rep(72, 'n')}, .expect_line = 2,
                 .expect_column = 4},
        // The word and its blank need w + 1 columns; the rule asks for one more.
        WrapCase{.name = "ANextLineWithOneBlankTooFewOpensANewLine",
                 .text = {k70a + " bcdefg", rep(70, 'n')}, .column = 74, .keys = K{"X"},
                 .expect = {k70a, "bcXdefg", rep(70, 'n')}, .expect_line = 2,
                 .expect_column = 4},
        WrapCase{.name = "ANextLineWithJustEnoughBlanksTakesTheWord",
                 .text = {k70a + " bcdefg", rep(69, 'n')}, .column = 74, .keys = K{"X"},
                 .expect = {k70a, "bcXdefg " + rep(69, 'n')}, .expect_line = 2,
                 .expect_column = 4},
        WrapCase{.name = "AnIndentedNextLineGetsANewLineInFront",
                 .text = {k70a + " bcdefg", "    next"}, .column = 74, .keys = K{"X"},
                 .expect = {k70a, "bcXdefg", "    next"}, .expect_line = 2,
                 .expect_column = 4},
        WrapCase{.name = "InsertBeforeTheLastWordLeavesTheCursorOnItsLine",
                 .text = {k70a + " bcdefg", "next"}, .column = 11, .keys = K{"X"},
                 .expect = {rep(10, 'a') + "X" + rep(60, 'a'), "bcdefg next"},
                 .expect_column = 12},
        WrapCase{.name = "OverwriteInAWordOfTheWholeLineMovesItBelow", .text = {k78a, "next"},
                 .column = 6, .insert = 0, .keys = K{"b"},
                 .expect = {"", rep(5, 'a') + "b" + rep(72, 'a'), "next"}, .expect_line = 2,
                 .expect_column = 7},
        WrapCase{.name = "InsertIntoAFullLineKeepsItsLastCharacter",
                 .text = {k70a + " bcdefgh", "next"}, .keys = K{"X"},
                 .expect = {"X" + k70a, "bcdefgh next"}, .expect_column = 2},
        WrapCase{.name = "InsertIntoAWordOfTheWholeLineKeepsItsLastCharacter",
                 .text = {k78a, "next"}, .column = 78, .keys = K{"X"},
                 .expect = {rep(77, 'a'), "Xa next"}, .expect_line = 2, .expect_column = 2},
        WrapCase{.name = "AWrapWithNoRoomOnTheLastLinesIsRefused", .lines = 21,
                 .text = grid_of(21, {"", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                      "", "", "", "", "", rep(72, 'a') + " bcde", "    z"}),
                 .line = 20, .column = 78, .insert = 0, .keys = K{"f"},
                 .expect = {rep(72, 'a') + " bcde", "    z"}, .expect_line = 20,
                 .expect_column = 78, .errors = {"End of buffer..."}, .from = 20}),
    [](const auto& info) { return std::string(info.param.name); });

// Deletions and splits, with automatic reformat on except in the case that shows its absence.
// Ctrl-D removes "two " and the lines up to the blank one move up. Where the next word does not
// fit, 72 columns, a blank and ten letters would make 83. Enter reformats from the new line down,
// so "one" is not joined again.
INSTANTIATE_TEST_SUITE_P(
    Automatic, WrapTest,
    ::testing::Values(
        WrapCase{.name = "CtrlDPullsUpTheNextLinesWords",
                 .text = {"one two three", "four five", "six", "", "seven"}, .column = 5,
                 .automatic = 1, .keys = K{keys::kCtrlD},
                 .expect = {"one three four five six", "", "seven", "", ""},
                 .expect_column = 5},
        WrapCase{.name = "BackspaceInColumn1JoinsTheLines", .text = {"hello", "world"},
                 .line = 2, .automatic = 1, .keys = K{keys::kBackspace},
                 .expect = {"hello world", ""}, .expect_column = 6},
        WrapCase{.name = "WithoutItBackspaceInColumn1JoinsNothing",
                 .text = {"hello", "world"}, .line = 2, .keys = K{keys::kBackspace},
                 .expect = {"hello", "world"}, .expect_column = 6},
        WrapCase{.name = "ABlockMarkedElsewhereKeepsItsMarks",
                 .text = {"one two", "three", "", "x", "y"}, .column = 4, .automatic = 1,
                 .mark_first = 4, .mark_last = 5, .keys = K{keys::kDel},
                 .expect = {"onetwo three", "", "x", "y"}, .expect_column = 4,
                 .marks_after = 1},
        WrapCase{.name = "ANextWordThatDoesNotFitStaysWhereItIs",
                 .text = {rep(70, 'a') + " bb", rep(10, 'c')}, .column = 71, .automatic = 1,
                 .keys = K{keys::kDel}, .expect = {rep(70, 'a') + "bb", rep(10, 'c')},
                 .expect_column = 71},
        WrapCase{.name = "EnterReformatsTheLinesItOpens",
                 .text = {"one two three", "four"}, .column = 5, .automatic = 1,
                 .keys = K{keys::kEnter}, .expect = {"one", "two three four", ""},
                 .expect_line = 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, TypingAtTheStartOfAFullParagraphWrapsOnlyItsLastWord) {
  // The next line has no room for the word: it gets a line of its own (automatic reformat,
  // off here, would join them).
  open(30, {kSevenNines, kSevenNines, ""});
  place(1, 1);
  run(K{"zzzzzzzzzz "});
  // These 59 columns and the eleven typed make 70, so one word leaving is enough; with the seventh
  // it would be 80.
  const std::string six = kFourNines + " " + kNine + " " + kNine;
  EXPECT_EQ(lines(1, 4),
            (std::vector<std::string>{"zzzzzzzzzz " + six, kNine, kSevenNines, ""}));
  EXPECT_EQ(cursor(), std::make_pair(1, 12));
}

}  // namespace
}  // namespace editor_test
