/*
 * Builds the editor's menus and carries out the commands the editing loop leaves to it. The loop
 * passes an unhandled key to editor_command, which runs a command or opens the bar. A chosen item
 * then either runs its command at once or, through menu_item_key, leaves its key in
 * editor_state.pending_key, which the loop takes as if typed.
 */
#include "editor/editor_menus.h"

#include <algorithm>
#include <iterator>

#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "editor/find.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace editor {

namespace {

using keys::alt_letter;

// A File item runs its command, then ends the menu bar.
template <void (*Command)()>
int run_command(int, int) {
  // cmd_load, cmd_new and cmd_merge can leave a key of their own in pending_key (Ctrl-Home,
  // Alt-R); queuing the item's key as well would overwrite it.
  Command();
  return 1;
}

// Quit goes through the queue because Alt-Q is a key the loop itself ends on.
const ui::MenuItem kFileItems[] = {
    {"Load   [Alt-L]", "load", alt_letter('l'), run_command<cmd_load>},
    {"Save   [Alt-S]", "save", alt_letter('s'), run_command<cmd_save>},
    {"Merge  [Alt-M]", "merge", alt_letter('m'), run_command<cmd_merge>},
    {"New    [Alt-N]", "new", alt_letter('n'), run_command<cmd_new>},
    {"Quit   [Alt-Q]", "quit", alt_letter('q'), menu_item_key},
};

const ui::MenuItem kEditItems[] = {
    {"Move         [F3]", "move", keys::kF3, menu_item_key},
    {"Copy         [F4]", "copy", keys::kF4, menu_item_key},
    {"Delete       [F8]", "delete", keys::kF8, menu_item_key},
    {"Hide         [F9]", "hide", keys::kF9, menu_item_key},
    {"Paragraph    [F2]", "formpara", keys::kF2, menu_item_key},
    {"Mark Beg     [F5]", "markbeg", keys::kF5, menu_item_key},
    {"Mark End     [F6]", "markend", keys::kF6, menu_item_key},
    {"Find         [F7]", "find", keys::kF7, menu_item_key},
    {"Find Again   [Alt-F7]", "findagn", keys::kAltF7, menu_item_key},
};

const ui::MenuItem kOptionItems[] = {
    {"Auto Paragraph Reformat   [Alt-A]", "auto", alt_letter('a'), menu_item_key},
    {"Insert                    [Ins]", "insert", keys::kIns, menu_item_key},
};

// The empty last entry is no menu, so kMenus comes to 3.
const ui::PopdownMenu kMenuBar[] = {
    ui::popdown("File", nullptr, kFileItems),
    ui::popdown("Edit", nullptr, kEditItems),
    ui::popdown("Options", nullptr, kOptionItems),
    {},
};
constexpr int kMenus = int(std::size(kMenuBar)) - 1;

// A start of 0 stays 0 while the shared current_menu is 3 or less; at 4 it becomes 1.
void run_menus(int start) {
  // The menu number is shared with the other program's bar: one past this bar's end means
  // it was left there, and the File menu comes first.
  if (start == 0 && ui::menu_state.current_menu > kMenus) start = 1;
  ui::run_menu_bar(editor_menu_bar, start);
}

}  // namespace

ui::PopdownMenu editor_menu_bar[std::size(kMenuBar)];

void reset_editor_menus() { std::copy(std::begin(kMenuBar), std::end(kMenuBar), editor_menu_bar); }

namespace {
// The bar holds its table from program start.
[[maybe_unused]] const bool kMenusSet = (reset_editor_menus(), true);
}  // namespace

// Both numbers count from 1: menu 2, item 3 queues F8. Numbers out of range queue nothing, yet the
// bar still closes.
int menu_item_key(int menu, int item) {
  if (menu >= 1 && menu <= kMenus && item >= 1 && item <= editor_menu_bar[menu - 1].item_count)
    editor_state.pending_key = editor_menu_bar[menu - 1].items[item - 1].key;
  return 1;
}

void editor_command(int key) {
  EditorState& e = editor_state;
  switch (key) {
    case alt_letter('e'):
      run_menus(2);
      break;
    case alt_letter('o'):
      run_menus(3);
      break;
    case alt_letter('a'):
      e.auto_reformat = !e.auto_reformat;
      break;
    case alt_letter('s'):
      cmd_save();
      break;
    case alt_letter('f'):
      run_menus(1);
      break;
    case alt_letter('l'):
      cmd_load();
      break;
    case alt_letter('n'):
      cmd_new();
      break;
    case alt_letter('m'):
      cmd_merge();
      break;
    case keys::kF7:
      // The search runs only when the prompt returns true.
      if (prompt_find()) find_again();
      break;
    case keys::kF10:
      run_menus(0);
      break;
    case keys::kAltF7:
      find_again();
      break;
    default:
      platform::console().put_char(7);
      break;
  }
}

}  // namespace editor
