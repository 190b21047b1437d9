// The directory screen on the fake platform: the heading, key line and entries as pictures,
// the list keys (Ins, F3, Del, F2), the entry form and its checks, choosing an entry for the
// next call, the first entry made when there is no phone.dir, and F1 everywhere.
#include "directory/directory_screen.h"

#include <filesystem>
#include <fstream>

#include "platform/keys.h"
#include "serial/modem.h"
#include "terminal/connection.h"
#include "tests/directory/directory_fixture.h"
#include "tests/varnoket/fixture.h"
#include "ui/help.h"

namespace directory::testing {
namespace {

using keys::kDel, keys::kDown, keys::kEnter, keys::kEsc, keys::kF1, keys::kF2, keys::kF3,
    keys::kIns, keys::kTab, keys::kUp;

// Besides being the expected text of row 1, the string is a ruler: the first test takes find() of
// a word as the column where that field must stand. Changing its spacing therefore moves what is
// accepted below it. "Phone", for instance, begins at offset 22, and so must the numbers in the
// entry rows.
const std::string kHeading =
    " Name                 Phone Number           Parity Stop Len Baud  Script";

// Row 25's bytes as they stand in display memory.
std::string raw_row(const Shot& s, int r) {
  // The cells are read one by one so that the key line's arrow and Enter glyphs can be compared by
  // their character codes, 0x18, 0x19, 0x11, 0xC4 and 0xD9.
  std::string out;
  for (int c = 1; c <= 80; ++c) out += char(s.screen.at(c, r).ch);
  return out;
}
// For a string of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// result is empty and not an error.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Joins key sequences in the order they are to be pressed. The left operand is taken by value, so
// the caller's vector stays as it was. A bare braced list cannot be an operand of +, which is why
// the tests spell out std::vector<int>{...}.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs the directory helpers on top of the whole program's fixture. The program is started before
// each test body, so the screen under the directory is the real one, and the phone.dir a test
// writes comes after startup.
class DirectoryScreenTest : public DirectoryTestOn<varnoket::testing::VarnoketTest> {
 protected:
  void SetUp() override { varnoket::startup(); }
  // An interior row of the list window: screen row 2 + r, columns 2-79.
  std::string list_row(const Shot& s, int r) { return s.row(2 + r, 2, 79); }
};

TEST_F(DirectoryScreenTest, HeadingKeyLineAndEntriesUnderTheirWords) {
  // The two records differ in every field, so a swapped column would show. Stop bits come before
  // the word length in the arguments, as they do on the screen, and " 300" is padded on the left
  // to the four places of the speed.
  write_file(kDirectoryFile, record("Alpha BBS", "555-1234", "Even", '1', '7', "2400", "LOGIN") +
                                 record("Beta", "9,5550000", "None", '2', '8', " 300"));
  const std::string before = picture(1, 1, 80, 25);
  // kShot is a step of the script and not a key: it keeps the screen, the window and the form's
  // field number at that moment in shots. Here it comes before Esc, while the list is still open.
  ASSERT_TRUE(run_directory({kShot, kEsc}));
  ASSERT_EQ(shots.size(), 1u);
  const Shot& s = shots[0];

  EXPECT_EQ(s.row(1), kHeading + std::string(80 - kHeading.size(), ' '));
  EXPECT_EQ(trimmed(raw_row(s, 25)),
            "\x18\x19\x11\xC4\xD9:Select Esc:Return F2:Write Directory F3:Modify Ins:Insert "
            "Del:Delete");
  // The two ends and the middle stand for the whole row; the ends would show a bar that is
  // coloured only as far as its text goes.
  for (int c : {1, 40, 80}) {
    EXPECT_EQ(s.attr(c, 1), 0x1F);
    EXPECT_EQ(s.attr(c, 25), 0x1F);
  }
  EXPECT_EQ(s.picture(1, 2, 80, 6),
            "+------------------------------------------------------------------------------+\n"
            "|Alpha BBS            555-1234                Even    1   7  2400  LOGIN       |\n"
            "|Beta                 9,5550000               None    2   8   300              |\n"
            "|                                                                              |\n"
            "|                                                                              |");
  EXPECT_EQ(s.row(24), "+" + std::string(78, '-') + "+");
  // The fields stand under the heading's words: name, number, speed and script where they
  // begin, the others within them.
  const std::string entry = s.row(3);
  // Offsets in the two strings can be compared directly, as both begin at screen column 1: the
  // entry has the frame at offset 0 where the heading has a blank.
  EXPECT_EQ(entry.find("Alpha"), kHeading.find("Name"));
  EXPECT_EQ(entry.find("555-1234"), kHeading.find("Phone"));
  EXPECT_EQ(entry.find("2400"), kHeading.find("Baud"));
  EXPECT_EQ(entry.find("LOGIN"), kHeading.find("Script"));
  struct Under {
    const char* value;
    const char* word;
  } under[] = {{"Even", "Parity"}, {"1", "Stop"}, {"7", "Len"}};
  // The search starts one place left of the word, so a value that slipped one column to the left
  // is found and fails the first check. It cannot start at 0: "1" would be met in "555-1234". For
  // Stop, at offsets 52 to 55, the search starts at 51 and finds the "1" at 54, which ends at 55,
  // within the limit of 56.
  for (const Under& u : under) {
    const size_t at = entry.find(u.value, kHeading.find(u.word) - 1);
    EXPECT_GE(at, kHeading.find(u.word)) << u.word;
    EXPECT_LE(at + std::strlen(u.value), kHeading.find(u.word) + std::strlen(u.word)) << u.word;
  }
  // Item 1 highlighted black on light grey, the others in the window's colours; no cursor.
  for (int c = 2; c <= 79; ++c) {
    EXPECT_EQ(s.attr(c, 3), 0x70) << c;
    EXPECT_EQ(s.attr(c, 4), 0x07) << c;
  }
  EXPECT_EQ(s.window.cursor_column, 0);
  // Esc gives back the screen as it was.
  EXPECT_EQ(picture(1, 1, 80, 25), before);
}

// Runs each row on a fresh list of entries A1, A2 and so on, followed by the blank line item,
// which names() gives as "<blank>". Ins leaves an entry with an empty name even when the form is
// left by Esc, and Up on the first item goes round to the last.
TEST_F(DirectoryScreenTest, ListKeys) {
  struct Case {
    const char* name;
    int entries;
    std::vector<int> keys;  // after which the test presses Esc until the screen closes
    std::vector<std::string> after;
    int highlighted;  // the item highlighted at the end
    bool form_opened;
  } cases[] = {
      {"Ins inserts before the highlighted entry", 3, {kDown, kIns, kEsc}, {"A1", "", "A2", "A3", "<blank>"}, 2, true},
      {"Ins on the blank line item adds at the end", 2, {kDown, kDown, kIns, kEsc}, {"A1", "A2", "", "<blank>"}, 3, true},
      {"Ins with 49 entries does nothing", 49, {kIns}, {}, 1, false},
      {"F3 on the blank line item does nothing", 1, {kDown, kF3}, {"A1", "<blank>"}, 2, false},
      {"Del removes the entry", 3, {kDown, kDel}, {"A1", "A3", "<blank>"}, 2, false},
      {"Del above the blank line item: the highlight stays on the row", 3, {kDown, kDown, kDel}, {"A1", "A2", "<blank>"}, 3, false},
      {"Del on the blank line item does nothing", 2, {kUp, kDel}, {"A1", "A2", "<blank>"}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_directory();
    shots.clear();
    write_entries(c.entries);
    const std::string file = read_file(kDirectoryFile);
    // The highest field number seen in any shot; 0 means that no form was open. The last shot
    // alone would not do: in the Ins rows the form is open after kIns but closed again by the kEsc
    // that follows, so a shot is taken after each key.
    int field_seen = 0;
    std::vector<int> steps;
    for (int k : c.keys) {
      steps.push_back(k);
      steps.push_back(kShot);
    }
    ASSERT_TRUE(run_directory(steps + std::vector<int>{kEsc}));
    for (const Shot& s : shots) field_seen = std::max(field_seen, s.field);
    EXPECT_EQ(field_seen != 0, c.form_opened);
    // An empty list means that the names are not compared, as in the row with 49 entries.
    if (!c.after.empty()) {
      EXPECT_EQ(names(), c.after);
    }
    const Shot& last = shots.back();
    // The window keeps the top item and the row in the window, both counted from 1. With item 11
    // on top, row 20 is item 11 + 20 - 1 = 30.
    EXPECT_EQ(last.window.first_item + last.window.current_row - 1, c.highlighted);
    EXPECT_EQ(read_file(kDirectoryFile), file) << "the file changes only by saving";
  }
}

TEST_F(DirectoryScreenTest, DelRedrawsTheShownPartAndBlanksOnlyBelowIt) {
  write_entries(30);  // 31 items in 21 rows
  // Ctrl-End goes to item 31, which puts item 31 - 21 + 1 = 11 on the top row; Up then highlights
  // A30, on row 20. Deleting it leaves 30 items, of which 11 to 30 fill rows 1 to 20. The list is
  // not scrolled back to item 10 to fill row 21, so that row has to be blanked.
  ASSERT_TRUE(run_directory({keys::kCtrlEnd, kUp, kShot, kDel, kShot, kEsc}));
  ASSERT_EQ(shots.size(), 2u);
  const Shot& before = shots[0];
  const Shot& after = shots[1];
  EXPECT_EQ(before.window.first_item, 11);
  EXPECT_EQ(trimmed(list_row(before, 20)), "A30                  30                      Even    1   7  2400");
  EXPECT_EQ(after.window.first_item, 11);
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(list_row(after, r), list_row(before, r)) << r;
  EXPECT_EQ(list_row(after, 20), std::string(78, ' ')) << "the blank line item moved up";
  EXPECT_EQ(list_row(after, 21), std::string(78, ' '));
  // List row 20 is screen row 22, the window's frame taking row 2.
  EXPECT_EQ(after.attr(2, 22), 0x70) << "the highlight stays on row 20";
  EXPECT_EQ(after.attr(2, 23), 0x07);
  EXPECT_EQ(after.row(24), before.row(24));
  // 29 entries and the blank line item.
  EXPECT_EQ(names().size(), 30u);
}

TEST_F(DirectoryScreenTest, F2WritesTheListAndF3EditsAndSavesAnEntry) {
  write_entries(3);
  // Del alone changes only the list in memory; F2 then writes what is left. The blank line item is
  // not written as a record.
  ASSERT_TRUE(run_directory({kDel, kF2, kEsc}));
  EXPECT_EQ(read_file(kDirectoryFile), record("A2", "2") + record("A3", "3"));

  // F3, a new name over the old, F2: the entry and the whole list are written.
  ASSERT_TRUE(run_directory(std::vector<int>{kDown, kF3, keys::kCtrlD} + text("Gamma") +
                            std::vector<int>{kF2, kShot, kEsc}));
  EXPECT_EQ(names(), (std::vector<std::string>{"A2", "Gamma", "<blank>"}));
  EXPECT_EQ(read_file(kDirectoryFile), record("A2", "2") + record("Gamma", "3"));
  EXPECT_EQ(shots.back().field, 0) << "the form closed";
  EXPECT_EQ(shots.back().window.current_row, 2) << "the highlight stays on the entry";

  // Esc in the form keeps the entry as it was.
  ASSERT_TRUE(run_directory(std::vector<int>{kF3} + text("Zeta") + std::vector<int>{kEsc, kEsc}));
  // Two Escs were needed here, one for the form and one for the list. After F2 in the form a
  // single one was enough, since F2 closes the form itself.
  EXPECT_EQ(names(), (std::vector<std::string>{"A2", "Gamma", "<blank>"}));
}

// Values begin at column 35, the form's left edge at 20 plus 15 places of frame and label. Row 7
// is the name and row 8 the number, so the attributes read at column 35 compare the field being
// edited with one that is not.
TEST_F(DirectoryScreenTest, EntryForm) {
  write_file(kDirectoryFile, record("Alpha BBS", "555-1234", "Even", '1', '7', "2400", "LOGIN"));
  ASSERT_TRUE(run_directory({kF3, kShot, kEsc, kShot, kEsc}));
  const Shot& s = shots.at(0);
  EXPECT_EQ(s.picture(20, 5, 56, 15),
            "+--- Telephone Directory Entry -----+\n"
            "|                                   |\n"
            "| Name:        Alpha BBS            |\n"
            "| Phone:       555-1234             |\n"
            "| Parity:      Even                 |\n"
            "| Stop Bits:   1                    |\n"
            "| Word Length: 7                    |\n"
            "| Baud Rate:   2400                 |\n"
            "| Script:      LOGIN                |\n"
            "|                                   |\n"
            "+-----------------------------------+");
  EXPECT_EQ(trimmed(s.row(25)), " F2:Write Changes to Directory     Esc:Ignore Entry   F1:Help");
  EXPECT_EQ(s.attr(25, 6), 0x0F) << "the window white on black";
  EXPECT_EQ(s.attr(35, 7), 0x1B) << "the name field being edited: light cyan on blue";
  EXPECT_EQ(s.attr(35, 8), 0x0F);
  EXPECT_EQ(s.field, 1);
  // Esc: the form closes and the list's key line is back.
  EXPECT_EQ(shots.at(1).field, 0);
  EXPECT_EQ(shots[1].picture(20, 5, 56, 15).find("Telephone Directory Entry"), std::string::npos);
  EXPECT_EQ(raw_row(shots[1], 25).substr(0, 12), "\x18\x19\x11\xC4\xD9:Select");
}

TEST_F(DirectoryScreenTest, OtherKeysThatEndTheFormGoOnInTheSameField) {
  // The number has 20 digits, the full width of its field, so End finds no free place after the
  // last character.
  write_file(kDirectoryFile, record("A", "12345678901234567890"));
  // PgDn on the number; End on the number, whose last place is taken.
  ASSERT_TRUE(run_directory({kF3, kTab, keys::kPgDn, kShot, keys::kEnd, kShot, keys::kF5, kShot,
                             kEsc, kEsc}));
  ASSERT_EQ(shots.size(), 3u);
  for (const Shot& s : shots) EXPECT_EQ(s.field, 2);
}

constexpr const char* kBadSpeed =
    "Baud Rate must be 110,150,300,600,1200,2400,4800,9600 or 19K2 to 4M (F1)";

// Each row types a bad value over a good record and presses F2. The check must show its message,
// go back to the field at fault once the box is closed, and leave both the entry in memory and the
// file alone.
TEST_F(DirectoryScreenTest, ValidationMessagesReturnToTheirField) {
  struct Case {
    const char* name;
    int field;          // the field typed into
    std::string typed;  // over the field's start
    const char* message;
    int back_to;
  } cases[] = {
      {"parity X", 3, "X", "Parity must be None, Odd, or Even", 3},
      {"stop bits 3", 4, "3", "Stop Bits must 1 or 2", 4},
      {"word length 6", 5, "6", "Word Length must be 7 or 8", 5},
      {"speed 7200", 6, "7200", kBadSpeed, 6},
      {"speed blank", 6, "    ", kBadSpeed, 6},
      {"speed 12 then a letter", 6, "12x0", kBadSpeed, 6},
      {"speed label of none", 6, "19K3", kBadSpeed, 6},
      {"the first failure counts", 3, "Q", "Parity must be None, Odd, or Even", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_directory();
    shots.clear();
    write_file(kDirectoryFile, record("A", "1", "Even", '1', '7', c.field == 3 ? "9600" : "2400"));
    // Field n is reached by n - 1 Tabs, as the form opens on field 1.
    std::vector<int> steps{kF3};
    for (int i = 1; i < c.field; ++i) steps.push_back(kTab);
    steps = steps + text(c.typed);
    if (c.field == 4 || c.field == 5) steps.push_back(kUp);  // a 1-place field: typing moved on
    // The first shot has the message box, the second the form behind it. The three Escs close the
    // box, the form and the list, in that order.
    steps = steps + std::vector<int>{kF2, kShot, kEsc, kShot, kEsc, kEsc};
    ASSERT_TRUE(run_directory(steps));
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_NE(shots[0].row(12).find(c.message), std::string::npos) << shots[0].row(12);
    EXPECT_NE(shots[0].row(13).find("(Press [Esc])"), std::string::npos);
    EXPECT_EQ(shots[1].field, c.back_to);
    EXPECT_EQ(shots[1].row(12).find(c.message), std::string::npos) << "the box closed";
    EXPECT_EQ(read_file(kDirectoryFile).substr(0, 1), "A") << "nothing stored";
    EXPECT_EQ(baud_value(*entry_at(1)), c.field == 3 ? 9600 : 2400);
  }
}

TEST_F(DirectoryScreenTest, ParityIsTakenByItsFirstLetterInEitherCase) {
  write_entries(1);
  // The blank after "odd" matters: typing goes over the old text, and without it the "n" of "Even"
  // would stay in the fourth place.
  ASSERT_TRUE(run_directory(std::vector<int>{kF3, kTab, kTab} + text("odd ") +
                            std::vector<int>{kF2, kEsc}));
  EXPECT_EQ(std::string(entry_at(1)->parity_text, 4), "Odd ");
  EXPECT_EQ(read_file(kDirectoryFile), record("A1", "1", "Odd "));
  // "nOne": only the first letter is looked at and changed.
  ASSERT_TRUE(run_directory(std::vector<int>{kF3, kTab, kTab} + text("nOne") +
                            std::vector<int>{kF2, kEsc}));
  EXPECT_EQ(std::string(entry_at(1)->parity_text, 4), "NOne");
}

// The port starts as 8 data bits, no parity and 2 stop bits, and the entry asks for 7E1 at 1200,
// so each part of the format has to change. The bytes sent by modem_init are cleared, leaving only
// what choosing the entry sends.
TEST_F(DirectoryScreenTest, ChoosingAnEntryPutsItInForceWithoutDialling) {
  terminal::comm_state.direct = 0;
  write_file(kDirectoryFile,
             record("Test", "5551234", "Even", '1', '7', "1200", "LOGIN") + record("B", "2"));
  serial::comm_params.word_length = 8;
  serial::comm_params.parity = 0;
  serial::comm_params.stop_bits = 2;
  serial::modem_init(0);
  line().sent.clear();
  const std::string before = picture(1, 1, 80, 25);

  // No Esc follows: choosing an entry closes the screen by itself. The shot falls while the modem
  // is being set up, when the box is still on the screen.
  ASSERT_TRUE(run_directory({kEnter, kShot}));
  ASSERT_FALSE(shots.empty());
  EXPECT_EQ(shots[0].picture(30, 11, 50, 13),
            "+-------------------+\n"
            "|Initializing Modem |\n"
            "+-------------------+");
  EXPECT_EQ(shots[0].attr(31, 12), 0x30);
  EXPECT_EQ(line().format, (platform::LineFormat{1200, 7, 'E', 1}));
  EXPECT_EQ(serial::comm_params.baud, 1200);
  EXPECT_EQ(line().sent_text(), std::string(serial::kModemReset, 4) + "AT&C1E0M1S7=60S11=55V1X3S0=0\r")
      << "the modem set up again, nothing dialled";
  // The number keeps the directory field's 20 places, 7 digits and 13 blanks, and the dial command
  // below sends the blanks too.
  EXPECT_EQ(std::string(terminal::comm_state.phone_number), "5551234" + std::string(13, ' '));
  EXPECT_EQ(std::string(terminal::comm_state.script_file_name), "LOGIN.scr");
  EXPECT_EQ(picture(1, 1, 80, 25), before) << "the directory closed";

  // Place Call dials that number.
  line().sent.clear();
  // The modem's answer is put on the line beforehand, 5 seconds ahead on the fake clock, because
  // the result is already checked when cmd_place_call returns.
  line().send_at(pc.host.now_us() + 5'000'000, "\r\nCONNECT 1200\r\n");
  pc.host.on_idle = nullptr;
  terminal::cmd_place_call(2, 1);
  EXPECT_EQ(line().sent_text(), "ATDT5551234" + std::string(13, ' ') + "\r");
  EXPECT_EQ(terminal::comm_state.connected, 1);
}

// The fast speeds by their labels: chosen, the speed is in force on the line (past the
// divisor latch's range where it must be); typed in lower case, the label is kept in capitals.
TEST_F(DirectoryScreenTest, FastSpeedLabelsGoIntoForce) {
  // The divisor is 115200 divided by the speed: 1 for 115200 and 6 for 19200. Above 115200 the
  // whole-number quotient is 0, and the latch is expected to read 0 while the line runs at the
  // speed itself. A label is not a plain multiple either: 115K stands for 115200, not 115000.
  const struct {
    const char* label;
    int baud;
    uint16_t divisor;
  } cases[] = {{"115K", 115200, 1}, {"19K2", 19200, 6}, {"921K", 921600, 0}, {" 1M5", 1500000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset_directory();
    write_file(kDirectoryFile, record("Board", "1", "None", '1', '8', c.label));
    ASSERT_TRUE(run_directory({kEnter}));
    EXPECT_EQ(serial::comm_params.baud, c.baud);
    EXPECT_EQ(line().format, (platform::LineFormat{c.baud, 8, 'N', 1}));
    EXPECT_EQ(pc.machine.uart(1).divisor(), c.divisor);
  }
  reset_directory();
  write_entries(1);
  ASSERT_TRUE(run_directory(std::vector<int>{kF3, kTab, kTab, kTab, kTab, kTab} + text("57k6") +
                            std::vector<int>{kF2, kEsc}));
  EXPECT_EQ(read_file(kDirectoryFile), record("A1", "1", "Even", '1', '7', "57K6"));
}

TEST_F(DirectoryScreenTest, ChoosingFromTheMenuShowsTheNumberOnTheStatusLine) {
  write_file(kDirectoryFile, record("Test", "5551234", "Even", '1', '7', "1200"));
  // Goes through the program's own key loop: Alt-D opens the menu, the first Enter takes its first
  // command, and the second chooses the highlighted entry.
  run_keys({keys::alt_letter('d'), kEnter, kEnter});
  EXPECT_EQ(row(25, 57, 70), "5551234       ");
  EXPECT_EQ(row(1, 6, 9), "File") << "the menu bar is back";
}

// Loading accepts a record with values the form would refuse; they are checked when the entry is
// chosen. A refusal must come before anything is put in force, so the speed, the word length and
// the phone number are still those of startup.
TEST_F(DirectoryScreenTest, EntryWithValuesThePortCannotTakeIsRefused) {
  write_file(kDirectoryFile, record("Fast", "1", "Even", '1', '7', "7200") +
                                 record("Odd", "2", "Even", '1', '5', "1200"));
  ASSERT_TRUE(run_directory({kEnter, kShot, kEsc, kShot, kDown, kEnter, kShot, kEsc, kShot, kEsc}));
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_NE(shots[0].row(12).find(kBadSpeed), std::string::npos);
  EXPECT_EQ(shots[1].window.current_row, 1) << "back in the list on the entry";
  EXPECT_NE(shots[2].row(12).find("Word Length must be 7 or 8"), std::string::npos);
  EXPECT_EQ(serial::comm_params.baud, 2400);
  EXPECT_EQ(serial::comm_params.word_length, 7);
  EXPECT_EQ(std::string(terminal::comm_state.phone_number), "");
}

TEST_F(DirectoryScreenTest, WithoutAFileTheFirstEntryIsMadeAtOnce) {
  // These become the new entry's values, so they are set to differ from the 2400 7E1 that the
  // program starts with.
  serial::comm_params.baud = 300;
  serial::comm_params.word_length = 8;
  serial::comm_params.parity = 0;
  serial::comm_params.stop_bits = 2;
  // The first shot comes before any key, which shows that the form opened without one.
  ASSERT_TRUE(run_directory({kShot, kEsc, kShot, kEsc}));
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].field, 1) << "the form is open on the name";
  EXPECT_EQ(shots[0].picture(21, 7, 55, 13),
            " Name:                             \n"
            " Phone:                            \n"
            " Parity:      None                 \n"
            " Stop Bits:   2                    \n"
            " Word Length: 8                    \n"
            " Baud Rate:    300                 \n"
            " Script:                           ");
  // Esc leaves the new entry in the list, which has no blank line item.
  EXPECT_EQ(names(), (std::vector<std::string>{""}));
  EXPECT_EQ(shots[1].field, 0);
  EXPECT_EQ(trimmed(list_row(shots[1], 1)), "                                             None    2   8   300");
  // The new entry lives in memory only, as nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(kDirectoryFile));

  // The next opening shows the list as it was left, without a form. Ins and Esc add a
  // second entry; Del of the last moves the highlight up.
  const std::string first_row = list_row(shots[1], 1);
  shots.clear();
  // Ins puts the new entry before the first, and the highlight stays on row 1. Down then reaches
  // item 2, the last, since this list has no blank line item. Deleting it leaves nothing on row 2,
  // so the highlight has to go up.
  ASSERT_TRUE(run_directory({kShot, kIns, kEsc, kDown, kShot, kDel, kShot, kEsc}));
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].field, 0);
  EXPECT_EQ(list_row(shots[0], 1), first_row);
  EXPECT_EQ(shots[1].window.current_row, 2);
  EXPECT_EQ(shots[2].window.current_row, 1);
  EXPECT_EQ(list_row(shots[2], 2), std::string(78, ' '));
  EXPECT_EQ(names().size(), 1u);

