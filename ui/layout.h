// The screen laid out again at a new size, whatever is on it: the machine's resize handler.
// The window stack is taken apart from the top (each window's cells kept, the cells under it
// given back), the rows below every window (the bars on the first and last rows) fitted to
// the new size, and the windows put back from the bottom at their new places, each window's
// repaint drawing its interior where it has one. Window anchors and repaints are window.h's.
#pragma once

namespace ui {

// Resizes the text screen to `columns` x `rows` and lays out again what it shows; the
// console's region, attribute, cursor and shape stay as the code running expects them.
void lay_out_screen(int columns, int rows);
// Makes lay_out_screen the machine's resize handler (once the program's screen is drawn).
void follow_screen_size();

}  // namespace ui
