// Looking back: a window over the terminal window showing the scrollback (scrollback.h) with
// the window's own lines after it, moved by the keys, with a backward search and a copy of it
// all to a file; the status line says how far back the view is. While the view is open, what
// arrives is received, logged and shown in the terminal window under it as always, and the
// view stays on the lines it shows. Positions are line numbers as the scrollback counts them:
// the window's row r is line scrollback().total() + r.
#pragma once

#include <string>
#include <vector>

#include "platform/text_screen.h"

namespace terminal {

// Whether `key`, typed in the terminal window, opens the view: Shift-PgUp in either mode, and
// PgUp in the teletype, where it has no other use.
bool opens_scrollback_view(int key);
// Opens the view a page back from the live window and runs it until Esc, or Shift-PgDn with
// the live window in view; then the terminal window is shown again as it is by then.
void view_scrollback();

// The scrollback and the window's rows (`columns` x `rows` cells), as a file holds them: a
// line each, oldest first, down to the window's last written row, trailing blanks dropped,
// each ended by LF, the code page 437 glyphs as UTF-8 (the display's own encoding).
std::string scrollback_text(const std::vector<platform::Cell>& window, int columns, int rows);

}  // namespace terminal
