// Fixture for the editor's tests: a fresh machine, window library and editor per test, in a
// scratch directory. Keys are given one at a time as the editor asks for them; an error box
// that comes up is recorded and closed with Esc without using up a scripted key, so a case
// lists only what the user types and checks the messages it met. Grid lines and text columns
// count from 1 in the helpers, as the status line shows them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/display.h"
#include "editor/edit_loop.h"
#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace editor_test {

// Key lists mixing text and key codes: {"abc", keys::kEnter, "def"}.
struct Keys {
  std::vector<int> codes;
  Keys() = default;
  Keys(std::initializer_list<int> k) : codes(k) {}
  Keys(const char* text) { add(text); }
  Keys(std::initializer_list<Keys> parts) {
    for (const Keys& p : parts) codes.insert(codes.end(), p.codes.begin(), p.codes.end());
  }
  Keys(int code) : codes{code} {}
  void add(const std::string& text) {
    for (unsigned char c : text) codes.push_back(c);
  }
};

// What the editor held when F1 was pressed (see EditorTest::snap_on_f1).
struct Shot {
  std::vector<std::string> lines;  // the grid's lines, trailing blanks cut (empty: no grid)
  editor::EditorState state;
  std::string name;    // the current file name
  std::string screen;  // the whole screen as text
  std::vector<int> window_top_rows;  // the top row of each open window
};

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    old_cwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("editor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    ui::reset_ui_state();
    editor::reset_editor();
    pc.host.on_idle = [this] { return feed(); };
  }
  ~EditorTest() override {
    editor::reset_editor();
    ui::reset_ui_state();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  // The editor window as edit_file opens it, over a grid of `lines` lines that holds `text`
  // from line 1; the cursor in the top-left corner, set up as the loop's first run does.
  void open(int lines, const std::vector<std::string>& text = {}) {
    grid.assign(size_t(lines) * editor::kLineWidth, ' ');
    for (size_t i = 0; i < text.size(); ++i)
      for (size_t c = 0; c < text[i].size(); ++c)
        grid[i * editor::kLineWidth + c] = static_cast<unsigned char>(text[i][c]);
    ui::open_window(1, 2, 80, 24, 7, 0, 1);
    e().status_hook = editor::draw_status_line;
    e().text = grid.data();
    e().line_count = lines;
    e().window_rows = ui::current_window.inner_height;
    e().screen_size = e().window_rows * editor::kLineWidth;
    e().buffer_end = lines * editor::kLineWidth;
    e().view_top = 0;
    e().initialised = 1;
    editor::recompute_text_end();
  }
  // Puts the cursor on grid line `line`, text column `column` (both from 1), the view scrolled
  // only as far as it must be (or to `top`, the grid line on the window's first row).
  void place(int line, int column, int top = 0) {
    const int rows = e().window_rows;
    if (top == 0) top = line > rows ? line - rows + 1 : 1;
    e().view_top = (top - 1) * editor::kLineWidth;
    e().view_row = line - top;
    e().view_column = column - 1;
  }

  // Types the keys into the editing loop and runs it until they are used up; returns the key
  // that ended the loop, or 0 when it was still running.
  int run(const Keys& k) {
    script.insert(script.end(), k.codes.begin(), k.codes.end());
    try {
      return editor::edit_loop(grid.data(), e().line_count, editor::kLineWidth);
    } catch (const platform::fake::Starved&) {
      return 0;
    }
  }
  // The same through edit_file (the file commands, the confirmation on leaving).
  void run_edit_file(const char* name, const Keys& k, int lines = 40) {
    script.insert(script.end(), k.codes.begin(), k.codes.end());
    e().line_count = lines;
    try {
      editor::edit_file(name);
    } catch (const platform::fake::Starved&) {
      starved = true;
    }
  }
  // From now on F1 takes a Shot wherever the editor reads a key, and is not seen by it.
  void snap_on_f1() {
    instance_ = this;
    ui::set_key_hook(&EditorTest::take_shot, keys::kF1);
  }
  std::vector<Shot> shots;

  // Runs `f` each time the program waits for a key, before the next scripted key is given.
  void at_each_key(std::function<void()> f) { each_key = std::move(f); }

  editor::EditorState& e() { return editor::editor_state; }
  // Grid line n (from 1) without its trailing blanks; a foreign character as "{U+20AC}".
  std::string line(int n) const { return text_of(grid.data() + (n - 1) * editor::kLineWidth); }
  static std::string text_of(const editor::Char* cells) {
    std::string s;
    for (int i = 0; i < editor::kLineWidth; ++i) {
      if (editor::is_foreign(cells[i])) {
        char u[16];
        std::snprintf(u, sizeof u, "{U+%04X}", unsigned(editor::code_point_of(cells[i])));
        s += u;
      } else {
        s += char(cells[i]);
      }
    }
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> lines(int first, int last) const {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back(line(n));
    return out;
  }
  // Window rows (from 1) as the screen shows them, trailing blanks cut.
  std::string rows(int first, int last) {
    std::string out;
    for (int r = first; r <= last; ++r) {
      std::string s = platform::fake::row_text(platform::screen(), r + 2, 2, 79);
      out += (r > first ? "\n" : "") + s.substr(0, s.find_last_not_of(' ') + 1);
    }
    return out;
  }
  std::string status() { return platform::fake::row_text(platform::screen(), 25); }
  // Where the loop has put the cursor: (grid line, column) from 1.
  std::pair<int, int> cursor() {
    return {e().view_top / editor::kLineWidth + e().view_row + 1, e().view_column + 1};
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string read_file(const std::string& name) {
    std::string out;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out += char(c);
      std::fclose(f);
    }
    return out;
  }
  static std::string spaces(int n) { return std::string(size_t(n), ' '); }

  platform::fake::FakePc pc;
  std::vector<editor::Char> grid;
  std::deque<int> script;
  std::vector<std::string> errors;  // the messages of the error boxes met, in order
  bool starved = false;

 private:
  // The error box: yellow on red, its message on the row above "(Press [Esc])".
  bool error_box_up(std::string& message) {
    const platform::TextScreen& s = platform::screen();
    for (int r = 2; r <= 24; ++r) {
      const std::string text = platform::fake::row_text(s, r);
      const size_t at = text.find("(Press [Esc])");
      if (at == std::string::npos || s.at(int(at) + 1, r).attr != 0x4E) continue;
      // The message starts where the prompt does and runs to the box's right border.
      const std::string above = platform::fake::row_text(s, r - 1);
      message = above.substr(at, above.find('|', at) - at);
      message = message.substr(0, message.find_last_not_of(' ') + 1);
      return true;
    }
    return false;
  }
  bool feed() {
    std::string message;
    if (error_box_up(message)) {
      errors.push_back(message);
      pc.machine.type_key(keys::kEsc);
      return true;
    }
    if (script.empty()) return false;
    if (each_key) each_key();
    pc.machine.type_key(script.front());
    script.pop_front();
    return true;
  }

  static void take_shot() {
    EditorTest& t = *instance_;
    Shot s;
    const editor::EditorState& e = editor::editor_state;
    if (e.text)
      for (int n = 0; n < e.line_count; ++n) s.lines.push_back(text_of(e.text + n * editor::kLineWidth));
    s.state = e;
    s.name = editor::current_file_name();
    s.screen = platform::fake::text_picture(platform::screen(), 1, 1, 80, 25);
    for (int i = 0; i < ui::window_state.open_count; ++i)
      s.window_top_rows.push_back(ui::window_state.stack[i].top);
    t.shots.push_back(s);
  }

  std::function<void()> each_key;
  static inline EditorTest* instance_ = nullptr;
  static inline int counter_ = 0;
  std::filesystem::path old_cwd_, dir_;
};

}  // namespace editor_test
