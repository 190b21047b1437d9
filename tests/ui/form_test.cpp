// Forms and the field editor: which keys end a form and with what, moving between fields,
// the editing keys on known buffers (cursor places are shown by typing a marker after the
// keys under test), clearing, the start field, and what the screen shows.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/menu.h"
#include "ui/window.h"

using platform::fake::FakePc;

namespace {

// The window corner is in screen coordinates, counted from 1, while kFieldColumn counts inside the
// window. A field therefore starts at screen column 5 + 10 - 1 = 14.
constexpr int kWindowLeft = 5, kWindowTop = 3;
constexpr int kFieldColumn = 10;

// Runs the real form code on a fake PC: add() builds the form, keys are queued on the host,
// run_form edits the buffers in place, and the tests read back buffers and screen. Table tests
// call SetUp() again for each case and set count to 0, which renews the UI state and the window
// but keeps the same pc, so its key queue and bell count carry over.
struct FormTest : ::testing::Test {
  void SetUp() override {
    ui::reset_ui_state();
    ui::reset_form_state();
    ui::insert_mode = 0;
    ui::open_window(kWindowLeft, kWindowTop, 60, 14, 7, 0, 1);
  }

  // A field on window row 2 + its number, over `tpl`, holding `text`.
  void add(const std::string& text, const std::string& tpl = "") {
    // The field keeps raw pointers into this slot's strings. They stay good because slots is a
    // fixed array and both strings are set before data() and c_str() are taken.
    Slot& s = slots[count];
    // Without a template each character of the text gets one open place. With one, the buffer
    // holds the open places alone: "__:__" goes with four characters, not five.
    s.tpl = tpl.empty() ? std::string(text.size(), '_') : tpl;
    s.buffer = text;
    form[count] = ui::Field{.row = 2 + count,
                            .column = kFieldColumn,
                            .buffer = s.buffer.data(),
                            .template_text = s.tpl.c_str()};
    ++count;
    // run_form is given no count, so an empty entry marks the end. Writing it after each add also
    // cuts off fields left from an earlier case once count is back at 0; it is why form has one
    // entry more than slots.
    form[count] = ui::Field{};
  }
  // start counts fields from 1, while text() counts from 0. Buffers are not reset between runs, so
  // a second run in a test edits what the first one left.
  int run(std::initializer_list<int> keys, int start = 1, int clear = 0) {
    pc.host.type(keys);
    return ui::run_form(form, clear, start);
  }
  std::string text(int i) const { return slots[i].buffer; }
  // Turns window coordinates into screen ones, with both column ends included. Row 2 and width 4
  // read screen row 3 + 2 - 1 = 4, columns 14 to 17.
  std::string screen_row(int window_row, int width) {
    return platform::fake::row_text(pc.machine.screen(), kWindowTop + window_row - 1,
                                    kWindowLeft + kFieldColumn - 1,
                                    kWindowLeft + kFieldColumn + width - 2);
  }

  struct Slot {
    std::string tpl, buffer;
  };
  FakePc pc;
  Slot slots[8];
  ui::Field form[9];
  int count = 0;
};

// With a single field there is no next one, so leaving it forwards ends the form and the key that
// left it is returned. On five places, four Rights reach the last one and the fifth leaves; a
// character typed into the last place leaves too, and is reported as kRight.
TEST_F(FormTest, OneFieldFormEndsOnNextFieldKeysButNotOnUp) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int ends_with;
    const char* buffer;
  };
  const Case cases[] = {
      {"Tab", {keys::kTab}, keys::kTab, "abcd "},
      {"Enter", {keys::kEnter}, keys::kEnter, "abcd "},
      {"Down", {keys::kDown}, keys::kDown, "abcd "},
      {"Right past the end",
       {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight},
       keys::kRight,
       "abcd "},
      {"typing into the last place",
       {keys::kRight, keys::kRight, keys::kRight, keys::kRight, 'x'},
       keys::kRight,
       "abcdx"},
      // Up returns to the same field, which is edited again from its first place.
      {"Up", {keys::kUp, 'z', keys::kEsc}, keys::kEsc, "zbcd "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    count = 0;
    add("abcd ");
    pc.host.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(ui::run_form(form, 0, 1), c.ends_with);
    EXPECT_EQ(text(0), c.buffer);
    // An empty queue shows that the form did not end before the last key of the case, which the
    // returned key alone would not tell.
    EXPECT_TRUE(pc.host.keys.empty());
    EXPECT_EQ(ui::form_state.active_field, nullptr);
  }
}

