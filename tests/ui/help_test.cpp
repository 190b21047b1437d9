// The help index and the help window: what the index takes from a file (and what it must
// ignore), where the window stands, which key F1 shows in a field, a pop-down or a screen,
// and that damaged files and oversized topics neither crash nor leave the screen.
#include "ui/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/form.h"
#include "ui/get_key.h"
#include "ui/layout.h"
#include "ui/menu.h"
#include "ui/window.h"

using platform::fake::FakePc;

namespace {

// A step of the user: a key, or kShot to take a picture of the screen as it is at that moment.
constexpr int kShot = -1;

// Help tests go through three steps: load() writes and indexes a file, user() sets the keys and
// the moments for pictures, and the call under test then runs until those keys close it. The
// pictures gather in shots, for checking after the window has gone. The UI and help state is
// global, so SetUp() resets it for each test, and a test that loops clears shots itself.
struct HelpTest : ::testing::Test {
  void SetUp() override {
    ui::reset_ui_state();
    ui::reset_form_state();
    ui::reset_help_state();
    // The build tree's test directory: one file per test, so parallel runs never share one.
    path = std::filesystem::current_path() /
           (std::string("help_test_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hlp");
  }
  // The help state is reset first, so that it has let go of the file before the file is removed.
  void TearDown() override {
    ui::reset_help_state();
    std::filesystem::remove(path);
  }

  // The unnamed stream is closed at the end of its statement, so the whole file is on disk when
  // the index reads it. Binary mode keeps CR, LF and NUL bytes as given, which the offset and
  // damaged-file tests need.
  void load(const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
    ui::load_help_index(path.c_str());
  }
  // The user's steps, given one at a time whenever the program waits for a key.
  void user(std::vector<int> steps) {
    // The lambda owns the steps and its place in them, so it goes on where it stopped at the next
    // wait. With {kShot, 'x'} the first wait takes the picture and types x; a later wait finds no
    // step left and returns false, meaning no key.
    pc.host.on_idle = [this, steps, i = size_t(0)]() mutable {
      for (; i < steps.size() && steps[i] == kShot; ++i) shots.push_back(screen());
      if (i == steps.size()) return false;
      pc.machine.type_key(steps[i++]);
      return true;
    };
  }
  std::string screen() {
    return platform::fake::text_picture(pc.machine.screen(), 1, 1, 80, 25);
  }
  std::string shot_rect(int shot, int left, int top, int right, int bottom) const {
    // A picture line is 80 columns and a '\n'.
    std::string out;
    // Rows and columns count from 1 and the ends are included. Row 9, column 23 starts at 8 * 81 +
    // 22 = 670 in the picture.
    for (int r = top; r <= bottom; ++r) {
      out += shots[shot].substr((r - 1) * 81 + left - 1, right - left + 1);
      if (r < bottom) out += '\n';
    }
    return out;
  }

  FakePc pc;
  std::filesystem::path path;
  std::vector<std::string> shots;
};

// Names are cut to eight characters when indexed, but a name being looked up is not cut, so the
// nine-letter spelling finds nothing. The height is the two text lines plus 2. The longest line
// would need a width of 13 + 3 = 16, but the prompt line sets a least width of 23.
TEST_F(HelpTest, IndexSkipsTextBeforeTheFirstHeaderAndCutsLongNames) {
  load("Some words about this file\n"
       "and more of them\n"
       "<abcdefghi>\n"
       "long name\n"
       "<short>\r\n"
       "ends in CR LF\r\n"
       "two\r\n");
  ASSERT_EQ(ui::help_state.topic_count, 2);
  EXPECT_STREQ(ui::help_state.topics[0].name, "abcdefgh");
  EXPECT_NE(ui::find_help_topic("abcdefgh"), nullptr);
  EXPECT_EQ(ui::find_help_topic("abcdefghi"), nullptr);
  EXPECT_EQ(ui::find_help_topic("Short"), nullptr);  // letter case counts
  const ui::HelpTopic* t = ui::find_help_topic("short");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->height, 4);
  EXPECT_EQ(t->width, 23);
  // The offset is that of the first text line, after the header's CR LF.
  EXPECT_EQ(t->offset, int32_t(std::string("Some words about this file\nand more of them\n"
                                           "<abcdefghi>\nlong name\n<short>\r\n")
                                   .size()));
}

// Of 51 topics the first 50 are kept and the last is dropped. The second load replaces the index
// instead of adding to it, and its <end> line stops the reading without becoming a topic.
TEST_F(HelpTest, TopicsPastFiftyOrAfterEndAreNeverFound) {
  std::string file;
  for (int i = 1; i <= 51; ++i) file += "<t" + std::to_string(i) + ">\ntext\n";
  load(file);
  EXPECT_EQ(ui::help_state.topic_count, 50);
  EXPECT_NE(ui::find_help_topic("t50"), nullptr);
  EXPECT_EQ(ui::find_help_topic("t51"), nullptr);

  load("<a>\none\n<end>\n<b>\ntwo\n");
  EXPECT_EQ(ui::help_state.topic_count, 1);
  EXPECT_NE(ui::find_help_topic("a"), nullptr);
  EXPECT_EQ(ui::find_help_topic("b"), nullptr);
  EXPECT_EQ(ui::find_help_topic("end"), nullptr);
}

// A line is cut into pieces of at most 79 characters, each taking a row. A full piece has no line
// end in it, so the width is 79 plus the two borders; a line of 30 gives 30 + 1 + 2 = 33.
TEST_F(HelpTest, LongLinesCountAsSeveralAndTheLineEndCountsInTheWidth) {
  load("<w>\n" + std::string(100, 'x') + "\n" + std::string(30, 'y') + "\n");
  const ui::HelpTopic* t = ui::find_help_topic("w");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->height, 2 + 3);     // 79 + 21 + 30 characters
  EXPECT_EQ(t->width, 79 + 2);     // a full piece of 79
  load("<w>\n" + std::string(30, 'y') + "\n");
  EXPECT_EQ(ui::find_help_topic("w")->width, 33);
}