  // Deleting the only entry empties the list and the screen closes.
  ASSERT_TRUE(run_directory({kDel}));
  EXPECT_EQ(directory_list.count, 0);
}

TEST_F(DirectoryScreenTest, AnEndSignalInTheFormGivesTheScreenBack) {
  write_entries(2);
  const std::string before = picture(1, 1, 80, 25);
  const int windows = ui::window_state.open_count;
  // Feeds the program one step at each idle call: F3, then Tab, then the end signal, so that the
  // signal arrives while the form is open on its second field. directory_screen is called
  // directly, since the exception itself is what the test expects.
  pc.host.on_idle = [&, typed = 0]() mutable {
    if (typed < 2) {
      pc.machine.type_key(typed++ ? kTab : kF3);
    } else {
      pc.host.end_flag = true;
    }
    return true;
  };
  EXPECT_THROW(directory_screen(), platform::EndRequested);
  // The exception leaves through the open form and list, and both windows must be closed on the
  // way.
  EXPECT_EQ(ui::window_state.open_count, windows);
  EXPECT_EQ(picture(1, 1, 80, 25), before);
  // strlen stops at the first NUL, so one left between two fields by the form would give less than
  // 74. The separator after the name is checked for the same reason below.
  EXPECT_EQ(std::strlen(entry_at(1)->text()), 74u) << "the entry one line again";
  EXPECT_EQ(working_entry.end, '\0');
  EXPECT_EQ(working_entry.after_name, ' ');
}

TEST_F(DirectoryScreenTest, SaveThatFailsSaysSo) {
  write_entries(1);
  // Set only after the entry is written, as the limit is smaller than a single record and would
  // stop the preparation too.
  FileSizeLimit limit(10);
  ASSERT_TRUE(run_directory({kF2, kShot, kEsc, kEsc}));
  EXPECT_NE(shots.at(0).row(12).find("Cannot write phone.dir: "), std::string::npos)
      << shots[0].row(12);
  // The failed save has not cut short or emptied the file that was there.
  EXPECT_EQ(read_file(kDirectoryFile), record("A1", "1"));
}

// The rule the rows show: the first word of the field plus ".scr", an exact file name first, else
// the one file that differs only in letter case. With no such file, or with more than one, the
// name stays as the entry spells it.
TEST_F(DirectoryScreenTest, ScriptFileNames) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> files;
    std::string expect;
  } cases[] = {
      {"a word", "LOGIN", {}, "LOGIN.scr"},
      {"the first of two words", "LOG IN", {}, "LOG.scr"},
      {"eight letters", "ABCDEFGH", {}, "ABCDEFGH.scr"},
      {"blank: no script", "", {"LOGIN.scr"}, ""},
      {"the file in other letter case", "LOGIN", {"login.scr"}, "login.scr"},
      {"the exact name first", "Login", {"Login.scr", "login.scr"}, "Login.scr"},
      {"two files that match: neither", "LOGIN", {"login.scr", "Login.scr"}, "LOGIN.scr"},
      {"a directory is no script", "LOGIN", {"login.scr/"}, "LOGIN.scr"},
      {"nothing outside the current directory", "../x", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a directory of its own, case0, case1 and so on by its index in the table, so
    // files of one row cannot match in the next. It must be the current one before phone.dir and
    // the scripts are written, as their names are relative.
    std::filesystem::path dir = std::filesystem::current_path() / ("case" + std::to_string(&c - cases));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    for (const std::string& f : c.files) {
      // A name that ends in a slash asks for a directory instead of a file.
      if (f.ends_with("/"))
        std::filesystem::create_directories(f);
      else
        write_file(f.c_str(), "main() {}\n");
    }
    reset_directory();
    write_file(kDirectoryFile, record("A", "1", "Even", '1', '7', "2400", c.script));
    // No screen is run here, so the list has to be loaded before choose_entry can take item 1.
    load_directory();
    ASSERT_EQ(choose_entry(1), 1);
    EXPECT_EQ(std::string(terminal::comm_state.script_file_name), c.expect);
    std::filesystem::current_path(dir.parent_path());
  }
}

