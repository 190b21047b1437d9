// The editor as edit_file runs it: entering with a file, the confirmations, Load, Merge,
// Save and New with their prompts and messages, Find and Find Again, the menus, help, the
// emergency copy on an end from outside, and varnoket's and keld's ways in.
#include "editor/file_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "editor/keld_editor.h"
#include "editor/varnoket_editor.h"
#include "tests/editor/editor_fixture.h"
#include "ui/help.h"

namespace editor_test {
namespace {

using K = Keys;
using keys::alt_letter;

// In the key lists F1 is a checkpoint: the fixture's hook takes a Shot and the editor does not see
// the key. The tests count the shots before they index them.
constexpr int kF1 = keys::kF1;

// The last line gets its CR LF too, which is how Save ends a text, so the result can be compared
// byte for byte with a saved file.
std::string numbered_file(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}
// The same lines as they stand in the grid, without line ends. Both bounds are included.
std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back("line " + std::to_string(i));
  return out;
}
// The shot must hold at least n lines. One taken while no grid is open has none, and the iterator
// would run past the end.
std::vector<std::string> first_lines(const Shot& s, int n) {
  return std::vector<std::string>(s.lines.begin(), s.lines.begin() + n);
}
// The screen row (from 1) of a shot.
std::string screen_row(const Shot& s, int row) { return s.screen.substr((row - 1) * 81, 80); }

class EditFileTest : public EditorTest {
 protected:
  // The base constructor resets the ui state first, so the hook has to be set here, after it.
  EditFileTest() { snap_on_f1(); }
};

TEST_F(EditFileTest, AFileIsShownFromItsFirstLineWithTheEditorsBarAndStatusLine) {
  write_file("a.txt", numbered_file(30));
  run_edit_file("a.txt", K{kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 1u);
  const Shot& s = shots[0];
  // Screen row 1 is the menu bar, rows 2 and 24 are the window's borders, rows 3 to 23 its 21 text
  // rows and row 25 the status line.
  EXPECT_EQ(screen_row(s, 1), "     File        Edit        Options" + spaces(44));
  EXPECT_EQ(screen_row(s, 3), "|line 1" + spaces(72) + "|");
  EXPECT_EQ(screen_row(s, 23), "|line 21" + spaces(71) + "|");
  EXPECT_EQ(screen_row(s, 25).substr(0, 22), "Line:  1   Column: 1  ");
  EXPECT_EQ(s.name, "a.txt");
  EXPECT_EQ(s.state.changed, 0);
  EXPECT_TRUE(errors.empty());
  // If Esc had asked a question, it would have waited for a key the script does not hold, and
  // `starved` would be set.
  EXPECT_FALSE(starved) << "Esc with nothing changed leaves at once";
  EXPECT_EQ(ui::window_state.open_count, 0);
  EXPECT_EQ(e().text, nullptr);
}

TEST_F(EditFileTest, AMissingFileGivesAnEmptyTextUnderItsNameWhichSaveCreates) {
  // Enter at the Save prompt accepts the name already offered there.
  run_edit_file("new.txt", K{kF1, "hello", alt_letter('s'), keys::kEnter, keys::kEsc});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].name, "new.txt");
  EXPECT_EQ(first_lines(shots[0], 1), std::vector<std::string>{""});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(read_file("new.txt"), "hello\r\n");
  EXPECT_FALSE(starved) << "saved: Esc asks nothing";
}

TEST_F(EditFileTest, ANameThatIsNoReadableFileIsToldAtOnce) {
  std::filesystem::create_directory("adir");
  // The box itself needs no key in the list, as the fixture closes it. The Esc is for the editor.
  run_edit_file("adir", K{keys::kEsc});
  EXPECT_EQ(errors, std::vector<std::string>{"Can't read that file: Is a directory"});
}

