// The editing loop's keys on the grid: movement at the edges of the window and of the grid,
// typing in both modes up to column 77 and the end of the grid, Tab and Shift-Tab, splits and
// deletions. Each case: the grid's text, where the cursor starts, the keys, then the lines
// and the cursor afterwards and the error messages met.
#include "editor/edit_loop.h"

#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

using K = Keys;

constexpr int kAltD = keys::alt_letter('d');
// A control key arrives as its letter's place in the alphabet: B is 2 and T is 20.
constexpr int kCtrlB = 2, kCtrlT = 20;

// n must not be negative: the cast would turn -1 into a huge count and the string's constructor
// would throw.
std::string rep(int n, char c) { return std::string(size_t(n), c); }

// One scripted run of the loop. The cases name just the fields that differ from the defaults, and
// designated initialisers must keep the order of declaration, so moving a field here can stop
// cases below from compiling.
struct LoopCase {
  const char* name = "";
  int lines = 30;
  std::vector<std::string> text = {};
  int line = 1, column = 1, top = 0;  // the cursor's start; top: grid line on window row 1
  int insert = 1;
  Keys keys = {};
  std::vector<std::string> expect = {};  // lines from `from` on
  int expect_line = 1, expect_column = 1;
  // An empty list is a demand too: a box that comes up unexpectedly fails the case.
  std::vector<std::string> errors = {};
  // `from` and the size of `expect` together must stay inside the grid, since line() reads the
  // cells without a bounds check.
  int from = 1;
  int expect_top = 0;  // when non-zero: the grid line on window row 1 afterwards
};

// googletest builds a new object for each parameter, so a case starts with its own grid, key
// script and error list and leaves nothing behind for the next one.
class EditLoopTest : public EditorTest, public ::testing::WithParamInterface<LoopCase> {};

// The run ends when the script is used up: the fixture has no key left to give, Starved is thrown
// and run() returns 0. The checks therefore see the editor as it waits for its next key, with the
// screen already drawn.
TEST_P(EditLoopTest, KeysChangeTheGridAndMoveTheCursor) {
  const LoopCase& c = GetParam();
  open(c.lines, c.text);
  place(c.line, c.column, c.top);
  // open() has left `initialised` at 1. Were it 0, the loop's own set-up would switch insert mode
  // back on and the overwrite cases would run in the wrong mode.
  e().insert_on = c.insert;
  run(c.keys);
  // With an empty `expect` the range ends one line before it starts, so lines() returns nothing
  // and the comparison holds: such a case leaves the text unchecked.
  EXPECT_EQ(lines(c.from, c.from + int(c.expect.size()) - 1), c.expect);
  EXPECT_EQ(cursor(), std::make_pair(c.expect_line, c.expect_column));
  EXPECT_EQ(errors, c.errors);
  if (c.expect_top) {
    EXPECT_EQ(e().view_top / 78 + 1, c.expect_top);
  }
  // What the window shows is the grid.
  for (int r = 1; r <= e().window_rows; ++r)
    EXPECT_EQ(rows(r, r), line(e().view_top / 78 + r)) << "window row " << r;
}

const std::string k77a = rep(77, 'a');  // text to column 76, column 77 blank
const std::string k78a = rep(78, 'a');  // a word filling the line

