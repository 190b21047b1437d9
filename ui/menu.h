// The menu bar on screen row 1 and its pop-down menus: the table layout the programs fill in,
// the active menu bar and current menu number (read by the help display), and the run of a
// bar. A pop-down is a selection list (list.h) in a window below the bar. Menus count from 1.
#pragma once

#include "platform/text_screen.h"

namespace ui {

constexpr int kMaxMenus = 6;

// Non-zero ends the menu bar, 0 keeps it up.
using MenuAction = int (*)(int menu, int item);

struct PopdownMenu {
  const char* title = nullptr;  // at most 10 characters; null ends a MenuBar
  const char* hint = nullptr;   // centred on row 25 while highlighted; null for none
  // Item texts ended by a null entry, or null for a menu that is one command. The texts are
  // the program's: it may rewrite them in place (a char* array converts to this).
  const char* const* items = nullptr;
  const char* const* help_keys = nullptr;  // one for each item, no end marker
  // One selection key byte for each item (lower-case letters; bytes of 128 or more are
  // extended key codes); for an item-less menu the first byte runs its action.
  const char* keys = nullptr;
  const MenuAction* actions = nullptr;  // one for each item (one for an item-less menu)
  int last_choice = 0;                  // item highlighted when the pop-down opens; 0 as 1
};

// An array of up to six PopdownMenu records ended by one whose title is null.
using MenuBar = PopdownMenu*;

struct MenuState {
  MenuBar active_menu_bar = nullptr;  // the bar being run, or null
  int current_menu = 1;               // kept between runs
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
// the whole screen, the colours white on blue.
platform::Cell* draw_menu_bar(MenuBar bar);
void restore_menu_bar_row(platform::Cell* saved);
void highlight_menu_title(int on);
// Item chosen in the current menu of the active bar, or 0 for Esc.
int pull_down();
void select_adjacent_menu(int key);
ItemsSize measure_items(const char* const* items);
// The pop-down's list handler: the item whose selection key this is, Left/Right themselves,
// or -1.
int match_selection_key(int key, int item);

}  // namespace ui
