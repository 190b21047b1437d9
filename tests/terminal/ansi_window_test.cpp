// The terminal window in the ANSI mode: the screen drawn in the window's interior and nowhere
// else, kept whole under a window that covers it, the cursor where the host put it, answers
// going down the line only while it is up, and the log holding the bytes as they came.
#include <gtest/gtest.h>

#include <string>

#include "ansi/glyphs.h"
#include "ansi/screen.h"
#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/log.h"
#include "terminal/terminal_window.h"
#include "tests/terminal/fixture.h"

namespace terminal::testing {
namespace {

const std::string E = "\033";

class AnsiWindowTest : public TerminalTest {
 protected:
  explicit AnsiWindowTest(ansi::Charset charset = ansi::Charset::kCp437) {
    set_terminal_mode({Emulation::kAnsi, charset});
    ui::clear_screen();
    open_terminal_window();
    serial::serial_open();
  }
  // Bytes received, then what the display would show: the machine presents.
  void out(const std::string& bytes) {
    for (unsigned char c : bytes) terminal_output(c);
    pc.machine.present();
  }
  // The interior's row r (0-20) as text.
  std::string area(int r) { return row(r + 3, 2, 79); }
  std::string frame_and_outside() {
    std::string s = row(1) + row(2) + row(24) + row(25);
    for (int r = 3; r <= 23; ++r) s += row(r, 1, 1) + row(r, 80, 80);
    return s;
  }
};

TEST_F(AnsiWindowTest, TheScreenIsTheWindowsInterior) {
  EXPECT_TRUE(ansi_mode());
  out(E + "[1;1HA" + E + "[21;78HZ" + E + "[11;40H" + E + "[1;33;44mmid");
  EXPECT_EQ(area(0).substr(0, 1), "A");
  EXPECT_EQ(area(20).substr(77, 1), "Z");
  EXPECT_EQ(area(10).substr(39, 3), "mid");
  EXPECT_EQ(attr(41, 13), 0x1E);
  EXPECT_EQ(row(2), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
  // The cursor follows the host's.
  EXPECT_EQ(platform::console().cursor_column(), 44);
  EXPECT_EQ(platform::console().cursor_row(), 13);
}

TEST_F(AnsiWindowTest, NothingReachesTheFrameOrTheRowsAroundIt) {
  const std::string before = frame_and_outside();
  // Scrolls, erases, inserts, wide moves and a flood of text in colour.
  out(E + "[44m" + E + "[2J" + E + "[99;99H" + std::string(200, 'x') + E + "[1;1H" + E +
      "[99L" + E + "[99@" + E + "[5;15r" + E + "[99T" + E + "[r" + E + "[99S" + E + "#8" +
      E + "[?5h" + E + "[?1049h" + E + "[2J" + E + "[?1049l" + E + "[65535b");
  EXPECT_EQ(frame_and_outside(), before);
}

TEST_F(AnsiWindowTest, UnknownSequencesShowNothing) {
  out(E + "[?1000h" + E + "]0;title\x07" + E + "P+q544e" + E + "\\" + E + "[>0c" + E +
      "[12;34;56;78;90zok");
  EXPECT_EQ(area(0), "ok" + std::string(76, ' '));
}

TEST_F(AnsiWindowTest, ACoveringWindowGoesAndTheScreenIsWhole) {
  out(E + "[10;30H" + E + "[31munder the notice" + E + "[1;1H");
  show_notice("Dialing");  // columns 35-44, rows 11-13
  // What arrives meanwhile is kept, not drawn over the notice.
  out(E + "[9;37Hnew" + E + "[2;1Hmore");
  EXPECT_EQ(row(12, 36, 42), "Dialing");
  EXPECT_EQ(row(11, 37, 41), "-----");
  close_notice();
  place_terminal_cursor();
  EXPECT_EQ(area(9).substr(29, 16), "under the notice");
  EXPECT_EQ(attr(31, 12), 0x04);
  EXPECT_EQ(area(8).substr(36, 3), "new");
  EXPECT_EQ(area(1).substr(0, 4), "more");
  EXPECT_EQ(platform::console().cursor_column(), 6);
  EXPECT_EQ(platform::console().cursor_row(), 4);
}

TEST_F(AnsiWindowTest, ANoticeWithNothingArrivingGivesBackTheCellsItCovered) {
  out(E + "[12;30H" + E + "[7m reverse under it " + E + "[0m");
  const std::string before = picture(1, 1, 80, 25);
  const std::string attrs = platform::fake::attr_picture(platform::screen(), 1, 11, 80, 13);
  show_notice("Hanging up");
  close_notice();
  EXPECT_EQ(picture(1, 1, 80, 25), before);
  EXPECT_EQ(platform::fake::attr_picture(platform::screen(), 1, 11, 80, 13), attrs);
}

// Reverse screen shows every cell with its colours swapped, text and blanks alike, and
// back again when it ends; a change made while it is on is drawn swapped too.
TEST_F(AnsiWindowTest, ReverseScreenSwapsTheColoursOfTheWholeWindow) {
  out(E + "[5;10H" + E + "[1;31;44mred on blue" + E + "[0m");
  out(E + "[?5h");
  EXPECT_EQ(attr(11, 7), 0x49) << "bright red on blue shown as bright blue on red";
  EXPECT_EQ(attr(2, 3), 0x70) << "a blank: grey on black shown as black on grey";
  EXPECT_EQ(attr(79, 23), 0x70);
  EXPECT_EQ(area(4).substr(9, 11), "red on blue");
  out(E + "[5;14H" + E + "[32mX");
  EXPECT_EQ(area(4).substr(9, 11), "red Xn blue");
  EXPECT_EQ(attr(15, 7), 0x20);
  EXPECT_EQ(attr(16, 7), 0x49) << "its neighbour stays as it was";
  out(E + "[?5l");
  EXPECT_EQ(attr(11, 7), 0x1C);
  EXPECT_EQ(attr(15, 7), 0x02);
  EXPECT_EQ(attr(2, 3), 0x07);
}

TEST_F(AnsiWindowTest, TheHostHidesTheCursor) {
  out(E + "[?25l");
  EXPECT_TRUE(platform::console().cursor_hidden());
  out(E + "[?25h" + E + "[5;5H");
  EXPECT_FALSE(platform::console().cursor_hidden());
  EXPECT_EQ(platform::console().cursor_column(), 6);
}

TEST_F(AnsiWindowTest, ReportsAreAnsweredOnlyWhileTheLineIsUp) {
  out(E + "[6n");
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "");
  comm_state.connected = 1;
  out(E + "[3;5H" + E + "[6n" + E + "[c");
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), E + "[3;5R" + E + "[?1;2c");
}