// The longest line makes the width 33, and five lines make the height 7. The window starts at
// column (80 - 33) / 2 + 1 = 24 and row (25 - 7) / 2 + 1 = 10 and ends on row 17, one row more
// than the height, for the prompt. The picture takes in one blank cell all round to show that
// nothing is drawn outside. The percent signs must come out as written, not be read as a format.
TEST_F(HelpTest, FiveLineTopicIsCentredWithThePromptOnItsLastRow) {
  load("<five>\n"
       "The first line\n"
       "A line of exactly thirty chars\n"
       "\n"
       "100% sure, %d %s %n\n"
       "last\n");
  ui::set_help_key("five");
  user({kShot, 'x'});
  ui::show_help();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shot_rect(0, 23, 9, 57, 18),
            "                                   \n"
            " +-------------------------------+ \n"
            " |The first line                 | \n"
            " |A line of exactly thirty chars | \n"
            " |                               | \n"
            " |100% sure, %d %s %n            | \n"
            " |last                           | \n"
            " | [Any key to return]           | \n"
            " +-------------------------------+ \n"
            "                                   ");
}

// CR without LF does not end a line, and each control code takes one blank cell, so the columns
// after it still line up. The bell code is not passed on to the console: the count of bells stays
// the same.
TEST_F(HelpTest, ControlCodesInTheTextStayOnTheirRowAsBlanks) {
  load("<c>\nab\rcd\bef\agh\n");
  ui::set_help_key("c");
  const long bells = platform::console().bells();
  user({kShot, 'x'});
  ui::show_help();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shot_rect(0, 29, 12, 51, 15),
            "+---------------------+\n"
            "|ab cd ef gh          |\n"
            "| [Any key to return] |\n"
            "+---------------------+");
  EXPECT_EQ(platform::console().bells(), bells);
}

// With no text lines the height is 2, which gives three rows: frame, prompt and frame, on rows 12
// to 14.
TEST_F(HelpTest, EmptyTopicShowsOnlyThePrompt) {
  load("<none>\n<next>\nx\n");
  ui::set_help_key("none");
  user({kShot, 'x'});
  ui::show_help();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shot_rect(0, 29, 11, 51, 15),
            "                       \n"
            "+---------------------+\n"
            "| [Any key to return] |\n"
            "+---------------------+\n"
            "                       ");
}

