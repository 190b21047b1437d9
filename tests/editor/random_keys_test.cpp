// A long run of random keys, Alt commands, menu choices, prompts and answers through the whole
// editor on a small grid, with files of every kind to load, merge and save. Each time the
// editing loop waits for its next key, the grid and the screen must be sound: no NUL, the
// end-of-text marker exact, the view and the cursor inside the grid and the window, the marks
// inside the grid, and the window showing exactly the grid's lines in the right colours.
// EDITOR_RANDOM_KEYS sets the number of keys (default 400,000, a few seconds; 100,000 under
// the sanitizers; EDITOR_RANDOM_KEYS=1000000 for the full million), EDITOR_RANDOM_SEED the
// seed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/editor/editor_fixture.h"
#include "ui/form.h"

namespace editor_test {
namespace {

using keys::alt_letter;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr long kDefaultKeys = 100'000;
#else
constexpr long kDefaultKeys = 400'000;
#endif
constexpr int kLines = 24;

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

// The keys the editing loop is given, by weight.
struct Weighted {
  int key;
  int weight;
};
const Weighted kLoopKeys[] = {
    {'a', 60}, {' ', 40}, {keys::kEnter, 12}, {keys::kTab, 6}, {keys::kShiftTab, 4},
    {keys::kBackspace, 10}, {keys::kDel, 10}, {keys::kCtrlD, 5}, {keys::kLeft, 8},
    {keys::kRight, 8}, {keys::kUp, 8}, {keys::kDown, 8}, {keys::kHome, 3}, {keys::kEnd, 4},
    {keys::kPgUp, 3}, {keys::kPgDn, 3}, {keys::kCtrlHome, 2}, {keys::kCtrlEnd, 2},
    {keys::kCtrlLeft, 4}, {keys::kCtrlRight, 4}, {2, 2}, {20, 2}, {keys::kF2, 4},
    {keys::kF3, 3}, {keys::kF4, 3}, {keys::kF5, 4}, {keys::kF6, 4}, {keys::kF8, 2},
    {keys::kF9, 2}, {alt_letter('d'), 4}, {alt_letter('r'), 1}, {alt_letter('a'), 3},
    {keys::kIns, 3}, {alt_letter('l'), 1}, {alt_letter('s'), 1}, {alt_letter('m'), 1},
    {alt_letter('n'), 1}, {keys::kF7, 1}, {keys::kAltF7, 2}, {keys::kF10, 2},
    {alt_letter('f'), 1}, {alt_letter('e'), 1}, {alt_letter('o'), 1}, {keys::kEsc, 1},
    {alt_letter('q'), 1}, {keys::kF1, 1}, {alt_letter('x'), 1}, {keys::kCtrlPgDn, 1}, {1, 1},
    // Characters beyond ASCII: one the code page has, one it lacks (kept in a UTF-8 text).
    {keys::character(0xE9), 3}, {keys::character(0x20AC), 3},
};
const char* const kNames[] = {"a.txt", "big.txt", "wide.txt", "junk.bin", "adir",
                              "nothere", "out.txt", "a.txt.save", "u8.txt", ""};

class RandomKeysTest : public EditorTest {
 protected:
  std::mt19937 rng;
  long keys_left = 0;
  long checks = 0;

  int pick(int n) { return int(rng() % unsigned(n)); }

  int loop_key() {
    static const int total = [] {
      int t = 0;
      for (const Weighted& w : kLoopKeys) t += w.weight;
      return t;
    }();
    int r = pick(total);
    for (const Weighted& w : kLoopKeys) {
      if (r < w.weight) {
        // Letters, digits and punctuation stand in for 'a'.
        return w.key == 'a' ? 33 + pick(94) : w.key;
      }
      r -= w.weight;
    }
    return ' ';
  }

  bool at_loops_key_read() {
    return ui::window_state.open_count == 1 && !ui::form_state.active_field &&
           !ui::menu_state.active_menu_bar;
  }

  // Plain loops, one assertion each: this runs a million times.
  void check_invariants() {
    ++checks;
    const editor::EditorState& s = e();
    ASSERT_NE(s.text, nullptr);
    ASSERT_EQ(s.line_count, kLines);
    ASSERT_EQ(s.buffer_end, kLines * 78);
    const editor::Char* nul = std::find(s.text, s.text + s.buffer_end, editor::Char(0));
    ASSERT_EQ(nul - s.text, s.buffer_end) << "a NUL in the grid";
    int end = s.buffer_end;
    while (end > 0 && s.text[end - 1] == ' ') --end;
    ASSERT_EQ(s.text_end, end) << "text_end exact";
    ASSERT_EQ(s.view_top % 78, 0);
    ASSERT_GE(s.view_top, 0);
    ASSERT_LE(s.view_top, s.buffer_end - s.screen_size);
    ASSERT_TRUE(s.view_row >= 0 && s.view_row < s.window_rows) << s.view_row;
    ASSERT_TRUE(s.view_column >= 0 && s.view_column < 78) << s.view_column;
    ASSERT_EQ(s.cursor_offset, s.view_top + s.view_row * 78 + s.view_column);
    ASSERT_TRUE(s.mark_first >= 0 && s.mark_first <= kLines) << s.mark_first;
    ASSERT_TRUE(s.mark_last >= 0 && s.mark_last <= kLines) << s.mark_last;
    ASSERT_TRUE(!s.mark_first || !s.mark_last || s.mark_first <= s.mark_last);
    const platform::TextScreen& screen = platform::screen();
    for (int r = 0; r < s.window_rows; ++r) {
      const int n = s.view_top / 78 + r;
      const uint8_t attr = s.mark_first && n + 1 >= s.mark_first && n + 1 <= s.mark_last
                               ? 0x70 : 0x07;
      int bad = -1;
      for (int c = 0; c < 78 && bad < 0; ++c) {
        const platform::Cell& cell = screen.at(c + 2, r + 3);
        const editor::Char ch = s.text[n * 78 + c];
        const bool foreign = editor::is_foreign(ch);
        if (cell.ch != (foreign ? 0xFE : ch) || cell.attr != (foreign ? (attr & 0xF0) | 0x0E : attr))
          bad = c;
      }
      ASSERT_EQ(bad, -1) << "window row " << r << " shows other than grid line " << n + 1;
    }
    char want[32];
    std::snprintf(want, sizeof want, "Line:%3d   Column:%2d", s.cursor_offset / 78 + 1,
                  s.cursor_offset % 78 + 1);
    // A refused character's note stands in for the status text until the next key.
    if (screen.at(1, 25).attr != 0x1E) {
      for (int i = 0; want[i]; ++i) ASSERT_EQ(screen.at(i + 1, 25).ch, uint8_t(want[i]));
    }
    ASSERT_EQ(platform::console().cursor_column(), s.view_column + 2);
    ASSERT_EQ(platform::console().cursor_row(), s.view_row + 3);
  }

