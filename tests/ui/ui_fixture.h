// Fixture for the window library's tests: a fresh machine and fresh library state per test,
// snapshots of the screen taken while the code under test waits for a key (F1 is the hot key
// that takes them), and a patterned screen whose every cell differs from its neighbours.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace ui_test {

struct Shot {
  platform::TextScreen screen;
  int cursor_column = 0, cursor_row = 0;
  bool cursor_hidden = false;
  long bells = 0;
  ui::Window window;  // the current window when the shot was taken

  std::string text(int left, int top, int right, int bottom) const {
    return platform::fake::text_picture(screen, left, top, right, bottom);
  }
  std::string attrs(int left, int top, int right, int bottom) const {
    return platform::fake::attr_picture(screen, left, top, right, bottom);
  }
};

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    ui::reset_ui_state();
    instance_ = this;
  }
  ~UiTest() override {
    ui::reset_ui_state();
    instance_ = nullptr;
  }

  void type(std::initializer_list<int> codes) { pc.host.type(codes); }
  void snap_on_f1() { ui::set_key_hook(&UiTest::take_shot, keys::kF1); }

  platform::TextScreen& screen() { return pc.machine.screen(); }
  platform::Console& console() { return pc.machine.console(); }
  long bells() { return console().bells(); }

  std::string text(int left, int top, int right, int bottom) {
    return platform::fake::text_picture(screen(), left, top, right, bottom);
  }
  std::string attrs(int left, int top, int right, int bottom) {
    return platform::fake::attr_picture(screen(), left, top, right, bottom);
  }

  // Every cell a different neighbour of the next, in character and attribute.
  void fill_pattern() {
    for (int i = 0; i < platform::screen().cell_count(); ++i) {
      const platform::Cell c{uint8_t('a' + i % 26), uint8_t(0x10 + i % 0x6F)};
      screen().fill(i, c, 1);
    }
  }
  std::vector<platform::Cell> all_cells() {
    return {screen().cells(), screen().cells() + platform::screen().cell_count()};
  }

  platform::fake::FakePc pc;
  std::vector<Shot> shots;

 private:
  static void take_shot() {
    platform::Console& con = instance_->console();
    instance_->shots.push_back(Shot{instance_->screen(), con.cursor_column(), con.cursor_row(),
                                    con.cursor_hidden(), con.bells(), ui::current_window});
  }
  static inline UiTest* instance_ = nullptr;
};

// A picture of n equal rows.
inline std::string rows(int n, const std::string& row) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + row;
  return out;
}

}  // namespace ui_test
