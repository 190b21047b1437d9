// The ANSI screen's effects, on a small screen so that a picture is readable: cursor
// movement and wrapping, erasing, insert and delete, scroll regions, saved cursor, colours,
// character sets, the alternate screen, the reports sent back, and the bounds of it all.
#include "ansi/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "ansi/glyphs.h"
#include "ansi/parser.h"

namespace ansi {
namespace {

// Runs byte streams through a parser into a small screen and checks what comes out: the picture,
// the cursor, the attributes, and what the screen hands to its host. Term joins the parts, its <<
// feeding the parser, which calls the screen, which calls back into Term with replies, bells and
// lines that scrolled off. The tables hold one stream and its outcome per row and start each from
// a new Term; the single tests look at the screen between streams, as state carries over from one
// << to the next. This is a std::string so that + joins it to literals.
const std::string E = "\033";

// A 10 x 4 screen with its parser; replies collected.
struct Term {
  explicit Term(Charset charset = Charset::kCp437, int columns = 10, int rows = 4)
      : screen(columns, rows, charset, host()), parser(screen, charset) {}
  // Called while the screen member is still being constructed, so it may only store the address of
  // this Term and the callbacks, and must not touch the members declared after the screen.
  ScreenHost host() {
    ScreenHost h;
    // The callbacks reach the Term by this address, so a Term has to stay where it was built; a
    // copy's screen would still report to the first one.
    h.context = this;
    h.reply = [](void* t, std::string_view b) { static_cast<Term*>(t)->replies += b; };
    h.bell = [](void* t) { ++static_cast<Term*>(t)->bells; };
    h.line_off = [](void* t, const platform::Cell* cells, int columns) {
      std::string line;
      for (int c = 0; c < columns; ++c) line += char(cells[c].ch);
      // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      Term& term = *static_cast<Term*>(t);
      // The semicolon makes blank lines countable: "a;b;;;" is four lines, the last two blank.
      term.lines_off += line + ";";
      // Keeps the attribute of the first line's first cell; later lines leave it alone.
      term.first_off_attr = term.first_off_attr < 0 ? cells[0].attr : term.first_off_attr;
    };
    return h;
  }
  // The parser keeps its state between calls, so a second stream goes on where the first one
  // stopped.
  Term& operator<<(const std::string& bytes) {
    parser.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return *this;
  }
  // The screen's rows, trailing blanks cut, other than printable ASCII as '.'.
  std::string picture() const {
    std::string out;
    for (int r = 0; r < screen.rows(); ++r) {
      std::string line;
      for (int c = 0; c < screen.columns(); ++c) {
        const uint8_t ch = screen.row(r)[c].ch;
        line += ch >= 0x20 && ch < 0x7F ? char(ch) : '.';
      }
      line.erase(line.find_last_not_of(' ') + 1);
      // The line break goes between rows, not after the last, so a picture of four rows always
      // holds three of them.
      out += (r ? "\n" : "") + line;
    }
    return out;
  }
  // Column first and counted from 0, the reverse of the cursor sequences, which give the row first
  // and count from 1: attr(9, 0) reads the cell that ESC [ 1;10 H addresses.
  uint8_t attr(int c, int r) const { return screen.row(r)[c].attr; }
  uint8_t ch(int c, int r) const { return screen.row(r)[c].ch; }