  void type(int key) { pc.machine.type_key(key); }
  void type_text(const std::string& t) {
    for (unsigned char c : t) type(c);
  }

  // One answer to whatever the editor waits for.
  bool next() {
    if (keys_left <= 0) return false;
    --keys_left;
    if (at_loops_key_read()) {
      check_invariants();
      if (::testing::Test::HasFatalFailure()) return false;
      type(loop_key());
      return true;
    }
    // Boxes first: a menu's command may have put one up while the menu bar is still active.
    const std::string screen = platform::fake::text_picture(platform::screen(), 1, 1, 80, 25);
    if (screen.find("(Press [Esc])") != std::string::npos) {
      type(pick(4) ? keys::kEsc : 'q');
    } else if (screen.find("(y/n)") != std::string::npos) {
      const int answers[] = {'y', 'n', 'Y', 'N', 'x'};
      type(answers[pick(5)]);
    } else if (ui::Field* f = ui::form_state.active_field) {
      if (pick(8) == 0) {
        type(keys::kEsc);
      } else if (std::string(f->help_key) == "filename") {
        type(keys::kCtrlD);
        type(keys::kCtrlD);
        type_text(kNames[pick(int(std::size(kNames)))]);
        type(keys::kEnter);
      } else {
        const char* words[] = {"a", "aa", "!", "b c", "  "};
        type_text(words[pick(5)]);
        type(keys::kEnter);
      }
    } else if (ui::menu_state.active_menu_bar) {
      const int menu_keys[] = {keys::kDown, keys::kUp, keys::kLeft, keys::kRight, keys::kEnter,
                               keys::kEsc, keys::kF5, keys::kF9, alt_letter('a'), 'x'};
      type(menu_keys[pick(int(std::size(menu_keys)))]);
    } else {
      type(keys::kEsc);  // help, or anything else: step back out
    }
    return true;
  }
};

TEST_F(RandomKeysTest, GridAndScreenStaySoundWhateverIsTyped) {
  const long count = env_number("EDITOR_RANDOM_KEYS", kDefaultKeys);
  rng.seed(unsigned(env_number("EDITOR_RANDOM_SEED", 20261224)));
  std::string text, big, wide;
  for (int i = 0; i < 10; ++i) text += "The quick brown fox " + std::to_string(i) + " jumps\r\n";
  for (int i = 0; i < 50; ++i) big += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 5; ++i) wide += std::string(100 + i * 37, 'w') + " x\tend\n";
  write_file("a.txt", text);
  write_file("big.txt", big);
  write_file("wide.txt", wide);
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += char((i * 7919 + 13) % 256);
  write_file("junk.bin", junk);
  write_file("u8.txt", "caf\xc3\xa9 \xe2\x80\x94 \xe2\x82\xac 5\n\xe2\x94\x8c\xe2\x94\x80\n");
  std::filesystem::create_directory("adir");

  keys_left = count;
  pc.host.on_idle = [this] { return next(); };
  int uses = 0;
  while (keys_left > 0 && !HasFatalFailure()) {
    ++uses;
    // Every other use reads files as UTF-8.
    editor::set_text_defaults(uses % 2 == 0, uses % 4 == 1);
    run_edit_file(uses % 3 ? (uses % 5 ? "a.txt" : "u8.txt") : "", Keys{}, kLines);
    ASSERT_EQ(ui::window_state.open_count, 0) << "the editor gives the screen back";
  }
  EXPECT_GT(checks, count / 4);

  // And an end from outside in the middle of it keeps what was typed.
  keys_left = 50;
  pc.host.on_idle = [this] {
    if (keys_left-- > 0) {
      type(at_loops_key_read() ? 33 + pick(94) : keys::kEsc);
      return true;
    }
    pc.host.end_flag = true;
    type(' ');
    return true;
  };
  e().line_count = kLines;
  EXPECT_THROW(editor::edit_file(""), platform::EndRequested);
  EXPECT_EQ(ui::window_state.open_count, 0);
  EXPECT_TRUE(std::filesystem::exists("keld.save"));
  std::printf("%ld keys in %d uses of the editor, %ld checks\n", count, uses, checks);
}

}  // namespace
}  // namespace editor_test
