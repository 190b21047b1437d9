// Fuzz target: the editor. The input is a text file, then (after the keys separator) the keys
// typed into the editor once it has loaded it (one a byte: 1-127 characters and controls,
// 128-255 the extended keys). File names typed at a prompt stay in the scratch directory ('/'
// is typed as '_'); an error box is closed with Esc; when the keys are used up the editor is
// left with Esc and y. Each time the editing loop waits for a key, the grid and the screen
// must be sound: no NUL in the grid, the end of the text exact, the view, the cursor and the
// marks inside the grid, the window showing exactly the grid's lines, the status line saying
// where the cursor is. The text as loaded, and as left by the keys, is saved and read back:
// it must read back as the same grid. Left, the editor gives the screen back whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "editor/text_file.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

using editor::editor_state;

constexpr int kLines = 48;
constexpr size_t kMaxKeys = 300;
constexpr char kFile[] = "text.txt";

bool question_up() { return fuzz::screen_shows("(y/n)"); }

// The editor window is the only one open (no box, question, prompt, menu or help over it).
bool at_loops_key_read() {
  return ui::window_state.open_count == 1 && !ui::form_state.active_field &&
         !ui::menu_state.active_menu_bar && editor_state.text;
}

void check_grid_and_screen() {
  const editor::EditorState& s = editor_state;
  FUZZ_CHECK(s.line_count == kLines && s.buffer_end == kLines * 78, "grid size");
  FUZZ_CHECK(std::find(s.text, s.text + s.buffer_end, editor::Char(0)) == s.text + s.buffer_end,
             "a NUL in the grid");
  int end = s.buffer_end;
  while (end > 0 && s.text[end - 1] == ' ') --end;
  FUZZ_CHECK(s.text_end == end, "text_end is not the end of the text");
  FUZZ_CHECK(s.view_top % 78 == 0 && s.view_top >= 0 && s.view_top <= s.buffer_end - s.screen_size,
             "view_top outside the grid");
  FUZZ_CHECK(s.view_row >= 0 && s.view_row < s.window_rows, "view_row outside the window");
  FUZZ_CHECK(s.view_column >= 0 && s.view_column < 78, "view_column outside the line");
  FUZZ_CHECK(s.cursor_offset == s.view_top + s.view_row * 78 + s.view_column, "cursor_offset");
  FUZZ_CHECK(s.mark_first >= 0 && s.mark_first <= kLines && s.mark_last >= 0 &&
                 s.mark_last <= kLines && (!s.mark_first || !s.mark_last || s.mark_first <= s.mark_last),
             "marks outside the grid or out of order");
  const platform::TextScreen& screen = platform::screen();
  for (int r = 0; r < s.window_rows; ++r) {
    const int n = s.view_top / 78 + r;
    const uint8_t attr = s.mark_first && n + 1 >= s.mark_first && n + 1 <= s.mark_last ? 0x70 : 0x07;
    const platform::Cell* cells = screen.cells() + screen.offset(2, r + 3);
    const editor::Char* line = s.text + n * 78;
    bool same = true;
    for (int c = 0; c < 78; ++c) same &= cells[c].ch == line[c] && cells[c].attr == attr;
    FUZZ_CHECK(same, "window row " + std::to_string(r) + " does not show grid line " +
                         std::to_string(n + 1));
  }
  char want[32];
  std::snprintf(want, sizeof want, "Line:%3d   Column:%2d", s.cursor_offset / 78 + 1,
                s.cursor_offset % 78 + 1);
  FUZZ_CHECK(platform::fake::row_text(screen, 25, 1, int(std::strlen(want))) == want,
             "the status line is not where the cursor is");
  FUZZ_CHECK(platform::console().cursor_column() == s.view_column + 2 &&
                 platform::console().cursor_row() == s.view_row + 3,
             "the screen cursor is not on the text cursor");
}

// The grid saved as a text file and read back into a grid of its own size: the same grid.
void check_round_trip() {
  editor::EditorState& e = editor_state;
  const std::string bytes = editor::text_file_bytes(e.text, e.line_count, {});
  std::string reason;
  FUZZ_CHECK(platform::replace_file("roundtrip.txt", bytes, reason), "cannot save: " + reason);
  FUZZ_CHECK(fuzz::read_file("roundtrip.txt") == bytes, "the file saved is not the text's bytes");
  const editor::EditorState kept = e;
  std::vector<editor::Char> grid(size_t(e.buffer_end), ' ');
  e.text = grid.data();
  const editor::ReadResult r = editor::read_text_file("roundtrip.txt", 0, false, false);
  e = kept;
  FUZZ_CHECK(r.opened && r.whole && r.continued == 0, "the file saved does not read back whole");
  const auto differs =
      std::mismatch(grid.begin(), grid.end(), kept.text).first;
  FUZZ_CHECK(differs == grid.end(),
             "the file saved reads back otherwise at grid offset " +
                 std::to_string(differs - grid.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch();
  fuzz::Pc pc;
  ui::reset_ui_state();
  editor::reset_editor();

  const fuzz::FileAndKeys input = fuzz::split_file_and_keys(data, size, kMaxKeys);
  fuzz::write_file(kFile, input.file);
  const platform::TextScreen before = platform::screen();

  size_t next = 0;
  int answers = 200;  // boxes and prompts answered for the user, and the way out at the end
  bool loaded_checked = false, final_checked = false;
  pc.host.on_idle = [&] {
    if (answers <= 0) return false;
    // Boxes and questions are windows over the editor's.
    const bool over = ui::window_state.open_count > 1;
    if (over && fuzz::error_box_up()) {
      --answers;
      pc.machine.type_key(keys::kEsc);
      return true;
    }
    const bool loop = at_loops_key_read();
    if (loop) {
      check_grid_and_screen();
      if (!loaded_checked) {
        loaded_checked = true;
        check_round_trip();
      }
    }
    if (next < input.keys.size()) {
      int k = input.keys[next++];
      const ui::Field* f = ui::form_state.active_field;
      if (k == '/' && f && f->help_key && std::strcmp(f->help_key, "filename") == 0) k = '_';
      pc.machine.type_key(k);
      return true;
    }
    if (loop && !final_checked) {
      final_checked = true;
      check_round_trip();
    }
    --answers;
    pc.machine.type_key(over && question_up() ? 'y' : keys::kEsc);
    return true;
  };
  editor_state.line_count = kLines;
  bool left = false;
  try {
    editor::edit_file(kFile);
    left = true;
  } catch (const platform::fake::Starved&) {
  }
  pc.host.on_idle = nullptr;
  FUZZ_CHECK(ui::window_state.open_count == 0, "the editor left a window open");
  if (left) FUZZ_CHECK(fuzz::same_screen(before, platform::screen()), "the editor left the screen changed");

  editor::reset_editor();
  ui::reset_ui_state();
  return 0;
}