  // Must stay ahead of the parser: members are initialised in declaration order, and the parser is
  // constructed on this screen.
  Screen screen;
  Parser parser;
  std::string replies;
  int bells = 0;
  std::string lines_off;  // the lines that left the top, each ended by a semicolon
  // -1, which no attribute byte can be, until a line has left.
  int first_off_attr = -1;
};

struct Case {
  const char* name;
  std::string bytes;
  std::string picture;
  // Both from 0, column first.
  int column, row;  // the cursor afterwards
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScreenCases : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenCases, DrawWhatTheySay) {
  const Case& c = GetParam();
  Term t;
  t << c.bytes;
  EXPECT_EQ(t.picture(), c.picture);
  // Checked apart from the picture, which cannot show where the cursor stands or that a wrap is
  // pending: a full first row must leave it at column 9, not 10.
  EXPECT_EQ(t.screen.cursor_column(), c.column) << "cursor column";
  EXPECT_EQ(t.screen.cursor_row(), c.row) << "cursor row";
}

// RelativeMoves, traced: down 3 and right 4 puts A at column 4 of row 3 and the cursor at 5; up 2
// and left 2 puts B at column 3 of row 1, leaving the cursor at 4,1. ScrollUpAndDown turns 1 2 3 4
// into 2 3 4 blank, then into blank blank 2 3. RepeatIsBoundedByTheScreen fits 40 repeats, one
// screenful: with the first a that makes 41 characters, so one row scrolls off and the last holds
// a single a. All 65535 repeats would leave six there.
INSTANTIATE_TEST_SUITE_P(
    Screen, ScreenCases,
    ::testing::Values(
        // Wrapping as the VT100 does it: the last column's character leaves the cursor there,
        // and only the next character wraps.
        Case{"LastColumnLeavesTheWrapPending", "0123456789", "0123456789\n\n\n", 9, 0},
        Case{"TheNextCharacterWraps", "0123456789X", "0123456789\nX\n\n", 1, 1},
        Case{"CrLfAtTheMarginMakesNoBlankLine", "0123456789\r\nA", "0123456789\nA\n\n", 1, 1},
        Case{"BackspaceAtThePendingWrapGoesToTheColumnBefore", "0123456789\bX",
             "01234567X9\n\n\n", 9, 0},
        Case{"CursorMoveCancelsTheWrap", "0123456789" + E + "[1;5HX", "0123X56789\n\n\n", 5, 0},
        Case{"NoAutowrapOverwritesTheLastColumn", E + "[?7l0123456789AB", "012345678B\n\n\n", 9, 0},
        Case{"LineFeedKeepsTheColumn", "ab\ncd", "ab\n  cd\n\n", 4, 1},
        Case{"LineFeedAtTheBottomScrolls", "1\r\n2\r\n3\r\n4\r\n5", "2\n3\n4\n5", 1, 3},
        Case{"BackspaceStopsAtTheLeftEdge", "\b\bab\b\bX", "Xb\n\n\n", 1, 0},
        // Cursor addressing and movement.
        Case{"PositionFromOne", E + "[2;3HX", "\n  X\n\n", 3, 1},
        Case{"PositionClampsToTheScreen", E + "[99;99HX" + E + "[0;0HY", "Y\n\n\n         X", 1, 0},
        Case{"RelativeMoves", E + "[3B" + E + "[4C" + "A" + E + "[2A" + E + "[2DB",
             "\n   B\n\n    A", 4, 1},
        Case{"MovesStopAtTheScrollRegion", E + "[2;3r" + E + "[3;1H" + E + "[9A" + "X" + E +
                                               "[9BY",
             "\nX\n Y\n", 2, 2},
        Case{"OriginModeAddressesTheRegion",
             E + "[2;3r" + E + "[?6h" + E + "[1;1HX" + E + "[9;9HY", "\nX\n        Y\n", 9, 2},
        Case{"ColumnAndLineAbsolute", E + "[5G" + "A" + E + "[3d" + "B" + E + "[2`C",
             "    A\n\n C   B\n", 2, 2},
        Case{"NextAndPrecedingLine", "abc" + E + "[2E" + "X" + E + "[FY", "abc\nY\nX\n", 1, 1},
        Case{"IndexNextLineReverseIndex", "a" + E + "Db" + E + "Ec" + E + "Md",
             "a\n d\nc\n", 2, 1},
        Case{"ReverseIndexAtTheTopScrollsDown", "top" + E + "M" + "new", "   new\ntop\n\n", 6, 0},
        // Tabs every 8, set and cleared.
        Case{"TabToTheNextStop", "\tX\tY", "        XY\n\n\n", 9, 0},
        Case{"TabWithoutStopsGoesToTheLastColumn", E + "[3g\tX", "         X\n\n\n", 9, 0},
        Case{"TabStopSetHere", E + "[1;3H" + E + "H\r\tX", "  X\n\n\n", 3, 0},
        Case{"TabStopClearedHere", E + "[1;9H" + E + "[0g\r\tX", "         X\n\n\n", 9, 0},
        Case{"TabsForwardAndBack", E + "[2IX" + E + "[ZY", "        YX\n\n\n", 9, 0},
        // Erasing.
        Case{"EraseToLineEnd", "abcdef" + E + "[1;3H" + E + "[K", "ab\n\n\n", 2, 0},
        Case{"EraseToLineStart", "abcdef" + E + "[1;3H" + E + "[1K", "   def\n\n\n", 2, 0},
        Case{"EraseLine", "abcdef" + E + "[2K", "\n\n\n", 6, 0},
        Case{"EraseBelow", "a\r\nbbb\r\nc" + E + "[2;2H" + E + "[J", "a\nb\n\n", 1, 1},
        Case{"EraseAbove", "a\r\nbbb\r\nc" + E + "[2;2H" + E + "[1J", "\n  b\nc\n", 1, 1},
        Case{"EraseAll", "a\r\nb" + E + "[2J", "\n\n\n", 1, 1},
        Case{"EraseCharacters", "abcdef" + E + "[1;2H" + E + "[3X", "a   ef\n\n\n", 1, 0},
        // Insert and delete.
        Case{"InsertCharacters", "abcdef" + E + "[1;2H" + E + "[2@", "a  bcdef\n\n\n", 1, 0},
        Case{"InsertPushesOffTheEnd", "0123456789" + E + "[1;1H" + E + "[3@", "   0123456\n\n\n", 0,
             0},
        Case{"DeleteCharacters", "abcdef" + E + "[1;2H" + E + "[2P", "adef\n\n\n", 1, 0},
        Case{"InsertMode", "abc" + E + "[1;1H" + E + "[4hXY" + E + "[4lZ", "XYZbc\n\n\n", 3, 0},
        Case{"InsertLinesInTheRegion", "1\r\n2\r\n3\r\n4" + E + "[1;3r" + E + "[2;4H" + E + "[L",
             "1\n\n2\n4", 0, 1},
        Case{"DeleteLinesInTheRegion", "1\r\n2\r\n3\r\n4" + E + "[1;3r" + E + "[1;1H" + E + "[M",
             "2\n3\n\n4", 0, 0},
        Case{"InsertLineOutsideTheRegionDoesNothing",
             "1\r\n2\r\n3\r\n4" + E + "[1;2r" + E + "[4;1H" + E + "[L", "1\n2\n3\n4", 0, 3},
        // Scroll regions.
        Case{"LineFeedScrollsOnlyTheRegion", "1\r\n2\r\n3\r\n4" + E + "[2;3r" + E + "[3;1H\nX",
             "1\n3\nX\n4", 1, 2},
        Case{"ScrollUpAndDown", "1\r\n2\r\n3\r\n4" + E + "[S" + E + "[2T", "\n\n2\n3", 1, 3},
        Case{"BadRegionIsIgnored", E + "[3;2r" + E + "[4;1H\n\nX", "\n\n\nX", 1, 3},
        // Below the region a line feed only moves down, and stops at the screen's last row.
        Case{"LineFeedBelowTheRegionNeverScrollsIt",
             "1\r\n2\r\n3\r\n4" + E + "[1;2r" + E + "[3;1H\n\nX", "1\n2\n3\nX", 1, 3},
        // Saved cursor.
        Case{"SaveAndRestore", E + "[2;3H" + E + "7" + E + "[4;9H" + E + "8X", "\n  X\n\n", 3, 1},
        Case{"SaveAndRestoreTheAnsiWay", E + "[2;3H" + E + "[s" + E + "[4;9H" + E + "[uX",
             "\n  X\n\n", 3, 1},
        Case{"RestoreWithoutSaveGoesHome", E + "[3;3H" + E + "8X", "X\n\n\n", 1, 0},
        // Repeat, alignment, reset, the alternate screen.
        Case{"RepeatTheLastCharacter", "ab" + E + "[3b", "abbbb\n\n\n", 5, 0},
        Case{"RepeatIsBoundedByTheScreen", "a" + E + "[65535b",
             "aaaaaaaaaa\naaaaaaaaaa\naaaaaaaaaa\na", 1, 3},
        Case{"AlignmentPattern", "x" + E + "[2;3r" + E + "#8",
             "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE", 0, 0},
        Case{"FullReset", "abc" + E + "[31m" + E + "[2;3r" + E + "c", "\n\n\n", 0, 0},
        Case{"AlternateScreenComesBack",
             "main" + E + "[?1049h" + "ALT" + E + "[2;2H" + E + "[?1049l", "main\n\n\n", 4, 0},
        Case{"ColumnModeClearsAndHomes", "abc" + E + "[2;3r" + E + "[?3l\n\n\nX", "\n\n\nX", 1,
             3}),
    [](const auto& info) { return std::string(info.param.name); });

// SGR: the attribute a character gets, as a PC attribute byte (blink bit 7, background
// 4-6, foreground 0-3).
struct SgrCase {
  const char* name;
  // Only the parameters; the test puts ESC [ in front and m behind.
  std::string sgr;
  uint8_t attr;
};
void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.name; }

class SgrCases : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrCases, GiveTheAttribute) {
  const SgrCase& c = GetParam();
  Term t;
  t << E + "[" + c.sgr + "mX";
  // The casts make a failure print numbers instead of characters.
  EXPECT_EQ(int(t.attr(0, 0)), int(c.attr));
}