TEST_F(EditFileTest, EachConfirmationAsksWithItsWordAndNoKeepsTheText) {
  write_file("a.txt", numbered_file(3));
  // The x makes the text changed, and since a no keeps it so, Load, New and Esc each ask in turn.
  // The fourth shot shows the text after three refusals, and the last Esc is answered with y to
  // get out.
  run_edit_file("a.txt", K{"x", alt_letter('l'), kF1, 'n', alt_letter('n'), kF1, 'n',
                           keys::kEsc, kF1, 'n', kF1, keys::kEsc, 'y'});
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(screen_row(shots[0], 12).substr(23, 31), "Text has changed, reload? (y/n)");
  EXPECT_EQ(screen_row(shots[1], 12).substr(23, 30), "Text has changed, erase? (y/n)");
  EXPECT_EQ(screen_row(shots[2], 12).substr(23, 29), "Text has changed, quit? (y/n)");
  EXPECT_EQ(first_lines(shots[3], 3), (std::vector<std::string>{"xline 1", "line 2", "line 3"}));
  EXPECT_EQ(shots[3].name, "a.txt");
  EXPECT_FALSE(starved);
  EXPECT_EQ(read_file("a.txt"), numbered_file(3)) << "nothing was written";
}

TEST_F(EditFileTest, YesToReloadAndEraseGoesOnToTheirPrompts) {
  write_file("a.txt", numbered_file(3));
  write_file("b.txt", "bee\r\n");
  // The 'y' after Alt-L answers the question, while the "y" after the first shot is typed into the
  // new text. Without that edit, Alt-N would go straight to its prompt and the next 'y' would land
  // in the file name.
  run_edit_file("a.txt", K{"x", alt_letter('l'), 'y', "b.txt", keys::kEnter, kF1, "y",
                           alt_letter('n'), 'y', "c.txt", keys::kEnter, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(first_lines(shots[0], 1), std::vector<std::string>{"bee"});
  EXPECT_EQ(shots[0].state.changed, 0);
  EXPECT_EQ(first_lines(shots[1], 1), std::vector<std::string>{""});
  EXPECT_EQ(shots[1].name, "c.txt");
  EXPECT_FALSE(starved);
}

TEST_F(EditFileTest, NoAtTheQuitQuestionReturnsToTheTopOfTheText) {
  write_file("a.txt", numbered_file(40));
  run_edit_file("a.txt", K{keys::kDown, keys::kDown, keys::kPgDn, keys::kDown, "x", keys::kEsc,
                           'n', kF1, keys::kEsc, 'y'});
  ASSERT_EQ(shots.size(), 1u);
  const Shot& s = shots[0];
  EXPECT_EQ(s.state.view_top, 0);
  EXPECT_EQ(s.state.view_row, 1) << "the cursor keeps its window row";
  EXPECT_EQ(s.state.view_column, 1);
  EXPECT_EQ(s.lines[20], "xline 21") << "typed on the top row of the last page";
}

TEST_F(EditFileTest, LoadReplacesTheTextAndGoesToTheTop) {
  write_file("a.txt", numbered_file(3));
  write_file("b.txt", "bee\r\n");
  run_edit_file("a.txt", K{keys::kDown, keys::kDown, keys::kEnd, alt_letter('l'), kF1, "b.txt",
                           keys::kEnter, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(screen_row(shots[0], 23), "+----------------------------- Load what file? --------"
                                      "------------------------+");
  EXPECT_EQ(screen_row(shots[0], 24).substr(0, 14), "| File name:  ");
  EXPECT_EQ(first_lines(shots[1], 2), (std::vector<std::string>{"bee", ""}));
  EXPECT_EQ(shots[1].name, "b.txt");
  // Neither value can be negative, so a sum of 0 means the top-left corner.
  EXPECT_EQ(shots[1].state.view_row + shots[1].state.view_column, 0);
  EXPECT_EQ(shots[1].state.changed, 0);
}

TEST_F(EditFileTest, LoadOfAMissingFileLeavesAnEmptyTextUnderTheNewName) {
  write_file("a.txt", numbered_file(3));
  run_edit_file("a.txt", K{alt_letter('l'), "gone.txt", keys::kEnter, kF1, keys::kEsc});
  // Load reports a missing file with a box, whereas entering the editor with one starts an empty
  // text without a message.
  EXPECT_EQ(errors, std::vector<std::string>{"No such file can be found"});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(first_lines(shots[0], 1), std::vector<std::string>{""});
  EXPECT_EQ(shots[0].name, "gone.txt");
  EXPECT_EQ(shots[0].state.changed, 0);
}

TEST_F(EditFileTest, MergePutsTheFileInAtTheCursorLineAndKeepsTheName) {
  write_file("a.txt", numbered_file(30));
  write_file("five.txt", "m1\r\nm2\r\nm3\r\nm4\r\nm5\r\n");
  Keys k;
  for (int i = 0; i < 9; ++i) k.codes.push_back(keys::kDown);
  run_edit_file("a.txt", K{k, alt_letter('m'), "five.txt", keys::kEnter, kF1, keys::kEsc, 'y'});
  ASSERT_EQ(shots.size(), 1u);
  std::vector<std::string> want = numbered(1, 9);
  for (const char* m : {"m1", "m2", "m3", "m4", "m5"}) want.push_back(m);
  for (const auto& l : numbered(10, 30)) want.push_back(l);
  EXPECT_EQ(first_lines(shots[0], 35), want);
  EXPECT_EQ(shots[0].name, "a.txt");
  EXPECT_EQ(shots[0].state.changed, 1);
}

TEST_F(EditFileTest, MergeThatDoesNotFitSaysWhatWasLeftOut) {
  write_file("a.txt", numbered_file(19));
  write_file("five.txt", "m1\r\nm2\r\nm3\r\nm4\r\nm5\r\n");
  // The text takes 19 of 21 lines, which leaves room for m1 and m2. The message counts in the
  // file's own lines, hence 3.
  run_edit_file("a.txt", K{alt_letter('m'), "five.txt", keys::kEnter, kF1, keys::kEsc, 'y'},
                21);
  EXPECT_EQ(errors, std::vector<std::string>{
                        "No room: the file's lines from 3 on were not merged"});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].lines[0], "m1");
  EXPECT_EQ(shots[0].lines[2], "line 1");
  EXPECT_EQ(shots[0].lines[20], "line 19") << "no line of the text was pushed out";
}

TEST_F(EditFileTest, SaveWritesCrLfLinesWithoutTrailingBlanksUpToTheLastText) {
  // The blanks after "one" and the empty lines after "two" are not written, while the empty line
  // between the texts and the blanks before "two" are.
  run_edit_file("", K{"one   ", keys::kEnter, keys::kEnter, "  two", keys::kEnter, keys::kEnter,
                      alt_letter('s'), kF1, "out.txt", keys::kEnter, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(screen_row(shots[0], 24).substr(0, 20), "| File name:        ") << "no name yet";
  EXPECT_EQ(read_file("out.txt"), "one\r\n\r\n  two\r\n");
  EXPECT_EQ(shots[1].state.changed, 0);
  EXPECT_EQ(shots[1].name, "out.txt");
  EXPECT_FALSE(starved);
}

TEST_F(EditFileTest, ASaveThatFailsSaysWhyAndKeepsTheTextChanged) {
  std::filesystem::create_directory("adir");
  // A directory cannot be opened for writing. The failed Save leaves `changed` set, so Esc still
  // asks and needs its 'y'.
  run_edit_file("", K{"text", alt_letter('s'), "adir", keys::kEnter, kF1, keys::kEsc, 'y'});
  EXPECT_EQ(errors, std::vector<std::string>{" Can't write that file! Is a directory"});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].state.changed, 1);
}

TEST_F(EditFileTest, EscAtTheSavePromptPutsTheNameBack) {
  write_file("a.txt", "a\r\n");
  // End keeps the offered name and lets the x extend it to a.txtx, so the shot can tell a name put
  // back from one that was merely edited.
  run_edit_file("a.txt", K{alt_letter('s'), keys::kEnd, "x", keys::kEsc, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].name, "a.txt");
  EXPECT_EQ(read_file("a.txt"), "a\r\n");
}

TEST_F(EditFileTest, SavingOverAFileLoadedInPartAsksFirst) {
  write_file("long.txt", numbered_file(30));
  run_edit_file("long.txt", K{alt_letter('s'), keys::kEnter, kF1, 'n', alt_letter('s'),
                              keys::kEnter, 'y', keys::kEsc},
                21);
  EXPECT_EQ(errors,
            std::vector<std::string>{"File too long: lines from 22 on were not loaded"});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].screen.find("Not all of that file was loaded: replace it? (y/n)"),
            std::string::npos);
  EXPECT_EQ(read_file("long.txt"), numbered_file(21)) << "replaced after the yes";
  EXPECT_FALSE(starved);
}

