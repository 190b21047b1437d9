// varnoket's spine: start-up, the terminal loop and shut-down, and the one reset that puts
// every library of the program back to its load values. main() (main.cpp) makes the host and
// the machine and runs these; tests run them on the fake platform.
#pragma once

namespace varnoket {

void startup();
// One pass of the terminal loop; false when nothing was done (the caller may then sleep).
bool terminal_loop_pass();
void terminal_loop();
void shutdown();

// Every library back to the values the program is loaded with, in dependency order (tests
// start each case here).
void reset_program();

}  // namespace varnoket