// ANSI and the PC number colours with the red and blue bits swapped, so 31 gives 4, 34 gives 1 and
// 33 gives 6. The background has three bits, because bit 7 is blink, so 104 comes out as plain
// blue. Reverse swaps the colours but leaves brightness with the foreground: 31;42 is 0x24 and
// becomes 0x42, while bold on the defaults, 0x0F, becomes 0x78 and not 0xF0.
INSTANTIATE_TEST_SUITE_P(
    Screen, SgrCases,
    ::testing::Values(SgrCase{"Default", "", 0x07}, SgrCase{"Red", "31", 0x04},
                      SgrCase{"Blue", "34", 0x01}, SgrCase{"Yellow", "33", 0x06},
                      SgrCase{"BoldBrightens", "1;31", 0x0C}, SgrCase{"BrightForeground", "91", 0x0C},
                      SgrCase{"BoldDefaultIsWhite", "1", 0x0F},
                      SgrCase{"Background", "44", 0x17}, SgrCase{"BrightBackgroundIsPlain", "104", 0x17},
                      SgrCase{"Reverse", "7", 0x70}, SgrCase{"ReverseKeepsBrightnessInFront", "1;7", 0x78},
                      SgrCase{"ReverseOfColours", "31;42;7", 0x42}, SgrCase{"Blink", "5", 0x87},
                      SgrCase{"Conceal", "8", 0x00}, SgrCase{"ResetInTheMiddle", "31;0;32", 0x02},
                      SgrCase{"NormalIntensity", "1;22", 0x07}, SgrCase{"OffSwitches", "5;7;25;27", 0x07},
                      SgrCase{"DefaultColours", "31;44;39;49", 0x07},
                      SgrCase{"UnderlineIsNotShown", "4", 0x07},
                      SgrCase{"Palette256Standard", "38;5;4", 0x01},
                      SgrCase{"Palette256Cube", "38;5;196", 0x0C},
                      SgrCase{"Palette256GreyBackground", "48;5;244", 0x77},
                      SgrCase{"TrueColour", "38;2;0;0;200", 0x01},
                      SgrCase{"TrueColourWithColons", "38:2::255:255:0;1", 0x0E},
                      SgrCase{"PaletteWithColonsThenAnother", "38:5:2;44", 0x12},
                      SgrCase{"ExtendedColourCutShort", "38;5", 0x07},
                      SgrCase{"EmptyParameterResets", "31;;32", 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, EraseTakesTheBackgroundColour) {
  Term t;
  // The pen is red on blue, 0x14, but erased cells must come out as 0x17: they take the pen's
  // background with the default foreground.
  t << E + "[31;44mab" + E + "[2J";
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) ASSERT_EQ(int(t.attr(c, r)), 0x17) << c << "," << r;
  // After the reset only row 0 is erased, so it turns to 0x07 while row 1 keeps the blue of the
  // earlier erase.
  t << E + "[0m" + E + "[1;1H" + E + "[K";
  EXPECT_EQ(int(t.attr(0, 0)), 0x07);
  EXPECT_EQ(int(t.attr(9, 0)), 0x07);
  EXPECT_EQ(int(t.attr(0, 1)), 0x17);
}

TEST(Screen, SavedCursorKeepsItsColours) {
  Term t;
  // Red is saved, green is set, and the restore must bring red back before X is written.
  t << E + "[31m" + E + "7" + E + "[32m" + E + "8X";
  EXPECT_EQ(int(t.attr(0, 0)), 0x04);
}

TEST(Screen, ReverseScreenSwapsWhatIsShownNotWhatIsKept) {
  Term t;
  t << E + "[31mA" + E + "[?5h";
  EXPECT_TRUE(t.screen.reverse_screen());
  EXPECT_EQ(int(t.attr(0, 0)), 0x04);
  // The swap happens as the cell is read: 0x04 is shown as 0x40 while the kept cell stays as it
  // was, so switching the mode off needs no conversion back.
  EXPECT_EQ(int(t.screen.shown(0, 0).attr), 0x40);
  // A cell nothing was written to is reversed too, from 0x07 to 0x70.
  EXPECT_EQ(int(t.screen.shown(5, 3).attr), 0x70);
  t << E + "[?5l";
  EXPECT_EQ(int(t.screen.shown(0, 0).attr), 0x04);
}

TEST(Screen, LineDrawingSet) {
  Term t;
  // The letters l q k x ~ select a corner, a horizontal line, a corner, a vertical line and a dot,
  // checked as their code page 437 cells; ESC ( B brings the plain letters back for the last q.
  t << E + "(0lqkx~" + E + "(Bq";
  EXPECT_EQ(t.ch(0, 0), 0xDA);
  EXPECT_EQ(t.ch(1, 0), 0xC4);
  EXPECT_EQ(t.ch(2, 0), 0xBF);
  EXPECT_EQ(t.ch(3, 0), 0xB3);
  EXPECT_EQ(t.ch(4, 0), 0xFA);
  EXPECT_EQ(t.ch(5, 0), 'q');
  // G1 by shift-out and shift-in (under UTF-8, where SO and SI are controls).
  Term u(Charset::kUtf8);
  // ESC ) 0 only loads the drawing set into G1. Shift-out selects it for the first q, and shift-in
  // goes back to G0 for the second.
  u << E + ")0\x0eq\x0fq";
  EXPECT_EQ(u.ch(0, 0), 0xC4);
  EXPECT_EQ(u.ch(1, 0), 'q');
  // Saved and restored with the cursor.
  u << E + "(0" + E + "7" + E + "(B" + E + "8q";
  // The set was saved as line drawing and then changed to ASCII, so a drawn line here proves that
  // ESC 8 restored it.
  EXPECT_EQ(u.ch(2, 0), 0xC4);
}

TEST(Screen, Cp437BytesAreCells) {
  Term t;
  t << E + ")0" + E + "[\x0e" "1m" + "q";  // SO is a glyph here, even inside a sequence
  // The drawing set is loaded in G1, so a shift-out that took effect would have drawn a line here.
  // That q stands in the first cell also shows the sequence was completed and left nothing on the
  // screen.
  EXPECT_EQ(t.ch(0, 0), 'q');
  t << E + "[H" + "\x82\xdb\x03\x7f";
  EXPECT_EQ(t.ch(0, 0), 0x82);
  EXPECT_EQ(t.ch(1, 0), 0xDB);
  EXPECT_EQ(t.ch(2, 0), 0x03);  // the heart
  EXPECT_EQ(t.ch(3, 0), 0x7F);  // the house
  // Four bytes, four cells: the two control-range bytes at the end advance the cursor like the
  // others.
  EXPECT_EQ(t.screen.cursor_column(), 4);
}

TEST(Screen, Utf8ShowsAsCp437OrAReplacement) {
  Term t(Charset::kUtf8);
  // é, a box corner, the PC's smiley, the euro (not in the code page), a rounded corner.
  t << "\xc3\xa9\xe2\x94\x8c\xe2\x98\xba\xe2\x82\xac\xc2\x9b\xe2\x95\xad";  // U+009B: nothing
  EXPECT_EQ(t.ch(0, 0), 0x82);
  EXPECT_EQ(t.ch(1, 0), 0xDA);
  EXPECT_EQ(t.ch(2, 0), 0x01);
  // The euro still takes its one cell, so what follows it keeps its column.
  EXPECT_EQ(t.ch(3, 0), kReplacementGlyph);
  // The rounded corner falls back to the square one. It lands in cell 4, right after the euro,
  // because U+009B took no cell.
  EXPECT_EQ(t.ch(4, 0), 0xDA);
  EXPECT_EQ(t.screen.cursor_column(), 5);
}

TEST(Screen, Utf8WideAndCombiningKeepTheColumnsTheHostCounts) {
  Term t(Charset::kUtf8);
  t << "a\xe4\xb8\xad" "b";  // a wide character takes two cells
  // The wide character shows as one glyph, a dot in the picture, and a blank beside it, so b
  // stands in column 3 where the host expects it.
  EXPECT_EQ(t.picture().substr(0, 4), "a. b");
  EXPECT_EQ(t.screen.cursor_column(), 4);
  // The accent is dropped without moving the cursor: e and f land in columns 4 and 5.
  t << "e\xcc\x81" "f";  // a combining accent takes none
  EXPECT_EQ(t.picture().substr(4, 2), "ef");
  // The last column has one cell and the character needs two, so that cell stays blank and the
  // glyph starts row 1, leaving the cursor at column 2.
  t << E + "[1;10H\xe4\xb8\xad";  // no room at the last column: it starts the next line
  EXPECT_EQ(t.ch(9, 0), ' ');
  EXPECT_EQ(t.ch(0, 1), kReplacementGlyph);
  EXPECT_EQ(t.screen.cursor_column(), 2);
}

TEST(Screen, ReportsGoBackToTheHost) {
  Term t;
  t << E + "[c" + E + "[0c" + E + "[>c" + E + "[5n" + E + "[3;7H" + E + "[6n" + E + "[18t";
  // Six requests and five replies: ESC [ > c gets none. The size report gives rows before columns,
  // 4 and then 10.
  EXPECT_EQ(t.replies, E + "[?1;2c" + E + "[?1;2c" + E + "[0n" + E + "[3;7R" + E + "[8;4;10t");
  // In origin mode the position is the region's; at the wrap it is the last column.
  t.replies.clear();
  // Row 2 of a region starting at row 2 is screen row 3, yet the report must say 2. Ten characters
  // leave the wrap pending, so the column is 10 and not 11.
  t << E + "[2;4r" + E + "[?6h" + E + "[2;1H" + "0123456789" + E + "[6n";
  EXPECT_EQ(t.replies, E + "[2;10R");
}

TEST(Screen, BellRingsAndLeavesTheCursor) {
  Term t;
  t << "a\x07";
  EXPECT_EQ(t.bells, 1);
  // Column 1 is where the a left it; the bell takes no cell.
  EXPECT_EQ(t.screen.cursor_column(), 1);
}

TEST(Screen, ModesTheKeysAndTheCursorFollow) {
  Term t;
  EXPECT_FALSE(t.screen.application_cursor_keys());
  t << E + "[?1h" + E + "[?25l";
  EXPECT_TRUE(t.screen.application_cursor_keys());
  EXPECT_FALSE(t.screen.cursor_visible());
  // Two modes in one sequence: both must be set, as the soft reset below is checked on the first
  // of them.
  t << E + "[?1;25h";
  EXPECT_TRUE(t.screen.cursor_visible());
  // The cursor keys were still in application mode, so the check that follows sees the soft reset
  // switch them back.
  t << E + "[!p";  // soft reset
  EXPECT_FALSE(t.screen.application_cursor_keys());
}

TEST(Screen, MessageTakesALineOfItsOwnInTheDefaultColours) {
  Term t;
  t << E + "[1;33;44m" + "abc";
  // Goes straight to the screen, not through the parser. The cursor stands after abc, so the
  // message starts on row 1, and the host's next character goes to row 2.
  t.screen.write_message("note");
  t << "d";
  EXPECT_EQ(t.picture(), "abc\nnote\nd\n");
  EXPECT_EQ(int(t.attr(0, 1)), 0x07);
  // Bold yellow on blue: 6 with the brightness bit is 0xE, over background 1.
  EXPECT_EQ(int(t.attr(0, 2)), 0x1E);  // the host's colours are back
}

// What goes to a scrollback: lines that scroll off the top of the whole main screen, and no
// others.
struct OffCase {
  const char* name;
  std::string bytes;
  // The lines in the order they left, trailing blanks cut, each ended by a semicolon.
  std::string lines_off;
};
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }

class LinesOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(LinesOff, LeaveTheTopOnlyAsTheWholeScreenScrolls) {
  const OffCase& c = GetParam();
  Term t;
  t << c.bytes;
  EXPECT_EQ(t.lines_off, c.lines_off);
}

// ScrollUpPastTheScreen asks for nine lines, but only the four rows there are leave: a, b and two
// blanks. In IndexAndNextLine each of the two sequences pushes off a blank row, while d is still
// on the screen. RegionAboveAStatusLine scrolls from the top row, yet nothing is handed over,
// because its region does not reach the bottom. In MainScreenAgainAfterTheAlternate the line feeds
// on the alternate screen do not count, and m leaves only with the one after the return.
INSTANTIATE_TEST_SUITE_P(
    Screen, LinesOff,
    ::testing::Values(
        OffCase{"LineFeedAtTheBottom", "a\r\nb\r\nc\r\nd\r\ne", "a;"},
        OffCase{"LineFeedAboveTheBottom", "a\r\nb\r\nc", ""},
        OffCase{"WrapAtTheBottom", "1\r\n2\r\n3\r\n0123456789X", "1;"},
        OffCase{"ScrollUpTakesTheLinesItMoves", "a\r\nb\r\nc" + E + "[2S", "a;b;"},
        OffCase{"ScrollUpPastTheScreen", "a\r\nb" + E + "[9S", "a;b;;;"},
        OffCase{"IndexAndNextLine", E + "[4;1Hd" + E + "D" + E + "E", ";;"},
        OffCase{"RegionBelowAStatusLine", "top" + E + "[2;4r" + E + "[4;1Hx\n\n", ""},
        OffCase{"RegionAboveAStatusLine", "a" + E + "[1;3r" + E + "[3;1Hx\n\n", ""},
        OffCase{"RegionSetBackToTheWholeScreen",
                "a" + E + "[1;3r" + E + "[r" + E + "[4;1Hx\n", "a;"},
        OffCase{"AlternateScreen", E + "[?1049h" + "a\r\nb\r\nc\r\nd\r\ne\r\nf", ""},
        OffCase{"MainScreenAgainAfterTheAlternate",
                "m" + E + "[?1049h" + E + "[4;1H\n\n" + E + "[?1049l" + E + "[4;1H\n", "m;"},
        OffCase{"DeleteLineAndReverseIndexAtTheTop", "a" + E + "[1;1H" + E + "[M" + E + "M", ""},
        OffCase{"EraseAllIsNoScroll", "a\r\nb" + E + "[2J" + E + "[3J", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, LinesLeaveWithTheirColours) {
  Term t;
  // The pen is reset before the line feed, so the 0x1E below can only come from the cells
  // themselves and not from the current colours.
  t << E + "[1;33;44mhi" + E + "[0m" + E + "[4;1H\n";
  EXPECT_EQ(t.lines_off, "hi;");
  EXPECT_EQ(t.first_off_attr, 0x1E);
}

TEST(Screen, DamageSaysWhatChanged) {
  Term t;
  // Starts from no damage, so that what is seen below comes from the bytes alone.
  t.screen.clear_damage();
  EXPECT_FALSE(t.screen.damaged());
  t << E + "[2;4Hab";
  ASSERT_TRUE(t.screen.damaged());
  EXPECT_EQ(t.screen.damage(1).first, 3);
  // The range is half-open: a and b stand in columns 3 and 4, so it runs from 3 to 5.
  EXPECT_EQ(t.screen.damage(1).last, 5);
  // An untouched row has an empty range, first equal to last, even though the cursor passed over
  // it.
  EXPECT_EQ(t.screen.damage(0).first, t.screen.damage(0).last);
  t.screen.clear_damage();
  // The region is rows 1 and 2 counted from 0. Both are damaged over their full width, while rows
  // 0 and 3 keep empty ranges.
  t << E + "[2;3r" + E + "[3;1H\n";  // a scroll of the region: its rows
  EXPECT_EQ(t.screen.damage(0).last, 0);
  EXPECT_EQ(t.screen.damage(1).last, 10);
  EXPECT_EQ(t.screen.damage(2).last, 10);
  EXPECT_EQ(t.screen.damage(3).last, 0);
}

// A resize: the lines that fit stay, the cursor's line kept on the screen; the scroll
// region, the size report and the wrap follow the new size.
struct ResizeCase {
  const char* name;
  std::string bytes;  // on the 10 x 4 screen first
  // The size to change to, columns first.
  int columns, rows;
  std::string picture;
  // The cursor after the resize, from 0.
  int column, row;
};
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class ResizeCases : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeCases, KeepWhatFits) {
  const ResizeCase& c = GetParam();
  Term t;
  t << c.bytes;
  // Without this the damage done by the bytes could hide a resize that marks nothing.
  t.screen.clear_damage();
  t.screen.resize(c.columns, c.rows);
  EXPECT_EQ(t.picture(), c.picture);
  EXPECT_EQ(t.screen.cursor_column(), c.column);
  EXPECT_EQ(t.screen.cursor_row(), c.row);
  ASSERT_TRUE(t.screen.damaged());
  EXPECT_EQ(t.screen.first_damaged_row(), 0);
  EXPECT_EQ(t.screen.last_damaged_row(), c.rows - 1);
  // The end of the range is one past the last column, so it must equal the new width.
  EXPECT_EQ(t.screen.damage(c.rows - 1).last, c.columns) << "all of it to draw";
}

// When rows are lost, the cursor's row decides which end gives way. With the cursor on row 0 the
// bottom is cut, leaving a and b; with it on row 3 of four and two rows left, two lines go at the
// top, c and d stay, and the cursor moves to row 1. AfterScrollingTheRowsStayInOrder starts from a
// screen holding 3 4 5 6 after two scrolls; one more line goes at the top.
// NarrowerCutsLinesAndTheCursor pulls the cursor from column 9 to 4, the new last column.
INSTANTIATE_TEST_SUITE_P(
    Screen, ResizeCases,
    ::testing::Values(
        ResizeCase{"GrowKeepsLinesWhereTheyAre", "one\r\ntwo", 12, 6,
                   "one\ntwo\n\n\n\n", 3, 1},
        ResizeCase{"ShrinkAboveTheCursorCutsTheBottom", "a\r\nb\r\nc" + E + "[1;1H", 10, 2,
                   "a\nb", 0, 0},
        ResizeCase{"ShrinkDropsLinesAtTheTopForTheCursor", "a\r\nb\r\nc\r\nd", 10, 2,
                   "c\nd", 1, 1},
        ResizeCase{"NarrowerCutsLinesAndTheCursor", "0123456789", 5, 4, "01234\n\n\n", 4, 0},
        ResizeCase{"AfterScrollingTheRowsStayInOrder", "1\r\n2\r\n3\r\n4\r\n5\r\n6", 10, 3,
                   "4\n5\n6", 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, LinesAResizeDropsAtTheTopLeaveItButTheAlternateScreensDoNot) {
  Term t;
  t << "a\r\nb\r\nc\r\nd";
  // Four rows become two with the cursor on the last, so a and b go, and they reach the host like
  // lines that scrolled off.
  t.screen.resize(10, 2);
  EXPECT_EQ(t.lines_off, "a;b;");
  Term alternate;
  // The same text and the same resize, so only the alternate screen can make the difference.
  alternate << E + "[?1049h" + "a\r\nb\r\nc\r\nd";
  alternate.screen.resize(10, 2);
  EXPECT_EQ(alternate.lines_off, "");
}

TEST(Screen, AfterAResizeTheReportsRegionAndWrapUseTheNewSize) {
  Term t;
  t << E + "[2;3r";  // a scroll region, reset by the resize
  t.screen.resize(6, 3);
  t << E + "[18t";
  // Rows first: three rows of six columns.
  EXPECT_EQ(t.replies, E + "[8;3;6t");
  t << E + "[3;1Habcdefgh";  // wraps at column 6 and scrolls the whole screen
  // Six letters fill the last row, and g wraps and scrolls, which moves them up to row 1.
  EXPECT_EQ(t.picture(), "\nabcdef\ngh");
  t.screen.resize(12, 3);
  // The tab goes to column 8, which did not exist while the screen was six columns wide.
  t << E + "[1;1H\tx";  // the new columns have their tab stops
  // From column 8 the next stop would be 16, past the edge, so the tab ends at the last column,
  // 11, and y is written there.
  t << E + "[1;9H\ty";
  EXPECT_EQ(t.picture(), "        x  y\nabcdef\ngh");
}

}  // namespace
}  // namespace ansi
