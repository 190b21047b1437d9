#include "ui/help.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/error_box.h"
#include "ui/form.h"
#include "ui/get_key.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "platform/colours.h"

namespace ui {

HelpState help_state;
const char* current_help_key = nullptr;

namespace {

std::vector<std::string>& help_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

constexpr int kMinWidth = 23;
using namespace platform::colour;
constexpr char kEndHeader[] = "<end>";
constexpr char kPrompt[] = " [Any key to return]";
constexpr int kCtrlZ = 26;

// One line of the file, as text mode reads it: CR before LF dropped, a Ctrl-Z ends the file,
// at most kHelpLineRead bytes (the LF included when it fits). Returns the bytes read, 0 at the
// end of the file. Bytes are counted, not scanned for, so NULs in a damaged file do no harm.
int read_line(std::FILE* f, char* out) {
  int n = 0;
  while (n < kHelpLineRead) {
    int c = std::getc(f);
    if (c == EOF) break;
    if (c == kCtrlZ) {
      std::ungetc(c, f);
      break;
    }
    if (c == '\r') {
      const int d = std::getc(f);
      if (d == '\n')
        c = '\n';
      else if (d != EOF)
        std::ungetc(d, f);
    }
    out[n++] = char(c);
    if (c == '\n') break;
  }
  return n;
}

bool is_header(const char* line, int n) { return n > 0 && line[0] == '<'; }
bool is_end(const char* line, int n) {
  return n >= 5 && std::memcmp(line, kEndHeader, 5) == 0;
}

void index_file(HelpState& h) {
  char line[kHelpLineRead];
  int n = 0;
  do {
    n = read_line(h.file, line);
    if (n == 0) return;
  } while (!is_header(line, n));

  while (is_header(line, n)) {
    if (h.topic_count == kMaxHelpTopics || is_end(line, n)) return;
    HelpTopic& t = h.topics[h.topic_count];
    t = HelpTopic{};
    // The name stops at ">" and, in a header that lacks one, at the line end.
    for (int i = 1; i < n && i <= kHelpNameLength; ++i) {
      if (line[i] == '>' || line[i] == '\n') break;
      t.name[i - 1] = line[i];
    }
    const long position = std::ftell(h.file);
    if (position < 0 || position > INT32_MAX) return;
    t.offset = int32_t(position);
    t.height = 2;
    t.width = kMinWidth;
    for (;;) {
      n = read_line(h.file, line);
      if (n == 0) {
        std::memcpy(line, kEndHeader, 5);
        n = 5;
      }
      if (is_header(line, n)) break;
      if (t.height < INT_MAX) ++t.height;
      t.width = std::max(t.width, n + 2);
    }
    ++h.topic_count;
  }
}

// The first of the search directories that holds the file; a name with a directory is
// opened as it stands.
std::FILE* open_help_file(const char* name) {
  const std::filesystem::path file(name);
  if (!file.is_relative() || file.has_parent_path() || help_dirs().empty())
    return platform::open_regular_file(name, "rb");
  for (const std::string& dir : help_dirs())
    if (std::FILE* f = platform::open_regular_file((std::filesystem::path(dir) / file).c_str(), "rb"))
      return f;
  return nullptr;
}

// The field being edited, else the highlighted item of the open pop-down, else the screen's.
const char* chosen_help_key() {
  if (form_state.active_field) return form_state.active_field->help_key;
  if (MenuBar bar = menu_state.active_menu_bar) {
    int menus = 0;
    while (menus < kMaxMenus && bar[menus].title) ++menus;
    const int m = menu_state.current_menu;
    if (m < 1 || m > menus) return nullptr;
    const PopdownMenu& menu = bar[m - 1];
    const int items = menu.item_count;
    const int row = current_window.current_row;
    if (items == 0 || row < 1 || row > items) return nullptr;
    return menu.items[row - 1].help_key;
  }
  return current_help_key;
}

// Writes one text line as it stands (a "%" is just a character). The codes that console
// output would act on instead of showing (bell, backspace, line feed, return) and NULs, which
// only a damaged file holds, are shown as blanks so the text cannot leave its row.
void put_help_line(const char* line, int n, int max_columns) {
  platform::Console& con = platform::console();
  if (n > 0 && line[n - 1] == '\n') --n;
  n = std::min(n, max_columns);
  for (int i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(line[i]);
    con.put_char(c == 0 || c == 7 || c == 8 || c == 10 || c == 13 ? uint8_t(' ') : c);
  }
}

// The topic whose window is up, for the window's repaint after a resize.
const HelpTopic* g_shown_topic = nullptr;

// The topic's lines in the current window, as many as its interior has rows for, each cut to
// its width, and the prompt below them: on a row of its own where there is one, else on the
// bottom frame (the longest topic on a screen of 24 rows).
void draw_topic(const HelpTopic& topic) {
  HelpState& h = help_state;
  platform::Console& con = platform::console();
  const Window& w = current_window;
  const int columns = std::min(kHelpMaxColumns, w.width - 2);
  const int lines = std::min({topic.height - 2, kHelpMaxLines, w.inner_height});
  char line[kHelpLineRead];
  if (std::fseek(h.file, topic.offset, SEEK_SET) == 0) {
    for (int i = 0; i < lines; ++i) {
      const int n = read_line(h.file, line);
      if (n == 0) break;
      con.go_to(2, i + 2);
      put_help_line(line, n, columns);
    }
  }
  con.go_to(2, lines < w.inner_height ? lines + 2 : w.inner_height + 2);
  con.put_string(kPrompt);
  hide_cursor();
}

void repaint_topic(const Interior&) {
  if (g_shown_topic) draw_topic(*g_shown_topic);
}

void show_topic(const HelpTopic& topic) {
  platform::Console& con = platform::console();
  const int x = con.where_x(), y = con.where_y();
  hide_cursor();

  // A topic taller or wider than the screen allows would put its window, and the text in it,
  // outside the screen: show the lines that fit, each cut to the window's interior.
  const int screen_width = screen_columns(), screen_height = screen_rows();
  const int width = std::min(topic.width, screen_width);
  const int height = std::min({topic.height, kHelpMaxLines + 2, screen_height});
  const int left = (screen_width - width) / 2 + 1;
  const int top = (screen_height - height) / 2 + 1;

  const int open_before = window_state.open_count;
  open_window(left, top, left + width - 1, std::min(top + height, screen_height), kBlack, kCyan,
              1);
  if (window_state.open_count > open_before) {
    centre_window(true);
    set_window_repaint(repaint_topic);
    g_shown_topic = &topic;
    draw_topic(topic);
    struct Shown {
      ~Shown() { g_shown_topic = nullptr; }
    } shown;
    get_key();
  }
  // Also after a failed open: the window stack pairs every open with a close.
  close_window();
  if (!menu_state.active_menu_bar || form_state.active_field) {
    con.set_foreground(kLightCyan);
    con.set_background(kBlue);
    con.go_to(x, y);
  }
}

}  // namespace

void reset_help_state() {
  if (help_state.file) std::fclose(help_state.file);
  help_state = HelpState{};
  current_help_key = nullptr;
  help_dirs().clear();
}

void set_help_dirs(std::vector<std::string> dirs) { help_dirs() = std::move(dirs); }

void defer_help_index(const char* name) {
  set_key_hook(&show_help, keys::kF1);
  HelpState& h = help_state;
  if (h.file) std::fclose(h.file);
  h.file = open_help_file(name);
  h.topic_count = 0;
  h.index_pending = false;
  h.refused.clear();
  struct stat st {};
  if (h.file && fstat(fileno(h.file), &st) == 0 && st.st_size > kMaxHelpFileBytes) {
    std::fclose(h.file);
    h.file = nullptr;
    h.refused = std::filesystem::path(name).filename().string() +
                " is larger than 1 MiB: not read, no help";
  }
  h.index_pending = h.file != nullptr;
}

void load_help_index(const char* name) {
  defer_help_index(name);
  HelpState& h = help_state;
  if (h.index_pending) {
    h.index_pending = false;
    index_file(h);
  }
}

const HelpTopic* find_help_topic(const char* key) {
  if (!key) return nullptr;
  for (int i = 0; i < help_state.topic_count; ++i)
    if (std::strncmp(help_state.topics[i].name, key, kHelpNameLength + 1) == 0)
      return &help_state.topics[i];
  return nullptr;
}

void show_help() {
  HelpState& h = help_state;
  if (h.showing) return;
  h.showing = true;
  if (h.index_pending) {
    h.index_pending = false;
    index_file(h);
  }
  const char* remembered = current_help_key;
  const HelpTopic* topic = h.file ? find_help_topic(chosen_help_key()) : nullptr;
  if (topic)
    show_topic(*topic);
  else if (!h.refused.empty())
    show_error(h.refused.c_str());
  current_help_key = remembered;
  h.showing = false;
}

}  // namespace ui