TEST_F(HelpTest, HelpWindowIsBlackOnCyan) {
  load("<k>\nab\n");
  ui::set_help_key("k");
  std::string attrs;
  // user() keeps only the text of the screen, so this test sets its own handler to read the
  // colours while the window is up. A topic of one line starts at column 29 on row 12, which puts
  // these three cells on the top frame. Attribute 30 is background 3, cyan, with foreground 0,
  // black.
  pc.host.on_idle = [&] {
    attrs = platform::fake::attr_picture(pc.machine.screen(), 30, 12, 32, 12);
    pc.machine.type_key('x');
    return true;
  };
  ui::show_help();
  EXPECT_EQ(attrs, "30 30 30");
}

// Thirty lines of 78 characters ask for width 81 and height 32, more than the screen has. The
// window is held to 80 columns and 25 rows: two for the frame, one for the prompt and 22 for text.
// Row 22 of the picture is therefore line V, the 22nd letter, and the lines after it are not
// shown.
TEST_F(HelpTest, OversizedTopicStaysOnTheScreen) {
  std::string file = "<big>\n";
  for (int i = 0; i < 30; ++i) {
    file += char('A' + i % 26);
    file.append(77, '=');
    file += '\n';
  }
  load(file);
  ui::set_help_key("big");
  const std::string before = screen();
  user({kShot, 'x'});
  ui::show_help();
  ASSERT_EQ(shots.size(), 1u);
  const std::string& s = shots[0];
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(s.substr(r * 81, 80));
  EXPECT_EQ(rows[0], "+" + std::string(78, '-') + "+");
  EXPECT_EQ(rows[1], "|A" + std::string(76, '=') + " |");  // cut to 77 characters
  EXPECT_EQ(rows[22], "|V" + std::string(76, '=') + " |");  // the 22nd line is the last shown
  EXPECT_EQ(rows[23], "| [Any key to return]" + std::string(58, ' ') + "|");
  EXPECT_EQ(rows[24], "+" + std::string(78, '-') + "+");
  // Nothing left behind once it closes.
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(ui::window_state.open_count, 0);
}

// On 24 rows the longest topic keeps every line: the prompt goes on the bottom frame. So it
// does when the screen shrinks to 24 rows with the topic up.
TEST_F(HelpTest, TheLongestTopicFitsTwentyFourRowsWithThePromptOnItsFrame) {
  // Twenty-two lines with a prompt row and two frame rows would need 25 rows. With 24 the text
  // rows are all kept and the prompt moves into the frame.
  std::string file = "<long>\n";
  for (int i = 0; i < 22; ++i) file += std::string(1, char('A' + i)) + " line\n";
  load(file);
  ui::set_help_key("long");
  ui::follow_screen_size();
  std::vector<std::string> pictures;
  auto shoot = [&] {
    pictures.push_back(platform::fake::text_picture(pc.machine.screen(), 29, 1, 51, 24));
  };
  // The first round opens help on a screen already at 24 rows, the second opens it at 25 rows and
  // shrinks the screen under it. Both must end in the same picture.
  for (const bool resized_while_up : {false, true}) {
    pc.host.resize_terminal(80, resized_while_up ? 25 : 24);
    pc.machine.wait_ticks(0);
    // Each round makes a new handler, so step starts at 0 again. The first wait does the resize if
    // there is one, takes the picture and types x; a further wait gets no key, so each round adds
    // one picture.
    pc.host.on_idle = [&, step = 0]() mutable {
      if (step == 0 && resized_while_up) {
        pc.host.resize_terminal(80, 24);
        pc.machine.wait_ticks(0);
      }
      if (step++ > 0) return false;
      shoot();
      pc.machine.type_key('x');
      return true;
    };
    ui::show_help();
  }
  ASSERT_EQ(pictures.size(), 2u);
  std::string want = "+" + std::string(21, '-') + "+";  // the narrowest window, centred
  for (int i = 0; i < 22; ++i)
    want += "\n|" + std::string(1, char('A' + i)) + " line" + std::string(15, ' ') + "|";
  want += "\n+ [Any key to return]-+";
  EXPECT_EQ(pictures[0], want);
  EXPECT_EQ(pictures[1], want) << "resized while up";
}

