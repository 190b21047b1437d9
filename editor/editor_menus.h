// The editor's menu bar (File, Edit, Options; no hints, so row 25 keeps the status line) and
// the command dispatcher the editing loop hands every key it does not handle itself.
#pragma once

#include "ui/menu.h"

namespace editor {

// The bar the editor runs (its last_choice fields change as the menus are used).
extern ui::PopdownMenu editor_menu_bar[];

// The command hook: menus, file commands, automatic reformat, Find; the bell for the rest.
void editor_command(int key);
// A menu item that stands for a key: queues the item's key for the editing loop; 1 (the
// menu bar closes).
int menu_item_key(int menu, int item);

// The bar back to its table.
void reset_editor_menus();

}  // namespace editor
