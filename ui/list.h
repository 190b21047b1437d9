// Selection lists in the current window: one item a row from the first interior row, one row
// highlighted, moved with the cursor keys and paged. All list state lives in the current
// Window (items, item_count, first_item, current_row, cursor_column), so a list survives other
// windows opened above it. Item numbers and rows count from 1.
#pragma once

#include "ui/window.h"

namespace ui {

// Given the key and the highlighted item: -1 rings the bell, 0 ignores the key, any other
// value ends the list with that value.
using ListHandler = int (*)(int key, int item);

void fill_list(const char* const* items, int first);
// Enter: the highlighted item's number; Esc: 0; otherwise what the handler (may be null) ended
// the list with.
int choose_from_list(int start, int highlight_foreground, int highlight_background,
                     ListHandler handler);
// Colours 0 and 0 draw nothing.
void draw_list_item(int item, int foreground, int background);
// The repaint (window.h) of a window that shows a list over its whole height: as many items as
// fit, the highlighted one still shown and highlighted.
void repaint_list(const Interior& before);

}  // namespace ui