// Each file must leave the index within its bound and the screen as it was, whatever it holds. A
// file that gives no topic x skips the frame checks but still has to pass the others.
TEST_F(HelpTest, DamagedFilesNeverCrashOrHang) {
  std::string junk;
  // A fixed formula gives the same bytes in each run, so a failure can be repeated. As 37 is odd,
  // the values go through all 256 codes before they repeat, including the control codes and the <
  // and > of headers.
  for (int i = 0; i < 5000; ++i) junk += char((i * 37 + 11) % 256);
  std::string many;
  for (int i = 0; i < 60; ++i) many += "<x>\n" + std::string(200, 'a') + "\n";
  struct Case {
    const char* name;
    std::string contents;
  };
  // The text with NUL bytes is given its length, 20, because a string made from the bare literal
  // would end at the first NUL.
  const Case cases[] = {
      {"binary junk", "<x>\n" + junk},
      {"NUL bytes", std::string("<x\0y>\n\0\0\0\n<x>\na\0b\r\r\n", 20)},
      {"a huge line", "<x>\n" + std::string(300000, 'q')},
      {"more than 50 topics", many},
      {"no headers", std::string(1000, '-') + "\n text\n"},
      {"only a header without >", "<xxxxxxxxxxxxxxxxxxxxxxxx"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::reset_help_state();
    load(c.contents);
    EXPECT_LE(ui::help_state.topic_count, ui::kMaxHelpTopics);
    // A window is already open underneath, so the checks after help can tell that it closed its
    // own window and left this one: the count must be 1, not 0.
    ui::open_window(3, 3, 30, 10, 7, 0, 1);
    const std::string before = screen();
    ui::set_help_key("x");
    shots.clear();
    user({kShot, 'x'});
    ui::show_help();
    if (const ui::HelpTopic* t = ui::find_help_topic("x")) {
      // Whatever the text held, it stayed inside the window's frame.
      ASSERT_EQ(shots.size(), 1u);
      // Works out the place of the window from the topic's size, held to what the screen can take.
      // A line of 200 characters gives three pieces, so height 5 and width 81, cut to 80: left is
      // 1, top is (25 - 5) / 2 + 1 = 11 and bottom is 16.
      const int width = std::min(t->width, 80), height = std::min(t->height, 24);
      const int left = (80 - width) / 2 + 1, top = (25 - height) / 2 + 1;
      const int right = left + width - 1, bottom = top + height;
      EXPECT_EQ(shot_rect(0, left, top, right, top), "+" + std::string(width - 2, '-') + "+");
      EXPECT_EQ(shot_rect(0, left, bottom, right, bottom),
                "+" + std::string(width - 2, '-') + "+");
      // Text that ran past its row, or a control code that moved the cursor, would overwrite one
      // of these border cells.
      for (int r = top + 1; r < bottom; ++r) {
        EXPECT_EQ(shot_rect(0, left, r, left, r), "|") << "row " << r;
        EXPECT_EQ(shot_rect(0, right, r, right, r), "|") << "row " << r;
      }
      EXPECT_NE(shot_rect(0, left, bottom - 1, right, bottom - 1).find("[Any key to return]"),
                std::string::npos);
    }
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(ui::window_state.open_count, 1);
    ui::close_window();
  }
}

// Each row gets its own letter and colour, so a row put back in the wrong place or without its
// colours would show. The cells are compared whole, because a picture of the text would miss the
// attributes.
TEST_F(HelpTest, ScreenCursorAndColoursComeBackAfterHelp) {
  load("<k>\none line of help\n");
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  for (int r = 2; r <= 22; ++r) {
    platform::console().set_attribute(uint8_t(r * 7));
    ui::put_text_at(2, r, std::string(78, char('a' + r)).c_str());
  }
  platform::console().go_to(5, 6);
  std::vector<platform::Cell> before(platform::screen().cells(),
                                     platform::screen().cells() + platform::screen().cell_count());
  ui::set_help_key("k");
  user({kShot, 'x'});
  ui::show_help();
  ASSERT_EQ(shots.size(), 1u);
  // Without this check the comparison below would also pass if help had not been shown at all.
  EXPECT_NE(shots[0], screen());  // it was up
  std::vector<platform::Cell> after(platform::screen().cells(),
                                    platform::screen().cells() + platform::screen().cell_count());
  EXPECT_TRUE(before == after);
  EXPECT_EQ(platform::console().where_x(), 5);
  EXPECT_EQ(platform::console().where_y(), 6);
  // The cells get their colours back, but the console's current attribute does not: the loop last
  // set 22 * 7 = 0x9A, and 0x1B is what is left.
  EXPECT_EQ(platform::console().attribute(), 0x1B);  // light cyan on blue, no menu bar up
  EXPECT_STREQ(ui::current_help_key, "k");
}

// A second F1 must neither close the help window nor open another, while any other key closes it
// and is used up by doing so. That is why get_key returns y and not x.
TEST_F(HelpTest, F1ThroughGetKeyShowsHelpAndInsideHelpIsSwallowed) {
  load("<k>\ntext\n");
  ui::set_help_key("k");
  // F1, then F1 again inside the help window, then x closes it; get_key returns y.
  user({keys::kF1, kShot, keys::kF1, kShot, 'x', kShot, 'y'});
  EXPECT_EQ(ui::get_key(), 'y');
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_NE(shots[0].find("[Any key to return]"), std::string::npos);
  EXPECT_EQ(shots[1], shots[0]);  // still up after the second F1
  EXPECT_EQ(shots[2].find("[Any key to return]"), std::string::npos);
}

TEST_F(HelpTest, LooksInTheCurrentDirectoryFirstThenBesideTheProgram) {
  namespace fs = std::filesystem;
  // /proc/self/exe is a link to the running test program, so its parent is the directory beside
  // the program.
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string name = std::string("lookup_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           ".hlp";
  // The hash of the program's directory goes into the name, so that test programs in different
  // build trees do not use the same directory.
  const fs::path elsewhere = fs::temp_directory_path() / ("help_test_cwd_" + std::to_string(
                                                              fs::hash_value(exe_dir)));
  fs::create_directories(elsewhere);
  std::ofstream(exe_dir / name) << "<beside>\nx\n";
  const fs::path old_cwd = fs::current_path();
  fs::current_path(elsewhere);

  // The order the programs give.
  ui::set_help_dirs({".", exe_dir.string()});
  ui::load_help_index(name.c_str());
  EXPECT_NE(ui::find_help_topic("beside"), nullptr);
  // Both directories now hold a file of this name. The one in the current directory is used and
  // the other is not merged in, so the topic found a moment ago is gone.
  std::ofstream(elsewhere / name) << "<here>\nx\n";
  ui::load_help_index(name.c_str());
  EXPECT_NE(ui::find_help_topic("here"), nullptr);
  EXPECT_EQ(ui::find_help_topic("beside"), nullptr);

  // Goes back before the directory is deleted, since later tests build their file paths from the
  // current directory.
  fs::current_path(old_cwd);
  fs::remove(exe_dir / name);
  fs::remove_all(elsewhere);
}

// F1 is used up even with no index to search: get_key goes on waiting and returns the y, and no
// window is left open.
TEST_F(HelpTest, MissingFileStillTakesF1) {
  ui::load_help_index("no-such-help-file-anywhere.hlp");
  EXPECT_EQ(ui::help_state.topic_count, 0);
  ui::set_help_key("varnoket");
  user({keys::kF1, kShot, 'y'});
  EXPECT_EQ(ui::get_key(), 'y');
  EXPECT_EQ(ui::window_state.open_count, 0);
}

// Start-up finds the file and reads none of it; the first F1 indexes it and shows the topic.
TEST_F(HelpTest, DeferredIndexIsReadAtTheFirstF1) {
  // Written by hand because load() would index the file at once. The topic count is 0 after the
  // deferring call and 1 after the first F1, which shows when the reading took place.
  std::ofstream(path, std::ios::binary) << "<screen>\nthe screen's help\n";
  ui::defer_help_index(path.c_str());
  EXPECT_EQ(ui::help_state.topic_count, 0);
  ui::set_help_key("screen");
  user({keys::kF1, kShot, 'x', 'y'});
  EXPECT_EQ(ui::get_key(), 'y');
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].find("the screen's help"), std::string::npos);
  EXPECT_EQ(ui::help_state.topic_count, 1);
}