TEST_F(EditFileTest, LongLinesAreContinuedAndTold) {
  write_file("wide.txt", std::string(90, 'w') + "\r\n");
  run_edit_file("wide.txt", K{kF1, keys::kEsc});
  EXPECT_EQ(errors, std::vector<std::string>{
                        "1 line longer than 78 columns was continued on the next line"});
  ASSERT_EQ(shots.size(), 1u);
  // 90 characters fill one line of 78 and leave 12 for the next.
  EXPECT_EQ(first_lines(shots[0], 2),
            (std::vector<std::string>{std::string(78, 'w'), std::string(12, 'w')}));
}

TEST_F(EditFileTest, NewStartsAnEmptyTextUnderTheGivenNameAndEscKeepsAll) {
  write_file("a.txt", numbered_file(3));
  // The first prompt is left with Esc after a name was typed, the second is completed. No question
  // comes before them, because the text is unchanged.
  run_edit_file("a.txt", K{alt_letter('n'), "typed", keys::kEsc, kF1, alt_letter('n'),
                           "fresh.txt", keys::kEnter, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].name, "a.txt");
  EXPECT_EQ(first_lines(shots[0], 1), std::vector<std::string>{"line 1"});
  EXPECT_EQ(shots[1].name, "fresh.txt");
  EXPECT_EQ(first_lines(shots[1], 1), std::vector<std::string>{""});
  EXPECT_FALSE(std::filesystem::exists("fresh.txt")) << "nothing written";
}