TEST_F(AnsiWindowTest, AHostThatAsksAndNeverReadsDoesNotStallTheWindow) {
  comm_state.connected = 1;
  line().write_capacity = 0;  // the far side takes nothing
  const int64_t start = pc.host.now_us();
  for (int i = 0; i < 2000; ++i) out(E + "[6n");
  out("still here");
  EXPECT_EQ(pc.host.now_us(), start) << "no waiting on the line";
  EXPECT_EQ(area(0).substr(0, 10), "still here");
}

TEST_F(AnsiWindowTest, TheLogKeepsTheBytesAsTheyCame) {
  std::string error;
  ASSERT_TRUE(open_log("varnoket.log", &error)) << error;
  const std::string bytes = E + "[1;31mred" + E + "[0m\r\n\x82\x07";
  out(bytes);
  show_message_line("not from the line");
  close_log();
  EXPECT_EQ(read_file("varnoket.log"), bytes);
}

TEST_F(AnsiWindowTest, TheProgramsMessagesTakeALineOfTheirOwn) {
  out(E + "[1;33mhalf a line");
  show_message_line("COM1: /dev/ttyS0 is gone");
  out("more");
  EXPECT_EQ(area(0).substr(0, 11), "half a line");
  EXPECT_EQ(area(1).substr(0, 24), "COM1: /dev/ttyS0 is gone");
  EXPECT_EQ(attr(2, 4), 0x07);
  EXPECT_EQ(area(2).substr(0, 4), "more");
  EXPECT_EQ(attr(2, 5), 0x0E);
}

TEST_F(AnsiWindowTest, TheLineIsToldTheWindowsSize) {
  EXPECT_EQ(line().window_columns, 78);
  EXPECT_EQ(line().window_rows, 21);
}

class AnsiUtf8WindowTest : public AnsiWindowTest {
 protected:
  AnsiUtf8WindowTest() : AnsiWindowTest(ansi::Charset::kUtf8) {}
};

TEST_F(AnsiUtf8WindowTest, Utf8TextShowsInTheCodePage) {
  out("caf\xc3\xa9 \xe2\x94\x80 \xe2\x82\xac");
  EXPECT_EQ(platform::screen().at(5, 3).ch, 0x82);
  EXPECT_EQ(platform::screen().at(7, 3).ch, 0xC4);
  EXPECT_EQ(platform::screen().at(9, 3).ch, ansi::kReplacementGlyph);
}

TEST_F(TerminalTest, TheTeletypeTellsTheLineNoSize) {
  ui::clear_screen();
  open_terminal_window();
  EXPECT_FALSE(ansi_mode());
  EXPECT_EQ(line().window_columns, 0);
}

}  // namespace
}  // namespace terminal::testing