// The keys that ended the one-field form move on here, and going past either end wraps round. Each
// typed capital overwrites the first letter of the field the cursor reached, so the buffers record
// the path.
TEST_F(FormTest, ThreeFieldFormWrapsAndEndsOnItsEndingKeys) {
  add("one");
  add("two");
  add("six");
  // Enter on field 3 goes on to field 1; Up on field 1 goes back to field 3.
  EXPECT_EQ(run({keys::kEnter, 'O', keys::kUp, 'S', keys::kEsc}, 3), keys::kEsc);
  EXPECT_EQ(text(0), "One");
  EXPECT_EQ(text(1), "two");
  EXPECT_EQ(text(2), "Six");
  for (int key : {keys::kEsc, keys::kF2, keys::kPgDn, keys::kCtrlEnter}) {
    SCOPED_TRACE(key);
    // Tab moves to field 2 first, so the ending key is tried on a middle field and not at an edge
    // of the form.
    EXPECT_EQ(run({keys::kTab, key}), key);
  }
  // Ctrl-End and Ctrl-Home jump to the last and the first field.
  EXPECT_EQ(run({keys::kCtrlEnd, 'X', keys::kCtrlHome, 'Y', keys::kEsc}, 2), keys::kEsc);
  EXPECT_EQ(text(0), "Yne");
  EXPECT_EQ(text(2), "Xix");
}

TEST_F(FormTest, WordKeysCrossIntoTheNeighbouringFields) {
  add("foo bar  ");
  add("baz qux  ");
  // Ctrl-Left on the first place of field 2 lands on field 1's first place.
  EXPECT_EQ(run({keys::kCtrlLeft, 'F', keys::kEsc}, 2), keys::kEsc);
  EXPECT_EQ(text(0), "Foo bar  ");
  // Ctrl-Right: foo to bar, then from the last word out to field 2.
  EXPECT_EQ(run({keys::kCtrlRight, 'B', keys::kCtrlRight, 'Q', keys::kEsc}), keys::kEsc);
  EXPECT_EQ(text(0), "Foo Bar  ");
  EXPECT_EQ(text(1), "Qaz qux  ");
  // Inside a field Ctrl-Left goes back to the start of the word before.
  EXPECT_EQ(run({keys::kEnd, keys::kCtrlLeft, 'x', keys::kCtrlLeft, keys::kCtrlLeft, 'y',
                 keys::kEsc}),
            keys::kEsc);
  // End stops on place 8, just past "Bar", and Ctrl-Left goes to place 5 for the x. The cursor is
  // then on place 6, inside that word, so the next Ctrl-Left only returns to place 5 and it takes
  // another to reach place 1 for the y.
  EXPECT_EQ(text(0), "yoo xar  ");
}