TEST_F(DirectoryScreenTest, F1ShowsTheTopicOfTheListAndOfEachField) {
  // The help file is located from this source file's path, not from the current directory, where
  // the tests write their phone.dir.
  const std::filesystem::path help =
      std::filesystem::path(__FILE__).parent_path() / "../../help/varnoket.hlp";
  ui::load_help_index(help.c_str());
  // The first text line of a topic, as the file has it.
  auto first_line = [&](const std::string& key) {
    std::ifstream in(help);
    std::string line;
    // The loop has no body: it ends with the topic's mark, the key in angle brackets, in line, and
    // the next getline reads the text line after it.
    while (std::getline(in, line) && line != "<" + key + ">") {
    }
    std::getline(in, line);
    return line;
  };
  struct Case {
    std::vector<int> reach;
    const char* key;
  } cases[] = {
      {{}, "directry"},
      {{kF3}, "name"},
      {{kF3, kTab}, "phone"},
      {{kF3, kTab, kTab}, "parity"},
      {{kF3, kTab, kTab, kTab}, "stopbits"},
      {{kF3, kTab, kTab, kTab, kTab}, "wordlen"},
      {{kF3, kTab, kTab, kTab, kTab, kTab}, "baud"},
      {{kF3, kTab, kTab, kTab, kTab, kTab, kTab}, "script"},
  };
  write_entries(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    shots.clear();
    const std::string want = first_line(c.key);
    // An empty string is found in any row, so without this check a missing topic would pass the
    // comparison below.
    ASSERT_FALSE(want.empty());
    // The first Esc closes the help and the second shot proves it. One more is needed for the form
    // when the row opened it, and the last closes the list.
    std::vector<int> steps = c.reach + std::vector<int>{kF1, kShot, kEsc, kShot};
    if (!c.reach.empty()) steps.push_back(kEsc);
    ASSERT_TRUE(run_directory(steps + std::vector<int>{kEsc}));
    ASSERT_EQ(shots.size(), 2u);
    // The topic's first line on the help window's first text row, which stands centred by
    // the topic's height.
    const ui::HelpTopic* topic = ui::find_help_topic(c.key);
    ASSERT_NE(topic, nullptr);
    // For a topic of height 15 this gives (25 - 15) / 2 + 2 = 7. The division drops a half: height
    // 16 gives 4 + 2 = 6.
    const int first_text_row = (25 - topic->height) / 2 + 2;
    EXPECT_NE(shots[0].row(first_text_row).find(want), std::string::npos)
        << shots[0].picture(1, 1, 80, 25);
    EXPECT_EQ(shots[1].picture(1, 1, 80, 25).find("[Any key to return]"), std::string::npos);
  }
}

}  // namespace
}  // namespace directory::testing