// Find: the text has "cat" on lines 3, 10 and 30 (below the first window).
class FindTest : public EditFileTest {
 protected:
  // googletest calls this after the constructors, when the scratch directory is already the
  // current one.
  void SetUp() override {
    std::string text;
    for (int i = 1; i <= 40; ++i)
      text += (i == 3 || i == 10 ? "a cat here" : i == 30 ? "the cat" : i == 40 ? "end" : "x") +
              std::string("\r\n");
    write_file("t.txt", text);
  }
};

TEST_F(FindTest, FindAndFindAgainStepThroughTheOccurrences) {
  // Find and three times Find Again against three occurrences: the last search fails, gives the
  // box, and leaves cursor and view as they were.
  run_edit_file("t.txt", K{keys::kF7, kF1, "cat", keys::kEnter, kF1, keys::kAltF7, kF1,
                           keys::kAltF7, kF1, keys::kAltF7, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(screen_row(shots[0], 24).substr(0, 8), "|Find?  ");
  // Gives the cursor's grid line, its column and the line on the window's first row, counted from
  // 1.
  auto where = [](const Shot& s) {
    return std::make_tuple(s.state.view_top / 78 + s.state.view_row + 1, s.state.view_column + 1,
                           s.state.view_top / 78 + 1);
  };
  EXPECT_EQ(where(shots[1]), std::make_tuple(3, 3, 1)) << "in the window: only the cursor";
  EXPECT_EQ(where(shots[2]), std::make_tuple(10, 3, 1));
  EXPECT_EQ(where(shots[3]), std::make_tuple(30, 5, 20))
      << "below it: its line on top, as far as the grid's end allows";
  EXPECT_EQ(where(shots[4]), std::make_tuple(30, 5, 20));
  EXPECT_EQ(errors, std::vector<std::string>{"Not found ..."});
}

TEST_F(FindTest, AMatchEndingOnTheLastCharacterIsFoundOneBeforeTheCursorIsNot) {
  run_edit_file("t.txt", K{keys::kF7, "end", keys::kEnter, kF1, keys::kCtrlEnd, keys::kF7,
                           "cat", keys::kEnter, kF1, keys::kEsc},
                50);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].state.view_top / 78 + shots[0].state.view_row + 1, 40);
  EXPECT_EQ(errors, std::vector<std::string>{"Not found ..."});
  EXPECT_EQ(shots[1].state.view_top / 78 + shots[1].state.view_row + 1, 41);
}

