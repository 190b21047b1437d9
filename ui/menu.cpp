/*
 * Runs a bar of titles on the top row, with a pop-down list under each title that has items.
 * run_menu_bar highlights a title, asks pull_down for an item, runs its action and goes round
 * again until an action returns non-zero or Esc is pressed. pull_down shows the items through the
 * list code with match_selection_key as handler, and passes Left and Right on to
 * select_adjacent_menu. These functions find their menu through menu_state, so the active bar and
 * the menu number have to be set before a title is highlighted or a list opened.
 */
#include "ui/menu.h"

#include "ui/form.h"
#include "ui/help.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/list.h"
#include "ui/window.h"
#include "platform/colours.h"

namespace ui {

MenuState menu_state;

namespace {

using namespace platform::colour;
// A background of 15 keeps only its low three bits: light grey.
constexpr int kHighlightBackground = 15;

int menu_count(const PopdownMenu* bar) {
  int n = 0;
  while (bar[n].title) ++n;
  return n;
}

// Needs an active bar and a number from 1 to the bar's menu count; neither is checked here.
PopdownMenu& current_menu() { return menu_state.active_menu_bar[menu_state.current_menu - 1]; }

// Four blanks, then 12 columns a menu with a blank before each title: menu 1 starts at column 6,
// menu 2 at 18.
int title_column(int menu) { return 12 * menu - 6; }

void ring() { platform::console().put_char(7); }

}  // namespace

void reset_menu_state() { menu_state = MenuState{}; }

void reset_ui_state() {
  reset_window_state();
  reset_key_state();
  reset_menu_state();
  reset_form_state();
  reset_help_state();
}

ItemsSize measure_items(const char* const* items) {
  ItemsSize size;
  if (!items) return size;
  for (; items[size.count]; ++size.count) {
    const int length = int(std::strlen(items[size.count]));
    if (length > size.longest) size.longest = length;
  }
  return size;
}

SavedRow* draw_menu_bar(MenuBar bar) {
  SavedRow* saved = save_row(1);

  platform::Console& con = platform::console();
  con.set_region(1, 1, screen_columns(), screen_rows());
  con.go_to(1, 1);
  con.set_foreground(kWhite);
  con.set_background(kBlue);
  con.print("    ");
  int n = 0;
  // The format pads or cuts a title to exactly 10 characters, which keeps every slot at the 12
  // columns title_column counts on.
  for (; bar[n].title && n < kMaxMenus; ++n) con.print(" %-10.10s ", bar[n].title);
  for (; n < kMaxMenus; ++n) con.print("            ");
  con.print("    ");
  // The rest of a wider screen's row as cells: the console would wrap at the last column.
  constexpr int kBarText = 4 + 12 * kMaxMenus + 4;
  platform::TextScreen& screen = platform::screen();
  if (screen.columns() > kBarText)
    screen.fill(screen.offset(kBarText + 1, 1), {' ', con.attribute()},
                screen.columns() - kBarText);
  hide_cursor();
  return saved;
}

void restore_menu_bar_row(SavedRow* saved) { restore_row(saved, 1); }

namespace {

// The hint on the last row, centred, or the row blanked.
void show_hint(const PopdownMenu& menu, bool on) {
  platform::Console& con = platform::console();
  const int columns = screen_columns(), last = screen_rows();
  if (on) {
    con.go_to((columns - int(std::strlen(menu.hint))) / 2, last);
    con.put_string(menu.hint);
  } else {
    // The last column is left alone: writing it would wrap and scroll the whole screen.
    con.go_to(1, last);
    con.print("%*s", columns - 1, "");
  }
  menu_state.hint_shown = on;
}

}  // namespace

void redraw_menu_hint() {
  if (!menu_state.active_menu_bar || !menu_state.hint_shown) return;
  const PopdownMenu& menu = current_menu();
  if (!menu.hint) return;
  platform::Console& con = platform::console();
  con.set_region(1, 1, screen_columns(), screen_rows());
  con.set_foreground(kLightGrey);
  con.set_background(kBlack);
  // Blanking first removes what is left of the hint at its former place on the row.
  show_hint(menu, false);
  show_hint(menu, true);
}

void highlight_menu_title(int on) {
  platform::Console& con = platform::console();
  con.set_region(1, 1, screen_columns(), screen_rows());
  if (on) {
    con.set_foreground(kBlack);
    con.set_background(kHighlightBackground);
  } else {
    con.set_foreground(kWhite);
    con.set_background(kBlue);
  }
  const PopdownMenu& menu = current_menu();
  con.go_to(title_column(menu_state.current_menu), 1);
  con.put_string(menu.title);
  con.set_foreground(kLightGrey);
  con.set_background(kBlack);
  if (menu.hint) show_hint(menu, on != 0);
  // The region was widened to the whole screen above; this gives the console back to the current
  // window.
  activate_window();
}

void select_adjacent_menu(int key) {
  if (key != keys::kLeft && key != keys::kRight) return;
  const int last = menu_count(menu_state.active_menu_bar);
  // The old title is restored while current_menu still names it. The number then wraps: with 3
  // menus, Left from 1 gives 3 and Right from 3 gives 1.
  highlight_menu_title(0);
  int& m = menu_state.current_menu;
  if (key == keys::kLeft)
    m = m == 1 ? last : m - 1;
  else
    m = m < last ? m + 1 : 1;
  highlight_menu_title(1);
}

int match_selection_key(int key, int item) {
  PopdownMenu& menu = current_menu();
  if (key == keys::kLeft || key == keys::kRight) {
    // Remembered so that coming back to this menu opens it on the same item.
    menu.last_choice = item;
    return key;
  }
  const int lowered = key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key;
  for (int p = 0; p < menu.item_count; ++p) {
    if (menu.items[p].key == lowered) {
      menu.last_choice = p + 1;
      return p + 1;
    }
  }
  return -1;
}

int pull_down() {
  for (;;) {
    PopdownMenu& menu = current_menu();
    // The list shows texts ended by a null entry; it lives as long as the list runs.
    const char* texts[kMaxMenuItems + 1] = {};
    const int count = std::min(menu.item_count, kMaxMenuItems);
    for (int i = 0; i < count; ++i) texts[i] = menu.items[i].text;
    const ItemsSize size = measure_items(texts);
    if (menu.last_choice == 0) menu.last_choice = 1;

    if (size.count > 0) {
      // The border stands one column left of the title, so item texts line up under it. Menu 2
      // with 5 items, the longest 12, gets columns 17 to 30 and rows 2 to 8, which leaves 5
      // interior rows: the whole list fits and does not scroll.
      const int left = 12 * menu_state.current_menu - 7;
      open_window(left, 2, left + size.longest + 1, size.count + 3, kWhite, kBlue, 1);
      fill_list(texts, 1);
      const int result = choose_from_list(menu.last_choice, kBlack, kHighlightBackground,
                                          match_selection_key);
      // Closed before the menu changes, so that highlight_menu_title then activates the window
      // underneath.
      close_window();
      if (result == keys::kRight || result == keys::kLeft) {
        select_adjacent_menu(result);
        continue;
      }
      // Esc stores 0 here, which the next opening turns into 1, the first item.
      menu.last_choice = result;
      return result;
    }

    const int key = get_key();
    // A menu without items answers 1 just to differ from Esc; run_menu_bar then takes the menu's
    // own action.
    if ((menu.key && key == menu.key) || key == keys::kEnter) return 1;
    if (key == keys::kEsc) return 0;
    if (key == keys::kLeft || key == keys::kRight)
      select_adjacent_menu(key);
    else
      ring();
  }
}

void run_menu_bar(MenuBar bar, int start) {
  if (start != 0) menu_state.current_menu = start;
  menu_state.active_menu_bar = bar;
  platform::Console& con = platform::console();
  const int cursor_x = con.where_x(), cursor_y = con.where_y();

  // Row 1 as it was, given back however the bar is left: a command that an end from outside
  // interrupts (platform::EndRequested) leaves it by an exception.
  struct RowGuard {
    SavedRow* cells;
    ~RowGuard() {
      menu_state.active_menu_bar = nullptr;
      menu_state.hint_shown = false;
      restore_menu_bar_row(cells);
    }
  } saved_row{draw_menu_bar(bar)};
  highlight_menu_title(1);
  for (;;) {
    const int item = pull_down();
    if (item == 0) break;
    highlight_menu_title(0);
    const int m = menu_state.current_menu;
    // An action may run a bar of its own; started with 0, that bar begins at its first menu.
    menu_state.current_menu = 1;
    const PopdownMenu& menu = bar[m - 1];
    const MenuAction action = menu.item_count ? menu.items[item - 1].action : menu.action;
    const int r = action ? action(m, item) : 0;
    // A nested bar leaves the active bar null and its own menu number behind, so both are put back
    // before highlight_menu_title reads them.
    menu_state.current_menu = m;
    menu_state.active_menu_bar = bar;
    highlight_menu_title(1);
    if (r != 0) break;
  }
  // Has to come before the active bar is cleared, since it looks the title up there; row 1 itself
  // comes back when saved_row is destroyed on return.
  highlight_menu_title(0);
  menu_state.active_menu_bar = nullptr;
  menu_state.hint_shown = false;
  con.go_to(cursor_x, cursor_y);
}

}  // namespace ui
