// The menu bar on screen row 1 and its pop-down menus: the table layout the programs fill in,
// the active menu bar and current menu number (read by the help display), and the run of a
// bar. A pop-down is a selection list (list.h) in a window below the bar. Menus count from 1.
#pragma once

#include <cstddef>

#include "platform/text_screen.h"
#include "ui/window.h"

namespace ui {

constexpr int kMaxMenus = 6;

// Non-zero ends the menu bar, 0 keeps it up.
using MenuAction = int (*)(int menu, int item);

// What fits below the bar on the smallest screen: a pop-down's rows 3 to 23.
constexpr int kMaxMenuItems = 21;

// One item of a pop-down: what it shows, its help, the key that picks it and what it does.
struct MenuItem {
  // The program's text; it may rewrite it in place (the Parameters values).
  const char* text = nullptr;
  const char* help_key = nullptr;  // for F1 while the item is highlighted, or null
  // A lower-case letter, or an extended key code (128 and up) such as Alt-L.
  int key = 0;
  MenuAction action = nullptr;  // null does nothing and keeps the bar up
};

struct PopdownMenu {
  const char* title = nullptr;  // at most 10 characters; null ends a MenuBar
  const char* hint = nullptr;   // centred on the last row while highlighted; null for none
  const MenuItem* items = nullptr;
  int item_count = 0;  // 0: the menu is one command, run by `key` (below 128) or Enter
  int key = 0;
  MenuAction action = nullptr;  // the command of a menu without items
  int last_choice = 0;          // item highlighted when the pop-down opens; 0 as 1
};

// A pop-down of the items in `items`; its count comes from the array.
template <std::size_t N>
constexpr PopdownMenu popdown(const char* title, const char* hint, const MenuItem (&items)[N]) {
  static_assert(N > 0 && N <= kMaxMenuItems, "a pop-down holds 1 to 21 items");
  return PopdownMenu{title, hint, items, int(N), 0, nullptr, 0};
}
// A menu without items: choosing it runs `action` at once.
constexpr PopdownMenu command_menu(const char* title, const char* hint, int key,
                                   MenuAction action) {
  return PopdownMenu{title, hint, nullptr, 0, key, action, 0};
}

// An array of up to six PopdownMenu records ended by one whose title is null.
using MenuBar = PopdownMenu*;

struct MenuState {
  MenuBar active_menu_bar = nullptr;  // the bar being run, or null
  int current_menu = 1;               // kept between runs
  bool hint_shown = false;            // the current menu's hint is on the last row
};

extern MenuState menu_state;

void reset_menu_state();
// Window stack, key hook and menu state as at program start.
void reset_ui_state();

struct ItemsSize {
  int count = 0;
  int longest = 0;
};

// start 0 keeps the current menu number.
void run_menu_bar(MenuBar bar, int start);
// Returns row 1's cells as they were before drawing (null if no memory); the region is left at
// the whole screen, the colours white on blue. The bar runs over the whole width.
SavedRow* draw_menu_bar(MenuBar bar);
void restore_menu_bar_row(SavedRow* saved);
void highlight_menu_title(int on);
// The hint of the highlighted menu centred on the last row again, after a resize.
void redraw_menu_hint();
// Item chosen in the current menu of the active bar, or 0 for Esc.
int pull_down();
void select_adjacent_menu(int key);
ItemsSize measure_items(const char* const* items);
// The pop-down's list handler: the item whose selection key this is, Left/Right themselves,
// or -1.
int match_selection_key(int key, int item);

}  // namespace ui