TEST_F(FindTest, EscAtTheFindPromptSearchesNothing) {
  run_edit_file("t.txt", K{keys::kF7, "cat", keys::kEsc, kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].state.view_row + shots[0].state.view_column, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(EditFileTest, MenusPullDownAndTheirItemsActAsTheirKeys) {
  write_file("a.txt", numbered_file(5));
  // F10 opens File, Right moves on to Edit, and F5 there acts on the text and closes the menu.
  // Alt-O opens Options and Enter takes its first item. Of the two Esc at the end, one closes the
  // menu and the other leaves the editor.
  run_edit_file("a.txt",
                K{keys::kF10, kF1, keys::kRight, kF1, keys::kF5, kF1, alt_letter('o'), kF1,
                  keys::kEnter, kF1, keys::kF10, kF1, keys::kEsc, keys::kEsc});
  ASSERT_EQ(shots.size(), 6u);
  EXPECT_EQ(screen_row(shots[0], 3).substr(4, 16), "|Load   [Alt-L]|");
  EXPECT_EQ(screen_row(shots[0], 7).substr(4, 16), "|Quit   [Alt-Q]|");
  EXPECT_EQ(screen_row(shots[0], 25).substr(0, 10), "Line:  1  ") << "row 25 keeps the status";
  EXPECT_EQ(screen_row(shots[1], 11).substr(16, 23), "|Find Again   [Alt-F7]|");
  EXPECT_EQ(shots[2].state.mark_first, 1) << "F5 in the Edit menu marks the line";
  EXPECT_EQ(screen_row(shots[3], 3).substr(28, 35), "|Auto Paragraph Reformat   [Alt-A]|");
  EXPECT_EQ(screen_row(shots[4], 25).substr(35, 21), "Auto Paragraph Reform");
  EXPECT_EQ(screen_row(shots[5], 3).substr(28, 2), "|A") << "F10 opens the menu used last";
}

TEST_F(EditFileTest, F1ShowsTheEditorsTopicsFromItsHelpFile) {
  // The help display takes F1 over from the fixture's shots.
  const auto help = std::filesystem::path(__FILE__).parent_path() / "../../help/keld.hlp";
  // The current directory is the scratch one, so a relative path would be looked up there. The
  // path is therefore built from this source file's own.
  ui::load_help_index(help.c_str());
  std::vector<std::string> topics;
  // A topic stays up until a key is pressed, and this runs just before the script gives that key,
  // so one display is recorded once.
  at_each_key([&] {
    const std::string s = platform::fake::text_picture(platform::screen(), 1, 1, 80, 25);
    if (s.find("[Any key to return]") != std::string::npos) topics.push_back(s);
  });
  // F1 is pressed once in the text and once inside the Save prompt, which must bring up a
  // different topic. The blanks dismiss the topics.
  run_edit_file("", K{keys::kF1, ' ', alt_letter('s'), keys::kF1, ' ', keys::kEsc, keys::kEsc});
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_NE(topics[0].find("keld, the text editor"), std::string::npos);
  EXPECT_NE(topics[1].find("Type the name of the file"), std::string::npos);
}

class EmergencyCopyTest : public EditFileTest {
 protected:
  // Types the keys, then the host asks the program to end.
  void end_after(const char* name, const Keys& k) {
    // Does what run_edit_file does, but leaves EndRequested uncaught so that the test can demand
    // it.
    script.insert(script.end(), k.codes.begin(), k.codes.end());
    at_each_key([this] {
      // One key left means that the list `k` has been used up, so the request to end comes in
      // whatever state those keys led to.
      if (script.size() == 1) pc.host.end_flag = true;
    });
    // The extra key gives the hook one more turn after `k`. With an empty script the fixture would
    // report no key before calling the hook, and the end flag would not be set.
    script.push_back(' ');
    e().line_count = 40;
    EXPECT_THROW(editor::edit_file(name), platform::EndRequested);
    EXPECT_EQ(ui::window_state.open_count, 0) << "the screen given back";
    EXPECT_EQ(e().text, nullptr);
  }
};

TEST_F(EmergencyCopyTest, UnsavedTextGoesBesideTheFile) {
  write_file("notes.txt", "old\r\n");
  // Alt-S leaves the Save prompt open when the end comes. The text must be kept from there too,
  // beside the file and not over it.
  end_after("notes.txt", K{"new ", alt_letter('s')});  // ended in the prompt
  EXPECT_EQ(read_file("notes.txt.save"), "new old\r\n");
  EXPECT_EQ(read_file("notes.txt"), "old\r\n");
  EXPECT_EQ(editor::emergency_copy_note(), "the unsaved text was kept in notes.txt.save");
}

TEST_F(EmergencyCopyTest, AnExistingCopyIsNeverReplaced) {
  write_file("notes.txt.save", "older copy");
  // notes.txt does not exist here, so the text is the x alone. Its copy goes to the next free
  // name, with .1 added.
  end_after("notes.txt", K{"x"});
  EXPECT_EQ(read_file("notes.txt.save"), "older copy");
  EXPECT_EQ(read_file("notes.txt.save.1"), "x\r\n");
}

TEST_F(EmergencyCopyTest, WithoutANameTheProgramsNameIsUsed) {
  editor::set_emergency_name("keld.save");
  end_after("", K{"y"});
  EXPECT_EQ(read_file("keld.save"), "y\r\n");
}

TEST_F(EmergencyCopyTest, APlaceThatWillNotTakeTheCopyGivesWayToTheNext) {
  editor::set_emergency_name("keld.save");
  // The directory "gone" does not exist, so the place beside the file fails and the name set above
  // is tried next.
  end_after("gone/notes.txt", K{"z"});
  EXPECT_EQ(read_file("keld.save"), "z\r\n");
  EXPECT_EQ(editor::emergency_copy_note(), "the unsaved text was kept in keld.save");
}

TEST_F(EmergencyCopyTest, WhenNoPlaceTakesItTheNoteSaysWhy) {
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the string getenv returned. Afterwards old_tmpdir
  // is tested for null but no longer read.
  const std::string kept_tmpdir = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", "gone", 1);  // no temporary directory either
  editor::set_emergency_name("gone/keld.save");
  end_after("gone/notes.txt", K{"z"});
  // The variable has to be put back, or removed if it was not set: the fixture's constructor asks
  // for the temporary directory, and later tests in this process would fail there.
  if (old_tmpdir)
    ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Several places were tried, and the note names the first of them, beside the file, with the
  // reason it failed.
  EXPECT_EQ(editor::emergency_copy_note(),
            "the unsaved text could not be kept: gone/notes.txt.save: " +
                std::string(std::strerror(ENOENT)));
}

TEST_F(EmergencyCopyTest, NothingIsKeptWhenNothingChanged) {
  write_file("notes.txt", "old\r\n");
  end_after("notes.txt", K{keys::kDown});
  EXPECT_FALSE(std::filesystem::exists("notes.txt.save"));
  EXPECT_EQ(editor::emergency_copy_note(), "");
}

TEST_F(EditFileTest, VarnoketsEditorGivesTheScreenBackAndStartsEmptyEachTime) {
  // A varied pattern in characters and attributes, so that a cell not put back, or put back in the
  // wrong place, shows up in the comparison.
  for (int i = 0; i < platform::screen().cell_count(); ++i)
    platform::screen().fill(i, platform::Cell{uint8_t('a' + i % 26), uint8_t(0x10 + i % 0x60)}, 1);
  const std::vector<platform::Cell> before(platform::screen().cells(),
                                           platform::screen().cells() + platform::screen().cell_count());
  // Set to 1 beforehand, so that the check for 0 below proves the editor changed it.
  ui::insert_mode = 1;
  script = {keys::kDown, keys::kDown, keys::kF5, "h"[0], "i"[0], keys::kEsc, 'y'};
  EXPECT_EQ(editor::varnoket_editor(4, 1), 1);
  EXPECT_EQ(std::vector<platform::Cell>(platform::screen().cells(),
                                        platform::screen().cells() + platform::screen().cell_count()),
            before);
  EXPECT_EQ(ui::insert_mode, 0);
  EXPECT_FALSE(pc.machine.insert_cursor());
  EXPECT_EQ(e().line_count, 200);

  script = {kF1, keys::kEsc};
  editor::varnoket_editor(4, 1);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].lines.size(), 200u);
  EXPECT_EQ(shots[0].lines[2], "") << "a fresh text";
  EXPECT_EQ(shots[0].name, "");
  EXPECT_EQ(shots[0].state.mark_first, 3) << "the marks carry over";
  EXPECT_EQ(shots[0].state.view_row, 2) << "and the cursor's window place";
}

