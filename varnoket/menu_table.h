// varnoket's menu bar: its five menus and the command of every item. With the hooks that
// program.cpp fills at start-up, the only place that names the commands of the subsystems.
#pragma once

#include "ui/menu.h"

namespace varnoket {

// The bar the program runs (its last_choice fields change as the menus are used).
extern ui::PopdownMenu menu_bar[];

// The bar back to its table.
void reset_menu_table();

}  // namespace varnoket
