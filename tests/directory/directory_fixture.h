// The directory's tests over a fresh machine in a scratch directory: the terminal core with
// the directory back to its load values (DirectoryTest), or any fixture that resets more (the
// whole program's, for the screen's cases that run it); and a user who types one step at a
// time whenever the program waits: a key, or kShot to take a picture of the screen (and of the
// list and form state) at that moment.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "directory/directory_file.h"
#include "directory/directory_screen.h"
#include "platform/fake/screen_picture.h"
#include "tests/platform/file_size_limit.h"
#include "tests/terminal/fixture.h"
#include "ui/form.h"
#include "ui/window.h"

namespace directory::testing {

using platform::testing::FileSizeLimit;

constexpr int kShot = -1;

struct Shot {
  platform::TextScreen screen;
  int field = 0;  // the form field being edited (from 1), 0 when none
  ui::Window window;

  std::string row(int r, int left = 1, int right = 80) const {
    return platform::fake::row_text(screen, r, left, right);
  }
  std::string picture(int left, int top, int right, int bottom) const {
    return platform::fake::text_picture(screen, left, top, right, bottom);
  }
  uint8_t attr(int column, int r) const { return screen.at(column, r).attr; }
};

// A record as the program writes it: fields padded, blanks between, a zero at the end.
inline std::string record(const std::string& name, const std::string& phone,
                          const std::string& parity = "Even", char stop = '1', char len = '7',
                          const std::string& baud = "2400", const std::string& script = "") {
  auto pad = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  std::string r = pad(name, 20) + " " + pad(phone, 20) + "    " + pad(parity, 4) + "    " +
                  stop + "   " + len + "  " + pad(baud, 4) + "  " + pad(script, 8);
  r += '\0';
  return r;
}

template <class Base>
class DirectoryTestOn : public Base {
 protected:
  DirectoryTestOn() {
    reset_directory();
    terminal::comm_state.direct = 1;  // no modem strings unless wanted
  }
  ~DirectoryTestOn() override { reset_directory(); }

  // The user's steps, given one at a time whenever the program waits with nothing typed.
  void user(std::vector<int> steps) {
    this->pc.host.on_idle = [this, steps, i = size_t(0)]() mutable {
      for (; i < steps.size() && steps[i] == kShot; ++i) shots.push_back(shot());
      if (i == steps.size()) return false;
      this->pc.machine.type_key(steps[i++]);
      return true;
    };
  }
  // Text typed as keys, for user().
  static std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }

  // The directory screen run by itself after start-up, until it returns; false when it was
  // still waiting for keys once the steps ran out.
  bool run_directory(std::vector<int> steps) {
    user(std::move(steps));
    try {
      directory_screen();
      return true;
    } catch (const platform::fake::Starved&) {
      return false;
    }
  }

  Shot shot() {
    Shot s{platform::screen(), 0, ui::current_window};
    if (ui::form_state.active_field)
      s.field = int(ui::form_state.active_field - ui::form_state.first) + 1;
    return s;
  }

  // The list's items as text (entries' names, "<blank>" for the blank line item).
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 1; i <= directory_list.count; ++i) {
      if (const DirectoryEntry* e = entry_at(i)) {
        std::string n(e->name_text, 20);
        out.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
      } else {
        out.push_back("<blank>");
      }
    }
    return out;
  }
  // A phone.dir of entries named A1, A2, ... with numbers 1, 2, ...
  void write_entries(int n, const std::string& extra = "") {
    std::string bytes;
    for (int i = 1; i <= n; ++i) bytes += record("A" + std::to_string(i), std::to_string(i));
    this->write_file(kDirectoryFile, bytes + extra);
  }

  std::vector<Shot> shots;
};

using DirectoryTest = DirectoryTestOn<terminal::testing::TerminalTest>;

}  // namespace directory::testing