// A help file that is a FIFO (or a link to a terminal) would hang start-up: no help instead.
TEST_F(HelpTest, HelpFileThatIsNoPlainFileIsNoHelp) {
  // Opening a FIFO to read normally blocks until something opens it to write, so a plain open
  // would stop the test here. The name holds the process number to keep parallel runs apart, and
  // the test removes the FIFO itself because TearDown() removes only path.
  const std::string fifo = ::testing::TempDir() + "help-fifo-" + std::to_string(::getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ui::load_help_index(fifo.c_str());
  EXPECT_EQ(ui::help_state.file, nullptr);
  EXPECT_EQ(ui::help_state.topic_count, 0);
  std::remove(fifo.c_str());
}

// A help file past the bound is not read at all (its index would scan it all): F1 says why.
TEST_F(HelpTest, AFileLargerThanTheBoundIsRefusedAndF1SaysSo) {
  const std::string name = "big" + std::to_string(::getpid()) + ".hlp";
  path = name;  // a short name, which the message gives whole
  // Tries the largest size still accepted and the first one refused, so a bound that is off by one
  // fails on one side or the other.
  for (const long size : {ui::kMaxHelpFileBytes, ui::kMaxHelpFileBytes + 1}) {
    SCOPED_TRACE(size);
    // Opening the stream empties the file left by the round before, so each size starts from the
    // same short topic.
    std::ofstream(path, std::ios::binary) << "<k>\ntext\n";
    std::filesystem::resize_file(path, std::uintmax_t(size));  // a sparse tail of NULs
    ui::load_help_index(name.c_str());
    ui::set_help_key("k");
    shots.clear();
    // Esc closes whichever window F1 brought up, the help text or the message about the refused
    // file, and so the same steps serve both sizes.
    user({keys::kF1, kShot, keys::kEsc, 'y'});
    EXPECT_EQ(ui::get_key(), 'y');
    ASSERT_EQ(shots.size(), 1u);
    if (size == ui::kMaxHelpFileBytes) {
      EXPECT_NE(ui::find_help_topic("k"), nullptr);
      EXPECT_EQ(ui::help_state.refused, "");
      EXPECT_NE(shots[0].find("[Any key to return]"), std::string::npos);
    } else {
      EXPECT_EQ(ui::help_state.file, nullptr);
      EXPECT_EQ(ui::help_state.topic_count, 0);
      EXPECT_EQ(ui::help_state.refused, name + " is larger than 1 MiB: not read, no help");
      EXPECT_NE(shots[0].find("is larger than 1 MiB"), std::string::npos);
      EXPECT_NE(shots[0].find("(Press [Esc])"), std::string::npos);
    }
  }
}

// While a field is being edited its own help key decides, and a null key means no help: the
// screen's key is not used in its place.
TEST_F(HelpTest, FieldHelpKeyWinsEvenWhenNull) {
  load("<screen>\nthe screen's help\n<field>\nthe field's help\n");
  ui::set_help_key("screen");
  ui::open_window(1, 20, 80, 24, 15, 0, 1);
  char buffer[] = "abc";
  for (const char* key : {static_cast<const char*>(nullptr), "field"}) {
    SCOPED_TRACE(key ? key : "null");
    shots.clear();
    ui::Field form[] = {{.row = 2, .column = 3, .buffer = buffer, .template_text = "___",
                         .help_key = key},
                        {}};
    // With a key, the first Esc closes the help window and the second ends the form. With null no
    // window comes up, so the first Esc already ends the form and the second is not asked for.
    user({keys::kF1, kShot, keys::kEsc, keys::kEsc});
    EXPECT_EQ(ui::run_form(form, 0, 1), keys::kEsc);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].find("the screen's help"), std::string::npos);
    EXPECT_EQ(shots[0].find("the field's help") != std::string::npos, key != nullptr);
  }
}