TEST_F(EditFileTest, KeldClearsTheScreenBeforeAndAfter) {
  write_file("a.txt", numbered_file(3));
  int lines = 0;
  std::string top;
  // Line count and screen are read while the editor waits for its Esc, as the screen is cleared
  // again on leaving.
  at_each_key([&] {
    lines = e().line_count;
    top = platform::fake::row_text(platform::screen(), 3, 2, 7);
  });
  script = {keys::kEsc};
  editor::keld_editor("a.txt");
  EXPECT_EQ(lines, 800);
  EXPECT_EQ(top, "line 1");
  // A newly made TextScreen serves as the picture of a cleared screen.
  EXPECT_EQ(platform::fake::text_picture(platform::screen(), 1, 1, 80, 25),
            platform::fake::text_picture(platform::TextScreen(), 1, 1, 80, 25));
  EXPECT_FALSE(pc.machine.insert_cursor());
}

// --- A file's form: saved without edits, a file is what it was ---------------------------

struct KeptCase {
  const char* name = "";
  // A literal ends at its first NUL when it becomes a string, so bytes with a NUL in them need the
  // constructor that takes a length.
  std::string bytes = "";
  bool utf8 = false;  // --charset utf-8
  std::vector<std::string> errors = {};
};

class FormKeptTest : public EditFileTest, public ::testing::WithParamInterface<KeptCase> {};

