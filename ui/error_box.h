// The error box: a centred yellow-on-red window with the message and "(Press [Esc])" that
// rings and waits until Esc is pressed, then closes.
#pragma once

namespace ui {

void show_error(const char* message);

}  // namespace ui
