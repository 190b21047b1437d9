// varnoket's spine: its menu bar, start-up, the terminal loop and shut-down. main() (main.cpp)
// makes the host and the machine and runs these; tests run them on the fake platform.
#pragma once

#include "ui/menu.h"

namespace terminal {

extern ui::PopdownMenu varnoket_menu_bar[];

void startup();
// One pass of the terminal loop; false when nothing was done (the caller may then sleep).
bool terminal_loop_pass();
void terminal_loop();
void shutdown();
void open_menu_bar(int menu);

// Back to the values the program is loaded with (tests).
void reset_varnoket_state();

}  // namespace terminal