TEST_F(HelpTest, PopdownHelpFollowsTheHighlightedItem) {
  load("<first>\nabout the first item\n<second>\nabout the second item\n"
       "<screen>\nthe screen's help\n");
  ui::set_help_key("screen");
  const ui::MenuItem items[] = {{"First item", "first", 'f', nullptr},
                                 {"Second item", "second", 's', nullptr}};
  ui::PopdownMenu bar[] = {
      ui::popdown("Menu", nullptr, items),
      ui::command_menu("Single", nullptr, 's', nullptr),
      {},
  };
  // The first two help windows are each closed by x, so the menu sees only the moves between
  // items. After Right no help window comes up, so there is no x and the Esc goes to the menu
  // itself.
  user({keys::kF1, kShot, 'x', keys::kDown, keys::kF1, kShot, 'x',
        keys::kRight, keys::kF1, kShot, keys::kEsc});
  ui::run_menu_bar(bar, 1);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_NE(shots[0].find("about the first item"), std::string::npos);
  EXPECT_NE(shots[1].find("about the second item"), std::string::npos);
  // The item-less menu has no help of its own, and the screen's key does not stand in.
  EXPECT_EQ(shots[2].find("[Any key to return]"), std::string::npos);
  EXPECT_EQ(shots[2].find("the screen's help"), std::string::npos);
}

}  // namespace
