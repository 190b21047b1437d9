// varnoket's menu bar: its five menus and the command of every item, and the hooks of
// CommState. The only place that names the commands of the subsystems.
#pragma once

#include "ui/menu.h"

namespace varnoket {

// The bar the program runs (its last_choice fields change as the menus are used).
extern ui::PopdownMenu menu_bar[];

// The bar back to its table, and CommState's hooks filled.
void reset_menu_table();

}  // namespace varnoket