// End looks for the last character that is not blank, so the gap inside "a b  " does not stop it
// and X lands on place 4. When there is no place after the text, as in "abcde" or a field one
// place wide, End leaves the field, which ends this form.
TEST_F(FormTest, EndGoesJustPastTheTextOrEndsTheForm) {
  struct Case {
    const char* before;
    int ends_with;
    const char* after;  // a marker typed where End left the cursor
  };
  const Case cases[] = {
      {"12   ", keys::kEsc, "12X  "},
      {"abcde", keys::kEnd, "abcde"},
      {"     ", keys::kEsc, " X   "},  // all blank: the second place
      {" ", keys::kEnd, " "},
      {"a b  ", keys::kEsc, "a bX "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SetUp();
    count = 0;
    add(c.before);
    // Where End ends the form, X and Esc stay unread in the queue. Assigning the whole queue drops
    // them before the next case.
    pc.host.keys.assign({keys::kEnd, 'X', keys::kEsc});
    EXPECT_EQ(ui::run_form(form, 0, 1), c.ends_with);
    EXPECT_EQ(text(0), c.after);
  }
}

// Each case starts on place 1 of "1234". Backspace on place 3 takes out the 2 and pulls the rest
// left, giving "134 " with the cursor on place 2, so the marker makes "1X4 ". The expected text
// for kAltF7 is written as two literals because a hex escape would otherwise take in the digits
// 234.
TEST_F(FormTest, EditingKeysOnAFourPlaceField) {
  struct Case {
    const char* name;
    int insert;
    std::vector<int> keys;
    const char* after;
  };
  const Case cases[] = {
      // The marker shows where the cursor went.
      {"insert on place 2", 1, {keys::kRight, '9', 'X'}, "19X2"},
      {"overwrite on place 2", 0, {keys::kRight, '9', 'X'}, "19X4"},
      {"Backspace on place 3", 0, {keys::kRight, keys::kRight, keys::kBackspace, 'X'}, "1X4 "},
      {"Backspace on place 1", 0, {keys::kBackspace, 'X'}, "X234"},
      {"Del", 0, {keys::kDel, 'X'}, "X34 "},
      {"Left on place 1", 0, {keys::kLeft, 'X'}, "X234"},
      {"Right then Left", 0, {keys::kRight, keys::kLeft, 'X'}, "X234"},
      {"Home", 0, {keys::kRight, keys::kRight, keys::kHome, 'X'}, "X234"},
      // Keys nobody handles are typed as their low byte.
      {"unhandled extended key", 0, {keys::kAltF7}, "\xEE" "234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    count = 0;
    add("1234");
    // Has to come after SetUp(), which turns insert mode off.
    ui::insert_mode = c.insert;
    pc.host.keys.assign(c.keys.begin(), c.keys.end());
    pc.host.keys.push_back(keys::kEsc);
    const long bells = pc.machine.console().bells();
    EXPECT_EQ(ui::run_form(form, 0, 1), keys::kEsc);
    EXPECT_EQ(text(0), c.after);
    EXPECT_EQ(pc.machine.console().bells(), bells);  // edges are silent
  }
}

// The field cannot grow: putting 9 on place 2 shifts 2 and 3 right and pushes the 4 out. The
// screen row is read as well, since all the places after the new character have to be drawn again.
TEST_F(FormTest, InsertModeDropsTheLastCharacterAndRedrawsTheRest) {
  add("1234");
  ui::insert_mode = 1;
  EXPECT_EQ(run({keys::kRight, '9', keys::kEsc}), keys::kEsc);
  EXPECT_EQ(text(0), "1923");
  EXPECT_EQ(screen_row(2, 4), "1923");
}

// Three Rights put the cursor on the blank after foo, where there is no word to take, so just the
// blank goes and the words join. The freed places at the end are filled with blanks, in the buffer
// and on the screen.
TEST_F(FormTest, CtrlDDeletesAWordAndTheBlankAfterIt) {
  struct Case {
    int rights;
    const char* after;
  };
  for (const Case& c : {Case{0, "bar     "}, Case{3, "foobar  "}, Case{4, "foo     "}}) {
    SCOPED_TRACE(c.rights);
    SetUp();
    count = 0;
    add("foo bar ");
    for (int i = 0; i < c.rights; ++i) pc.host.keys.push_back(keys::kRight);
    pc.host.keys.insert(pc.host.keys.end(), {keys::kCtrlD, keys::kEsc});
    EXPECT_EQ(ui::run_form(form, 0, 1), keys::kEsc);
    EXPECT_EQ(text(0), c.after);
    EXPECT_EQ(screen_row(2, 8), c.after);
  }
}

// The colon takes a screen place but no buffer character, so place 4 is the buffer's third
// character. Typing 3 there turns "0612" into "0632" and moves to place 5; two Lefts then go by
// place 4 to place 2, where X replaces the 6.
TEST_F(FormTest, TemplateCharactersShowAndAreSkipped) {
  add("0612", "__:__");
  // Right from place 2 lands on place 4, Left from place 4 back on place 2.
  EXPECT_EQ(run({keys::kRight, keys::kRight, '3', keys::kLeft, keys::kLeft, 'X', keys::kEsc}),
            keys::kEsc);
  EXPECT_EQ(text(0), "0X32");
  EXPECT_EQ(screen_row(2, 5), "0X:32");
}

TEST_F(FormTest, ClearFlagBlanksEveryFieldOnScreenAndInTheBuffers) {
  add("alpha");
  add("beta ");
  ui::put_text_at(3, 2, "First:");
  ui::put_text_at(3, 3, "Second:");
  const char* kShown =
      "+------------------\n"
      "| First: alpha     \n"
      "| Second:beta      ";
  const char* kCleared =
      "+------------------\n"
      "| First:           \n"
      "| Second:          ";
  auto picture = [&] {
    return platform::fake::text_picture(pc.machine.screen(), kWindowLeft, kWindowTop,
                                        kWindowLeft + 18, kWindowTop + 2);
  };
  // The host calls on_idle when the form waits with no key queued, so the picture shows the form
  // as drawn before any editing. Returning true says that a key has been supplied.
  pc.host.on_idle = [&] {
    EXPECT_EQ(picture(), kShown);
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  EXPECT_EQ(ui::run_form(form, 0, 1), keys::kEsc);
  pc.host.on_idle = [&] {
    EXPECT_EQ(picture(), kCleared);
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  // Same form, now with the clear flag. The labels stay on the screen because just the places of
  // the fields are blanked.
  EXPECT_EQ(ui::run_form(form, 1, 1), keys::kEsc);
  EXPECT_EQ(text(0), "     ");
  EXPECT_EQ(text(1), "     ");
}

TEST_F(FormTest, ActiveFieldIsLightCyanOnBlueAndALeftFieldWhiteOnBlack) {
  add("ab");
  add("cd");
  auto attrs = [&](int row) {
    return platform::fake::attr_picture(pc.machine.screen(), kWindowLeft + kFieldColumn - 1,
                                        kWindowTop + row - 1, kWindowLeft + kFieldColumn,
                                        kWindowTop + row - 1);
  };
  // The queued Tab is used up before on_idle is called, so field 2 is the active one when the
  // colours are read.
  pc.host.type({keys::kTab});
  pc.host.on_idle = [&] {
    EXPECT_EQ(attrs(2), "0F 0F");  // left
    EXPECT_EQ(attrs(3), "1B 1B");  // being edited
    pc.machine.type_key(keys::kEsc);
    return true;
  };
  EXPECT_EQ(ui::run_form(form, 0, 1), keys::kEsc);
  EXPECT_EQ(attrs(3), "0F 0F");
  EXPECT_EQ(pc.machine.console().attribute(), 0x0F);
}

// A start number past the end is brought back to the last field, here 99 to 7, whose text is at
// index 6. The second run checks that a number within range is taken as it is.
TEST_F(FormTest, StartFieldPastTheLastStartsOnTheLast) {
  for (int i = 0; i < 7; ++i) add("....");
  EXPECT_EQ(run({'7', keys::kEsc}, 99), keys::kEsc);
  EXPECT_EQ(text(6), "7...");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(text(i), "....");
  EXPECT_EQ(run({'3', keys::kEsc}, 3), keys::kEsc);
  EXPECT_EQ(text(2), "3...");
}

// The code 7 replaces the a and is kept as data, so "\abc" is three characters: the bell code, b
// and c. The one extra bell comes from writing that code to the screen.
TEST_F(FormTest, CtrlGIsStoredAndRingsWhenEchoed) {
  add("abc");
  const long bells = pc.machine.console().bells();
  EXPECT_EQ(run({keys::kCtrlG, keys::kEsc}), keys::kEsc);
  EXPECT_EQ(text(0), "\abc");
  EXPECT_EQ(pc.machine.console().bells(), bells + 1);
}

// The mode outlives the form that switched it: the second run inserts the 0 without pressing Ins,
// which shifts 1, 2 and 3 right and drops the 4.
TEST_F(FormTest, InsKeyTogglesInsertModeForLaterFormsAndTheCursorShape) {
  add("1234");
  EXPECT_EQ(run({keys::kIns, keys::kEsc}), keys::kEsc);
  EXPECT_EQ(ui::insert_mode, 1);
  EXPECT_TRUE(pc.machine.insert_cursor());
  EXPECT_EQ(run({'0', keys::kEsc}), keys::kEsc);
  EXPECT_EQ(text(0), "0123");
  EXPECT_EQ(run({keys::kIns, keys::kEsc}), keys::kEsc);
  EXPECT_FALSE(pc.machine.insert_cursor());
}

// Checks all 256 one-byte codes against the list, so a key wrongly added to the set fails as
// surely as one left out. kRight is not listed, although the one-field form above can return it.
TEST_F(FormTest, IsFormKeyHoldsExactlyTheEndingKeys) {
  const std::vector<int> ending = {keys::kTab,  keys::kCtrlEnter, keys::kEnter,    keys::kEsc,
                                   keys::kHome, keys::kUp,        keys::kPgUp,     keys::kEnd,
                                   keys::kDown, keys::kPgDn,      keys::kCtrlLeft, keys::kCtrlRight,
                                   keys::kCtrlEnd, keys::kCtrlHome};
  for (int k = 0; k < 256; ++k) {
    const bool expected = (k >= keys::kF1 && k <= keys::kF10) ||
                          std::find(ending.begin(), ending.end(), k) != ending.end();
    EXPECT_EQ(ui::is_form_key(k), expected) << k;
  }
}

}  // namespace
