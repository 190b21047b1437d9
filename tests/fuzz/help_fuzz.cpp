// Fuzz target: a help file. The bytes are the file; it is indexed, and every topic in the
// index is shown by F1 over a program's window (the first also with nine windows below it, and
// with the window stack full). The index must hold what fits (names of at most 8 characters
// without '>', sizes the window can be placed by, positions inside the file); the help window
// must stand on the screen where its size puts it, framed, with its prompt, change nothing
// outside itself, swallow a second F1, and give every cell back when a key closes it.
#include <cstring>
#include <string>

#include "platform/fake/screen_picture.h"
#include "platform/keys.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

using platform::TextScreen;

constexpr char kFile[] = "fuzz.hlp";

void check_index(size_t file_size) {
  const ui::HelpState& h = ui::help_state;
  FUZZ_CHECK(h.topic_count >= 0 && h.topic_count <= ui::kMaxHelpTopics, "topic count");
  for (int i = 0; i < h.topic_count; ++i) {
    const ui::HelpTopic& t = h.topics[i];
    const size_t n = strnlen(t.name, sizeof t.name);
    FUZZ_CHECK(n <= size_t(ui::kHelpNameLength), "a name longer than 8");
    FUZZ_CHECK(!std::memchr(t.name, '>', n) && !std::memchr(t.name, '\n', n),
               "a name holds its header's end");
    FUZZ_CHECK(t.height >= 2 && t.width >= 23, "a topic smaller than its empty window");
    FUZZ_CHECK(t.offset >= 0 && size_t(t.offset) <= file_size, "a topic outside the file");
  }
}

// F1 for the current help key at a key read, with the screen checked while the help window is
// up and after it closed.
void show_current_topic() {
  platform::fake::FakeHost& host = static_cast<platform::fake::FakeHost&>(platform::pc().host());
  const TextScreen before = platform::screen();
  const int windows = ui::window_state.open_count;
  const ui::HelpTopic* topic = ui::find_help_topic(ui::current_help_key);
  const bool fits = windows < ui::kMaxWindows;
  const char* key = ui::current_help_key;

  int step = 0;
  TextScreen up;
  host.on_idle = [&] {
    switch (step++) {
      case 0:
        platform::pc().type_key(keys::kF1);
        return true;
      case 1:
        up = platform::screen();
        if (topic && fits) {
          const int width = std::min(topic->width, platform::kPcColumns);
          const int height = std::min(topic->height, ui::kHelpMaxLines + 2);
          const int left = (platform::kPcColumns - width) / 2 + 1;
          const int top = (platform::kPcRows - height) / 2 + 1;
          const int right = left + width - 1, bottom = top + height;
          FUZZ_CHECK(left >= 1 && right <= 80 && top >= 1 && bottom <= 25, "help window off screen");
          fuzz::check_same_outside(before, up, left, top, right, bottom, "help window");
          FUZZ_CHECK(up.at(left, top).ch == 218 && up.at(right, top).ch == 191 &&
                         up.at(left, bottom).ch == 192 && up.at(right, bottom).ch == 217,
                     "help window not framed");
          const std::string prompt = platform::fake::row_text(up, bottom - 1, left + 1, left + 20);
          FUZZ_CHECK(prompt == " [Any key to return]", "prompt not on the window's last row");
        } else {
          FUZZ_CHECK(fuzz::same_screen(before, up), "F1 without a topic changed the screen");
        }
        platform::pc().type_key(keys::kF1);
        return true;
      case 2:
        FUZZ_CHECK(fuzz::same_screen(up, platform::screen()), "F1 in the help window did something");
        platform::pc().type_key('x');
        return true;
      case 3:
        platform::pc().type_key('q');
        return true;
      default:
        return false;
    }
  };
  const int k = ui::get_key();
  FUZZ_CHECK(k == 'q' || (k == 'x' && !(topic && fits)), "get_key returned another key");
  if (k == 'x') ui::get_key();  // no help window took the 'x': the 'q' is still to come
  host.on_idle = nullptr;
  FUZZ_CHECK(fuzz::same_screen(before, platform::screen()), "the help window left cells changed");
  FUZZ_CHECK(ui::window_state.open_count == windows, "the help window changed the stack");
  FUZZ_CHECK(ui::current_help_key == key, "the help key changed");
  FUZZ_CHECK(!ui::help_state.showing, "help still showing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch();
  fuzz::Pc pc;
  ui::reset_ui_state();
  fuzz::write_file(kFile, std::string_view(reinterpret_cast<const char*>(data), size));
  ui::load_help_index(kFile);
  check_index(size);

  // A program's screen: a window over the middle, as the terminal window stands.
  ui::clear_screen();
  ui::open_window(1, 2, 80, 24, 7, 0, 1);
  ui::put_text_at(2, 2, "text under the help window");

  const ui::HelpState& h = ui::help_state;
  for (int i = 0; i < h.topic_count; ++i) {
    char name[ui::kHelpNameLength + 1];
    std::memcpy(name, h.topics[i].name, sizeof name);
    ui::set_help_key(name);
    show_current_topic();
  }
  ui::set_help_key("nothere");
  show_current_topic();

  // The first topic over a deep stack: as the tenth window, then with no room left.
  if (h.topic_count > 0) {
    char name[ui::kHelpNameLength + 1];
    std::memcpy(name, h.topics[0].name, sizeof name);
    ui::set_help_key(name);
    while (ui::window_state.open_count < ui::kMaxWindows - 1)
      ui::open_window(3 + ui::window_state.open_count, 3, 60, 20, 7, 1, 1);
    show_current_topic();
    ui::open_window(10, 10, 20, 12, 7, 1, 1);
    show_current_topic();
  }

  ui::reset_ui_state();
  return 0;
}