// Gives 0 when the file cannot be examined.
ino_t inode_of(const char* path) {
  // The keyword `struct` is needed because stat is also the name of the function called below.
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

TEST_P(FormKeptTest, SavedUneditedTheFileIsByteForByteTheSame) {
  const KeptCase& c = GetParam();
  // Has to come before the file is loaded, as it decides whether the bytes are read as UTF-8.
  editor::set_text_defaults(c.utf8, false);
  write_file("f.txt", c.bytes);
  const ino_t before = inode_of("f.txt");
  run_edit_file("f.txt", K{alt_letter('s'), keys::kEnter, kF1, keys::kEsc});
  EXPECT_EQ(errors, c.errors);
  ASSERT_EQ(shots.size(), 1u) << "no question was asked";
  // Without this check a Save that did nothing would pass as well, since the bytes would be the
  // same. A new inode shows that the name now stands for a newly written file.
  EXPECT_NE(inode_of("f.txt"), before) << "Save wrote it anew";
  EXPECT_EQ(read_file("f.txt"), c.bytes);
}

// The dash, the euro sign, the emoji and the CJK character have no place in code page 437 and must
// survive as foreign characters. The second line holds both ☺ and the control character 0x01,
// which share place 1 in that code page, and Save must write each back as it was.
const std::string kUtf8Text =
    "\xef\xbb\xbf" "na\xc3\xafve caf\xc3\xa9 \xe2\x80\x94 5 \xe2\x82\xac\n"  // BOM, ï é — €
    "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xc2\xbd \xc3\x9f \xe2\x98\xba \x01\n"  // ┌─┐ ½ ß ☺
    "\xf0\x9f\x98\x80 \xe4\xb8\xad\n";                                      // emoji, CJK

// The blank lines at a loaded file's end are kept, unlike those typed at the end of a new text. In
// the last case 0x82 cannot start a UTF-8 character, so the file is read as bytes with a message,
// and saving still gives the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, FormKeptTest,
    ::testing::Values(
        KeptCase{.name = "LfLineEnds", .bytes = "one\n\ntwo\n"},
        KeptCase{.name = "CrLfLineEnds", .bytes = "one\r\n\r\ntwo\r\n"},
        KeptCase{.name = "CrLineEnds", .bytes = "one\r\rtwo\r"},
        KeptCase{.name = "NoFinalLineEnd", .bytes = "one\ntwo"},
        KeptCase{.name = "CtrlZEnd", .bytes = "one\r\ntwo\r\n\x1a"},
        KeptCase{.name = "CtrlZRightAfterTheText", .bytes = "one\r\ntwo\x1a\x1a"},
        KeptCase{.name = "BlankLinesAtTheEnd", .bytes = "one\n\n\n"},
        KeptCase{.name = "OnlyALineEnd", .bytes = "\n"},
        KeptCase{.name = "EmptyFile", .bytes = ""},
        KeptCase{.name = "CodePage437Bytes", .bytes = "caf\x82 \xb3\xc4\xb3 \x01\x7f\n"},
        KeptCase{.name = "Utf8", .bytes = kUtf8Text, .utf8 = true},
        KeptCase{.name = "Utf8WithoutOptionIsBytes", .bytes = kUtf8Text},
        KeptCase{.name = "NotUtf8UnderTheOptionIsReadAsBytes",
                 .bytes = "ok\r\ncaf\x82\r\n", .utf8 = true,
                 .errors = {"Not UTF-8 at line 2: the file was read as bytes"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditFileTest, AUtf8FileShowsTheCodePagesCharactersAndMarksTheOthers) {
  editor::set_text_defaults(true, false);
  write_file("u.txt", "caf\xc3\xa9 \xe2\x82\xac\n");
  run_edit_file("u.txt", K{kF1, keys::kEsc});
  ASSERT_EQ(shots.size(), 1u);
  // é is byte 0x82 in code page 437; the euro sign is not in it and takes one foreign cell.
  EXPECT_EQ(shots[0].lines[0], "caf\x82 {U+20AC}");
}

TEST_F(EditFileTest, ANewTextIsWrittenWithCrLfOrWithLf) {
  run_edit_file("", K{"a", alt_letter('s'), "crlf.txt", keys::kEnter, keys::kEsc});
  EXPECT_EQ(read_file("crlf.txt"), "a\r\n");
  editor::reset_editor();
  editor::set_text_defaults(false, true);
  run_edit_file("", K{"a", alt_letter('s'), "lf.txt", keys::kEnter, keys::kEsc});
  EXPECT_EQ(read_file("lf.txt"), "a\n");
  // A text loaded keeps its file's line ends, saved under another name too.
  write_file("crlf.txt", "b\r\n");
  // The LF default set above is still in force, so the CR LF in the result comes from the loaded
  // file. End and "2" extend the offered name to crlf.txt2.
  run_edit_file("crlf.txt", K{alt_letter('s'), keys::kEnd, "2", keys::kEnter, keys::kEsc});
  EXPECT_EQ(read_file("crlf.txt2"), "b\r\n");
}

// --- What the text does not keep: told on loading, asked on saving over the file ----------

TEST_F(EditFileTest, WhatLoadingChangedIsToldAndSaveOverTheFileAsksAboutIt) {
  // The length 3 carries the NUL into the string. The tab, the blanks before the first LF, the NUL
  // and the one CR LF among LFs each give loading something it cannot keep.
  const std::string bytes = std::string("a\tb  \n") + std::string("c\0d", 3) + "\r\ne\n";
  write_file("f.txt", bytes);
  // Two questions guard the file. The first Save is stopped by n at the first; the second gets y
  // there, which brings up the other question for the third shot, and y again writes the file.
  run_edit_file("f.txt", K{kF1, alt_letter('s'), keys::kEnter, kF1, 'n', alt_letter('s'),
                           keys::kEnter, 'y', kF1, 'y', keys::kEsc});
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Tabs were expanded to blanks; NULs were turned to blanks",
                        "Blanks at line ends are not kept; line ends will all be LF"}));
  ASSERT_EQ(shots.size(), 3u);
  // The tab in column 2 reaches the stop in column 5, so three blanks stand between a and b.
  EXPECT_EQ(first_lines(shots[0], 3), (std::vector<std::string>{"a   b", "c d", "e"}));
  EXPECT_NE(shots[1].screen.find(
                "Tabs were expanded to blanks; NULs were turned to blanks: replace it? (y/n)"),
            std::string::npos);
  EXPECT_NE(shots[2].screen.find("Blanks at line ends are not kept; line ends will all be LF: "
                                 "replace it? (y/n)"),
            std::string::npos);
  EXPECT_EQ(read_file("f.txt"), "a   b\nc d\ne\n") << "after a y to each";
}

TEST_F(EditFileTest, LongLinesContinuedAreAskedAboutAndNoLeavesTheFile) {
  const std::string bytes = std::string(90, 'w') + "\n" + std::string(100, 'v') + "\nend\n";
  write_file("wide.txt", bytes);
  // The 90 and 100 characters take two grid lines each, so the whole file fits and the question
  // speaks of split lines alone. After the n nothing counts as changed, and Esc leaves at once.
  run_edit_file("wide.txt", K{alt_letter('s'), keys::kEnter, kF1, 'n', keys::kEsc});
  EXPECT_EQ(errors, std::vector<std::string>{
                        "2 lines longer than 78 columns were continued on the next line"});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].screen.find(
                "2 long lines will be written split at column 78: replace it? (y/n)"),
            std::string::npos);
  EXPECT_EQ(shots[0].screen.find("Not all"), std::string::npos);
  EXPECT_EQ(read_file("wide.txt"), bytes);
  EXPECT_FALSE(starved);
}

}  // namespace
}  // namespace editor_test
