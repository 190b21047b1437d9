// The terminal window's teletype rules, the status line's columns, notices and text lines.
#include "terminal/terminal_window.h"

#include <cstring>

#include "tests/terminal/fixture.h"

namespace terminal::testing {
namespace {

// Feeds bytes to a freshly opened terminal window and compares the window record's cursor and the
// fake screen's cells with the teletype rules; later tests cover the status line, text lines and
// notices. Two coordinate systems meet here: the record counts from 0 inside a 78 by 21 area, the
// screen from 1 with the frame included. Area column 0, row 0 is therefore screen column 2, row 3.
class TerminalWindowTest : public TerminalTest {
 protected:
  TerminalWindowTest() {
    ui::clear_screen();
    open_terminal_window();
  }
  void put(const std::string& s) {
    // Going through unsigned char passes a byte such as 0xc9 as 201, not as a negative number
    // where char is signed.
    for (unsigned char c : s) terminal_put_char(c);
  }
  int col() { return ui::current_window.cursor_column; }
  int trow() { return ui::current_window.current_row; }
  // The terminal area's row r (0-20) as text.
  std::string area(int r) { return row(r + 3, 2, 79); }
};

TEST_F(TerminalWindowTest, OpensFramedInGreyOnBlack) {
  EXPECT_EQ(row(2), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(row(3), "|" + std::string(78, ' ') + "|");
  EXPECT_EQ(attr(1, 2), 0x07);
  EXPECT_EQ(attr(40, 12), 0x07);
}

TEST_F(TerminalWindowTest, WrapsAfterThe78thCharacter) {
  // These fill columns 0 to 76, leaving the cursor on 77, the last column.
  put(std::string(77, 'a'));
  EXPECT_EQ(col(), 77);
  put("b");
  // The wrap comes with the 78th character itself and does not wait for the next one.
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(trow(), 1);
  put("c");
  EXPECT_EQ(area(0), std::string(77, 'a') + "b");
  EXPECT_EQ(area(1).substr(0, 2), "c ");
  EXPECT_EQ(row(3, 80, 80), "|");  // the frame is never written over
}

TEST_F(TerminalWindowTest, LineFeedAtRow20ScrollsAndCarriageReturnNever) {
  // Letters A to T fill rows 0 to 19, and the twentieth line feed only reaches row 20, so nothing
  // has scrolled yet.
  for (int i = 0; i < 20; ++i) put(std::string(1, char('A' + i)) + "\r\n");
  put("U");
  EXPECT_EQ(trow(), 20);
  put("\r");
  EXPECT_EQ(trow(), 20);
  EXPECT_EQ(area(0).substr(0, 1), "A");
  put("\n");  // a line feed alone also returns the carriage
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(trow(), 20);
  // Exactly one scroll: A is gone, B has moved to the top and U from row 20 to row 19.
  EXPECT_EQ(area(0).substr(0, 1), "B");
  EXPECT_EQ(area(19).substr(0, 1), "U");
  EXPECT_EQ(area(20), std::string(78, ' '));
  EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
}

TEST_F(TerminalWindowTest, BackspaceMovesLeftWithoutErasing) {
  // At column 0 a backspace has nowhere to go and leaves the column unchanged.
  put("\b");
  EXPECT_EQ(col(), 0);
  put("xy\b");
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(area(0).substr(0, 2), "xy");
}

TEST_F(TerminalWindowTest, TabStopsEveryFourColumns) {
  struct Case {
    // A tab goes to the next multiple of 4, so 5 gives 8, but a cursor already on a stop stays
    // there. From 77 the next stop would be 80, past the last column 77, and the cursor ends at
    // column 0.
    int start, end;
  } cases[] = {{5, 8}, {8, 8}, {0, 0}, {1, 4}, {77, 0}};
  for (auto c : cases) {
    ui::current_window.cursor_column = c.start;
    ui::current_window.current_row = 0;
    put("\t");
    EXPECT_EQ(col(), c.end) << "tab from " << c.start;
  }
}

TEST_F(TerminalWindowTest, TextAndScrollingKeepTheWindowColours) {
  platform::console().set_attribute(0x1B);  // as help leaves it
  // Twenty line feeds reach row 20 and the last two scroll. Screen row 22 then holds a typed x,
  // and row 23 is the blank one.
  for (int i = 0; i < 22; ++i) put("x\r\n");
  EXPECT_EQ(attr(2, 22), 0x07);
  EXPECT_EQ(attr(2, 23), 0x07);  // the row that came free
}

TEST_F(TerminalWindowTest, BellRingsAndLeavesAGap) {
  // The bell uses up a column: a lands in 0, the gap in 1, b in 2, and the cursor ends at 3.
  put("a\ab");
  EXPECT_EQ(platform::console().bells(), 1);
  EXPECT_EQ(area(0).substr(0, 3), "a b");
  EXPECT_EQ(col(), 3);
}

TEST_F(TerminalWindowTest, OtherControlCodesAndHighBytesShowAsGlyphs) {
  // The explicit length keeps the zero byte and what follows it, where a plain C string would end.
  put(std::string("\x0b\x0c\x00\xc9", 4));
  const auto& s = platform::screen();
  EXPECT_EQ(s.at(2, 3).ch, 0x0b);
  EXPECT_EQ(s.at(3, 3).ch, 0x0c);
  EXPECT_EQ(s.at(4, 3).ch, 0x00);
  EXPECT_EQ(s.at(5, 3).ch, 0xc9);
}

TEST_F(TerminalWindowTest, OutputIsLoggedByteForByte) {
  comm_state.log_file = std::fopen("varnoket.log", "ab");
  for (int c : {int('a'), 13, 10, 0xff, 0}) terminal_output(c);
  // Closing flushes the buffered bytes, which read_file needs because it opens the file anew.
  std::fclose(comm_state.log_file);
  comm_state.log_file = nullptr;
  EXPECT_EQ(read_file("varnoket.log"), std::string("a\r\n\xff\0", 5));
}

TEST_F(TerminalWindowTest, ClearBlanksTheAreaAndHomesTheCursor) {
  put("hello\r\nworld");
  platform::console().set_attribute(0x1B);  // as help leaves it
  terminal_clear();
  EXPECT_EQ(attr(1, 2), 0x07);
  EXPECT_EQ(attr(40, 12), 0x07);
  EXPECT_EQ(area(0), std::string(78, ' '));
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(trow(), 0);
  EXPECT_EQ(platform::console().cursor_column(), 2);
  EXPECT_EQ(platform::console().cursor_row(), 3);
}

TEST_F(TerminalWindowTest, StatusLineColumns) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain pointer; they can still set up a case because
    // comm_state is global.
    void (*set)();
    const char* expect;
  } cases[] = {
      {"start", [] {},
       "Off Line                                               No Phone #     F10:Menu"},
      {"all on",
       [] {
         comm_state.connected = 1;
         comm_state.direct = 1;
         // Any non-null stream turns the Logging text on, and formatting the line needs no real
         // log file.
         comm_state.log_file = stdout;
         comm_state.upload_file = stdout;
         // Too long on purpose: the line shows the first 12 characters of the file name and the
         // first 14 of the phone number, so the columns after them don't shift.
         std::strcpy(comm_state.transfer_file_name, "averyverylongname.txt");
         std::strcpy(comm_state.phone_number, "12345678901234567890");
       },
       " On Line Direct Logging Uploading   averyverylon       12345678901234 F10:Menu"},
      {"answering",
       [] { comm_state.answer_mode = 1; },
       "Off Line                Answering                      No Phone #     F10:Menu"},
      {"answered call",
       [] {
         // Once connected, answer mode no longer shows Answering, unlike the case before.
         comm_state.answer_mode = 1;
         comm_state.connected = 1;
       },
       " On Line                                               No Phone #     F10:Menu"},
      {"downloading",
       [] {
         comm_state.download_file = stdout;
         std::strcpy(comm_state.transfer_file_name, "a.txt");
       },
       "Off Line                Downloading a.txt              No Phone #     F10:Menu"},
  };
  for (const auto& c : cases) {
    // Without this, flags and names from one case would show up in the next.
    comm_state = {};
    c.set();
    char line[100];
    format_status_line(line, sizeof line);
    EXPECT_EQ(std::strlen(line), 79u) << c.what;
    EXPECT_EQ(std::string(line), std::string(" ") + c.expect) << c.what;
  }
  // Takes stdout out of the state before the fixture's destructor resets the core.
  comm_state = {};
}

TEST_F(TerminalWindowTest, StatusLineIsWhiteOnBlueOnRow25AndKeepsItsCells) {
  show_status_line();
  // The cells add up to the full row: 9 + 47 + 24 = 80, one more than the 79 characters
  // format_status_line gives.
  EXPECT_EQ(row(25), " Off Line" + std::string(47, ' ') + "No Phone #     F10:Menu ");
  EXPECT_EQ(attr(1, 25), 0x1F);
  EXPECT_EQ(attr(80, 25), 0x1F);
  // The window's region and colours are back after it.
  EXPECT_EQ(platform::console().attribute(), 0x07);
}

TEST_F(TerminalWindowTest, TextLineRestoresTheRowUnderIt) {
  const std::string before = row(12);
  // The percent sign must come out as text and not be taken as a format directive.
  SavedRow saved = show_text_line("100% sure", 12, nullptr);
  EXPECT_EQ(row(12).substr(0, 10), "100% sure ");
  EXPECT_EQ(attr(80, 12), 0x1F);
  restore_text_line(saved, 12);
  EXPECT_EQ(row(12), before);
  EXPECT_EQ(attr(1, 12), 0x07);
}

TEST_F(TerminalWindowTest, NoticeIsCentredBlackOnCyan) {
  show_notice("Dialing");
  // The seven letters get one blank after them, making the box 10 wide with its frame. Columns 35
  // to 44 leave 34 free on the left and 36 on the right.
  EXPECT_EQ(picture(35, 11, 44, 13), "+--------+\n|Dialing |\n+--------+");
  EXPECT_EQ(attr(36, 12), 0x30);
  ui::close_window();
  EXPECT_EQ(picture(35, 11, 44, 13), std::string(10, ' ') + "\n" + std::string(10, ' ') + "\n" +
                                         std::string(10, ' '));
}

TEST_F(TerminalWindowTest, TransferCountShowsEveryTenth) {
  show_status_line();
  // Nine characters leave the count's columns blank; the tenth writes it, right-aligned in columns
  // 50 to 54.
  for (int i = 0; i < 9; ++i) count_transfer_char();
  EXPECT_EQ(row(25, 50, 54), "     ");
  count_transfer_char();
  EXPECT_EQ(row(25, 50, 54), "   10");
  // Ten are already counted, so this ends on 12340, a multiple of ten that is shown and fills all
  // five columns.
  for (int i = 0; i < 12340 - 10; ++i) count_transfer_char();
  EXPECT_EQ(row(25, 50, 54), "12340");
}

}  // namespace
}  // namespace terminal::testing