// googletest finds this by argument-dependent lookup, so it must stay in LoopCase's namespace.
// Without it a failure would print the struct as raw bytes instead of the case's name.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Movement, EditLoopTest,
    ::testing::Values(
        LoopCase{.name = "BackspaceInColumn1OfTheTopRowDoesNothingWithTextAbove",
                 .text = {"one", "two", "three"}, .line = 3, .top = 3,
                 .keys = K{keys::kBackspace}, .expect = {"one", "two", "three"},
                 .expect_line = 3, .expect_top = 3},
        LoopCase{.name = "UpInTheTopRowScrolls", .text = {"one", "two", "three"}, .line = 3,
                 .top = 3, .keys = K{keys::kUp}, .expect = {"one", "two", "three"},
                 .expect_line = 2, .expect_top = 2},
        LoopCase{.name = "BackspaceInColumn1GoesJustAfterThePreviousLinesText",
                 .text = {"abc", "def"}, .line = 2, .keys = K{keys::kBackspace},
                 .expect = {"abc", "def"}, .expect_line = 1, .expect_column = 4},
        LoopCase{.name = "BackspaceInColumn1DeletesColumn78OfAFullLine", .text = {k78a, "def"},
                 .line = 2, .keys = K{keys::kBackspace}, .expect = {k77a, "def"},
                 .expect_line = 1, .expect_column = 78},
        LoopCase{.name = "LeftInColumn1LandsAfterTheTextAbove",
                 .text = {"one", "two words", "three"}, .line = 3, .keys = K{keys::kLeft},
                 .expect = {"one", "two words", "three"}, .expect_line = 2,
                 .expect_column = 10},
        LoopCase{.name = "LeftInColumn1BelowABlankLineLandsInColumn1",
                 .text = {"one", "", "three"}, .line = 3, .keys = K{keys::kLeft},
                 .expect = {"one", "", "three"}, .expect_line = 2, .expect_column = 1},
        LoopCase{.name = "PageDownNearTheEndStopsWhenTheLastLineShows", .line = 1,
                 .column = 5, .keys = K{keys::kPgDn, keys::kPgDn}, .expect = {},
                 .expect_line = 10, .expect_column = 5, .expect_top = 10},
        LoopCase{.name = "PageUpGoesBackAWindowToTheTopRow", .line = 30, .column = 2,
                 .keys = K{keys::kPgUp}, .expect = {}, .expect_line = 1, .expect_column = 2,
                 .expect_top = 1},
        LoopCase{.name = "CtrlEndOnABlankGridGoesOneLineDown", .column = 5,
                 .keys = K{keys::kCtrlEnd}, .expect = {}, .expect_line = 2},
        LoopCase{.name = "CtrlEndGoesToTheLineAfterTheText", .text = {"a", "", "c"},
                 .keys = K{keys::kCtrlEnd}, .expect = {"a", "", "c"}, .expect_line = 4},
        LoopCase{.name = "CtrlHomeGoesToTheTop", .line = 25, .column = 9,
                 .keys = K{keys::kCtrlHome}, .expect = {}, .expect_top = 1},
        LoopCase{.name = "CtrlTAndCtrlBGoToTheWindowsTopAndBottomRow", .line = 5, .column = 3,
                 .keys = K{kCtrlB}, .expect = {}, .expect_line = 21, .expect_column = 3},
        LoopCase{.name = "CtrlTGoesToTheTopRow", .line = 25, .column = 3, .keys = K{kCtrlT},
                 .expect = {}, .expect_line = 5, .expect_column = 3},
        LoopCase{.name = "EndGoesJustAfterTheText", .text = {"abc"}, .keys = K{keys::kEnd},
                 .expect = {"abc"}, .expect_column = 4},
        LoopCase{.name = "EndStaysOnColumn78OfAFullLine", .text = {k78a},
                 .keys = K{keys::kEnd}, .expect = {k78a}, .expect_column = 78},
        LoopCase{.name = "HomeGoesToColumn1", .text = {"abc"}, .column = 3,
                 .keys = K{keys::kHome}, .expect = {"abc"}},
        LoopCase{.name = "CtrlRightGoesToTheNextWord", .text = {"alpha beta  gamma", "delta"},
                 .keys = K{keys::kCtrlRight, keys::kCtrlRight}, .expect = {},
                 .expect_column = 13},
        LoopCase{.name = "CtrlRightFromTheLastWordGoesToTheNextLine",
                 .text = {"alpha", "  delta"}, .column = 2, .keys = K{keys::kCtrlRight},
                 .expect = {}, .expect_line = 2, .expect_column = 3},
        LoopCase{.name = "CtrlLeftGoesToThePreviousWordsStart",
                 .text = {"alpha beta  gamma"}, .column = 15, .keys = K{keys::kCtrlLeft},
                 .expect = {}, .expect_column = 13},
        LoopCase{.name = "CtrlLeftFromTheTopLeftCornerOfAScrolledWindow",
                 .text = {"one two", "three"}, .line = 2, .top = 2,
                 .keys = K{keys::kCtrlLeft}, .expect = {}, .expect_line = 1,
                 .expect_column = 5, .expect_top = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab stops lie four columns apart: 1, 5, 9 and so on up to 77. Tab in column 2 goes to 5, in
// column 76 to 77 with a single blank, and from 78 there is no stop left on the line, so it acts
// as Enter. Shift-Tab from column 8 goes to 5, but from column 3 it goes to column 77 of the line
// above and not to column 1 of its own.
INSTANTIATE_TEST_SUITE_P(
    Tabs, EditLoopTest,
    ::testing::Values(
        LoopCase{.name = "TabInColumn76InsertsOneBlank", .text = {rep(75, 'a') + "b"},
                 .column = 76, .keys = K{keys::kTab}, .expect = {rep(75, 'a') + " b"},
                 .expect_column = 77},
        LoopCase{.name = "TabInColumn78SplitsAsEnterDoes", .text = {"abcdef", "next"},
                 .column = 78, .keys = K{keys::kTab}, .expect = {"abcdef", "", "next"},
                 .expect_line = 2},
        LoopCase{.name = "TabInColumn1InsertsFourBlanks", .text = {"abc"},
                 .keys = K{keys::kTab}, .expect = {"    abc"}, .expect_column = 5},
        LoopCase{.name = "TabInOverwriteModeTypesNothing", .text = {"abcdefgh"}, .column = 2,
                 .insert = 0, .keys = K{keys::kTab}, .expect = {"abcdefgh"},
                 .expect_column = 5},
        LoopCase{.name = "ShiftTabInColumn3GoesToColumn77OfTheLineAbove", .line = 2,
                 .column = 3, .keys = K{keys::kShiftTab}, .expect = {}, .expect_line = 1,
                 .expect_column = 77},
        LoopCase{.name = "ShiftTabGoesBackToThePreviousTabStop", .column = 9,
                 .keys = K{keys::kShiftTab, keys::kShiftTab}, .expect = {}, .expect_column = 1},
        LoopCase{.name = "ShiftTabBetweenStopsGoesToTheStopBefore", .column = 8,
                 .keys = K{keys::kShiftTab}, .expect = {}, .expect_column = 5}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Typing, EditLoopTest,
    ::testing::Values(
        LoopCase{.name = "InsertPushesTheRestOfTheLineRight", .text = {"abc"},
                 .keys = K{"xy"}, .expect = {"xyabc"}, .expect_column = 3},
        LoopCase{.name = "OverwriteReplaces", .text = {"abc"}, .insert = 0, .keys = K{"xy"},
                 .expect = {"xyc"}, .expect_column = 3},
        LoopCase{.name = "OverwriteIntoColumn78WrapsTheLastWordWithTheTypedCharacter",
                 .text = {rep(72, 'a') + " bcde", "next"}, .column = 78, .insert = 0,
                 .keys = K{"f"}, .expect = {rep(72, 'a'), "bcdef next"}, .expect_line = 2,
                 .expect_column = 6},
        LoopCase{.name = "ABlankInsertedInColumn78OverABlankLineOpensANewLine",
                 .text = {"abc", "", "zzz"}, .column = 78, .keys = K{" "},
                 .expect = {"abc", "", "", "zzz"}, .expect_line = 2},
        LoopCase{.name = "ABlankInsertedInColumn78OverTextGoesOnToTheNextLine",
                 .text = {"abc", "zzz"}, .column = 78, .keys = K{" "},
                 .expect = {"abc", "zzz", ""}, .expect_line = 2},
        LoopCase{.name = "TheGridsLastPositionTakesNoCharacter", .lines = 21, .line = 21,
                 .column = 78, .insert = 0, .keys = K{"x"}, .expect = {""},
                 .expect_line = 21, .expect_column = 78, .errors = {"End of buffer..."},
                 .from = 21},
        LoopCase{.name = "InsertOnTheLastLineMayNotPushColumn77Out", .lines = 21,
                 .text = {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          "", "", "", k77a},
                 .line = 21, .keys = K{"x"}, .expect = {k77a}, .expect_line = 21,
                 .errors = {"End of buffer..."}, .from = 21},
        LoopCase{.name = "ATabThatMeetsTheEndOfTheGridGivesOneMessage", .lines = 21,
                 .text = {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          "", "", "", rep(74, 'a') + " bc"},
                 .line = 21, .column = 75, .keys = K{keys::kTab}, .expect = {},
                 .expect_line = 21, .expect_column = 75, .errors = {"End of buffer..."},
                 .from = 21}),
    [](const auto& info) { return std::string(info.param.name); });

// A split moves the lines below down by one, so it is refused when the grid's last line holds
// text, and the cursor stays where it was. On the line before the last, Enter just moves the
// cursor. Del and Ctrl-D work within one line: the second Ctrl-D in "one two" finds nothing after
// the cursor and leaves "three" on its own line. Alt-D pulls the lines below up and leaves a blank
// one at the end.
INSTANTIATE_TEST_SUITE_P(
    SplitsAndDeletions, EditLoopTest,
    ::testing::Values(
        LoopCase{.name = "EnterSplitsTheLineInInsertMode", .text = {"abcdef", "next"},
                 .column = 4, .keys = K{keys::kEnter}, .expect = {"abc", "def", "next"},
                 .expect_line = 2},
        LoopCase{.name = "EnterOnlyMovesInOverwriteMode", .text = {"abcdef", "next"},
                 .column = 4, .insert = 0, .keys = K{keys::kEnter},
                 .expect = {"abcdef", "next"}, .expect_line = 2},
        LoopCase{.name = "EnterOnTheSecondToLastLineDoesNotSplit", .lines = 21,
                 .text = {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          "", "", "abcdef"},
                 .line = 20, .column = 4, .keys = K{keys::kEnter}, .expect = {"abcdef", ""},
                 .expect_line = 21, .from = 20},
        LoopCase{.name = "EnterThatWouldPushTextOffTheGridIsRefused", .lines = 21,
                 .text = {"abcdef", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          "", "", "", "", "", "last"},
                 .column = 4, .keys = K{keys::kEnter}, .expect = {"abcdef", ""},
                 .expect_column = 4, .errors = {"End of buffer..."}},
        LoopCase{.name = "DelNeverJoinsLines", .text = {"ab", "cd"}, .column = 2,
                 .keys = K{keys::kDel, keys::kDel}, .expect = {"a", "cd"}, .expect_column = 2},
        LoopCase{.name = "CtrlDDeletesTheWordAndTheBlanksAfterIt", .text = {"one two  three"},
                 .column = 5, .keys = K{keys::kCtrlD}, .expect = {"one three"},
                 .expect_column = 5},
        LoopCase{.name = "CtrlDOnBlanksDeletesTheBlanks", .text = {"one   two"}, .column = 4,
                 .keys = K{keys::kCtrlD}, .expect = {"onetwo"}, .expect_column = 4},
        LoopCase{.name = "CtrlDStopsAtTheLinesEnd", .text = {"one two", "three"},
                 .column = 5, .keys = K{keys::kCtrlD, keys::kCtrlD},
                 .expect = {"one", "three"}, .expect_column = 5},
        LoopCase{.name = "AltDDeletesTheLine", .text = {"a", "b", "c"}, .line = 2,
                 .keys = K{kAltD}, .expect = {"a", "c", ""}, .expect_line = 2},
        LoopCase{.name = "AltDBelowTheTextChangesNothing", .text = {"a", "b", "c"}, .line = 5,
                 .keys = K{kAltD}, .expect = {"a", "b", "c"}, .expect_line = 5}),
    [](const auto& info) { return std::string(info.param.name); });

// These cases need a suite of their own, because EditLoopTest reads a parameter that TEST_F does
// not supply.
class EditLoopStateTest : public EditorTest {};

TEST_F(EditLoopStateTest, SetUpPutsTheViewAtTheTopInInsertModeKeepingTheCursorsPlace) {
  open(40);
  place(30, 7);
  e().insert_on = 0;
  e().auto_reformat = 1;
  // open() sets this to 1, so it has to be cleared after it to make the loop do its own set-up on
  // entry.
  e().initialised = 0;
  EXPECT_EQ(run(K{"", keys::kEsc}), keys::kEsc);
  EXPECT_EQ(e().view_top, 0);
  EXPECT_EQ(e().view_row, 20);
  EXPECT_EQ(e().view_column, 6);
  EXPECT_EQ(e().insert_on, 1);
  EXPECT_EQ(e().auto_reformat, 0);
  EXPECT_EQ(e().initialised, 0) << "cleared on leaving";
  EXPECT_EQ(run(K{keys::alt_letter('q')}), keys::alt_letter('q'));
}

TEST_F(EditLoopStateTest, InsAndTheCursorShape) {
  open(30);
  // With no keys the loop still gets as far as asking for one, and by then it has set the cursor's
  // shape.
  run(K{});
  EXPECT_TRUE(pc.machine.insert_cursor());
  run(K{keys::kIns});
  EXPECT_EQ(e().insert_on, 0);
  EXPECT_FALSE(pc.machine.insert_cursor());
  EXPECT_EQ(status().substr(23, 9), "Overwrite");
}

TEST_F(EditLoopStateTest, TheStatusLineAndTheCursorFollowTheKeys) {
  open(30, {"hello"});
  run(K{keys::kEnd, keys::kDown});
  EXPECT_EQ(status().substr(0, 22), "Line:  2   Column: 6  ");
  // The window's border takes screen column 1, and the menu bar and top border take rows 1 and 2.
  // Text column 6 of window row 2 is therefore screen column 7, row 4.
  EXPECT_EQ(platform::console().cursor_column(), 7);
  EXPECT_EQ(platform::console().cursor_row(), 4);
}

TEST_F(EditLoopStateTest, KeysNobodyHandlesRingTheBell) {
  open(30, {"abc"});
  const long before = platform::console().bells();
  // run() calls the bare loop, without the file commands that make F7 open Find under edit_file,
  // so both keys go unhandled.
  run(K{keys::kF7, keys::alt_letter('x')});
  EXPECT_EQ(platform::console().bells(), before + 2);
  EXPECT_EQ(line(1), "abc");
}

TEST_F(EditLoopStateTest, TextEndStaysExactWhenTheLastCharacterMovesRight) {
  open(30, {"abc"});
  run(K{"x"});
  // text_end is the offset just past the last non-blank cell: "xabc" fills cells 0 to 3, which
  // gives 4.
  EXPECT_EQ(e().text_end, 4);
  run(K{keys::kEnd, " ", " "});
  EXPECT_EQ(e().text_end, 4) << "blanks are no text";
}

TEST_F(EditLoopStateTest, ChangedIsSetByEditingKeysEvenWhenTheyFindNothingToDo) {
  open(30, {"abc"});
  run(K{keys::kDown, keys::kRight, keys::kEnd, keys::kPgDn, keys::kCtrlHome});
  EXPECT_EQ(e().changed, 0);
  run(K{keys::kDown, keys::kDown, kAltD});  // below the text: nothing deleted
  EXPECT_EQ(e().changed, 1);
  EXPECT_EQ(line(1), "abc");
}

}  // namespace
}  // namespace editor_test

namespace editor_test {
namespace {

// Characters beyond ASCII, as the keyboard gives them (keys::character).
class TypedCharacterTest : public EditorTest {
 protected:
  // The status line each time the loop waits for the next scripted key, and its attribute.
  std::vector<std::string> statuses;
  std::vector<int> attributes;
  // The hook runs before a key is handed over, so entry 0 shows the screen before the first key
  // and entry 1 what that key led to. Nothing is recorded after the last key; status() has to be
  // read for that.
  TypedCharacterTest() {
    at_each_key([this] {
      statuses.push_back(status());
      // One cell stands for the row: column 2 holds a letter both in the usual status line and in
      // the note, which starts with a blank.
      attributes.push_back(platform::screen().at(2, 25).attr);
    });
  }
};

TEST_F(TypedCharacterTest, OneTheCodePageHasIsEnteredAsItsByte) {
  open(30);
  // In code page 437 the three are bytes 0x82, 0x81 and 0xB3. With "caf" and the blank that makes
  // seven cells, which leaves the cursor in column 8.
  run(K{"caf", keys::character(0xE9), " ", keys::character(0xFC), keys::character(0x2502)});
  EXPECT_EQ(line(1), "caf\x82 \x81\xb3");
  EXPECT_EQ(cursor(), std::make_pair(1, 8));
  EXPECT_EQ(platform::console().bells(), 0);
  EXPECT_EQ(e().changed, 1);
}

TEST_F(TypedCharacterTest, OneItLacksIsRefusedWithTheBellAndANoteUntilTheNextKey) {
  open(30, {"ab"});
  place(1, 2);
  run(K{keys::character(0x20AC), "x"});
  EXPECT_EQ(line(1), "axb");
  EXPECT_EQ(platform::console().bells(), 1);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].substr(0, 10), "Line:  1  ");
  // The note is 44 characters long, so 36 blanks fill the row to 80 and show that nothing of the
  // old status line is left beside it.
  EXPECT_EQ(statuses[1], " U+20AC is not in code page 437: not entered" + spaces(36));
  EXPECT_EQ(attributes, (std::vector<int>{0x1F, 0x1E})) << "the note stands out";
  EXPECT_EQ(status().substr(0, 22), "Line:  1   Column: 3  ") << "and is gone after a key";
  EXPECT_EQ(e().changed, 1) << "by the x alone";
}

TEST_F(TypedCharacterTest, InAUtf8TextOneItLacksIsOneMarkedCharacter) {
  open(30, {"ab"});
  e().utf8 = 1;
  place(1, 2);
  run(K{keys::character(0x20AC)});
  EXPECT_EQ(line(1), "a{U+20AC}b");
  EXPECT_EQ(platform::console().bells(), 0);
  const platform::Cell shown = platform::screen().at(3, 3);
  EXPECT_EQ(shown.ch, 0xFE);
  EXPECT_EQ(shown.attr, 0x0E) << "a yellow square, not the code page's own";
  // It moves and goes as one character, and is one letter of its word.
  run(K{keys::kLeft, keys::kCtrlD});
  EXPECT_EQ(line(1), "a");
  open(30, {std::string(70, 'a') + " bcdefg", "next"});
  e().utf8 = 1;
  // The line is 77 cells long, with b in column 72, so column 74 lies between c and d. One more
  // cell brings the text to column 78 and makes the word wrap.
  place(1, 74);
  run(K{keys::character(0x2014)});
  EXPECT_EQ(lines(1, 2), (std::vector<std::string>{std::string(70, 'a'), "bc{U+2014}defg next"}))
      << "the word it is in wraps with it";
  // The cursor has gone down with the word and stands after the mark in column 4, so one Left puts
  // it on the mark for Del.
  run(K{keys::kLeft, keys::kDel});
  EXPECT_EQ(line(2), "bcdefg next");
}

}  // namespace
}  // namespace editor_test
