#include "varnoket/key_dispatch.h"

#include <string_view>

#include "platform/keys.h"
#include "platform/pc.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "terminal/scrollback_view.h"
#include "terminal/terminal_window.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "varnoket/menu_table.h"

namespace varnoket {

using namespace terminal;

void open_menu_bar(int menu) {
  // Row 25 blank while the menus run, in the terminal window's colours (activated first, so
  // that what help left in force does not colour it).
  ui::activate_window();
  platform::Cell blank{' ', platform::console().attribute()};
  platform::screen().fill(platform::TextScreen::offset(1, 25), blank, platform::kScreenColumns);
  ui::run_menu_bar(menu_bar, menu);
  update_parameter_texts();
  show_status_line();
  place_terminal_cursor();
}

namespace {

// The keys that open the menus in either mode: F10 the bar, an Alt letter its menu.
struct MenuKey {
  int key;
  int menu;
};
constexpr MenuKey kMenuKeys[] = {
    {keys::kF10, 0},
    {keys::alt_letter('f'), 1},
    {keys::alt_letter('c'), 2},
    {keys::alt_letter('p'), 3},
    {keys::alt_letter('e'), 4},
    {keys::alt_letter('d'), 5},
};

bool open_menu_for_key(int k) {
  for (const MenuKey& m : kMenuKeys) {
    if (m.key != k) continue;
    open_menu_bar(m.menu);
    return true;
  }
  return false;
}

// The ANSI mode's keys: past the program's own (dispatch_key), every key the screen knows a
// sequence for goes to the line (Esc and Ctrl-C too, and the other Alt letters as Esc and the
// letter, which is also what an Esc typed quickly before a letter becomes), while it is up. Enter sends CR alone. The far end
// echoes, so a direct line shows nothing locally; answering, we are the host, so typed text
// is shown as in the teletype mode (Enter as a new line).
void dispatch_ansi_key(int k) {
  CommState& s = comm_state;
  if (!s.connected) return;
  const std::string_view bytes = ansi_key_bytes(k);
  if (bytes.empty()) return;
  if (s.answer_mode) {
    for (unsigned char b : bytes) terminal_output(b);
    if (k == keys::kEnter) terminal_output(10);
  }
  for (unsigned char b : bytes) serial::send_char(b);
}

// The teletype's keys: Ctrl-C clears the window and Esc asks to quit; a character goes to
// the line while it is up (Enter as CR LF), and is shown where the far end does not echo.
void dispatch_tty_key(int k) {
  CommState& s = comm_state;
  switch (k) {
    case keys::kCtrlC:
      terminal_clear();
      return;
    case keys::kEsc:
      cmd_quit(1, 4);
      return;
  }
  if (k >= 128 || !s.connected) return;
  if (s.answer_mode || s.direct) terminal_output(k == keys::kEnter ? 10 : k);
  serial::send_char(k);
  if (k == keys::kEnter) serial::send_char(10);
}

}  // namespace

// In either mode the program keeps F10 and the menus' Alt letters, Alt-X asks to quit, and
// Shift-PgUp looks back.
void dispatch_key(int k) {
  if (open_menu_for_key(k)) return;
  if (k == keys::alt_letter('x')) {
    cmd_quit(1, 4);
    return;
  }
  if (opens_scrollback_view(k)) {
    view_scrollback();
    return;
  }
  if (ansi_mode())
    dispatch_ansi_key(k);
  else
    dispatch_tty_key(k);
}

}  // namespace varnoket
