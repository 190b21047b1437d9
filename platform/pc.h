// Where code finds the one machine the program runs on, and the two parts of it that most
// code draws with: the console and the text screen. The machine itself (wait points, ports,
// keyboard, vectors) is machine.h, which sets these; code that only draws or ends on request
// includes this alone.
#pragma once

#include "platform/console.h"
#include "platform/text_screen.h"

namespace platform {

class Machine;

// Thrown once, from a wait point (or check_end), when the host says the program must end: a
// SIGTERM, a SIGHUP, the terminal gone. main() catches it and runs the program's normal
// shut-down, in which the machine goes on working but the modem's timed strings are skipped
// (ending()). Code that holds what the user would lose (an editor's unsaved text) catches it
// to keep that, and rethrows.
struct EndRequested {};

// The one machine of the program (tests make a fresh one per case), and its console and
// screen, kept beside it so that drawing needs no more than this header. set_pc (machine.h)
// sets all three.
inline Machine* g_pc = nullptr;
inline Console* g_console = nullptr;
inline TextScreen* g_screen = nullptr;
inline Machine& pc() { return *g_pc; }
inline Console& console() { return *g_console; }
inline TextScreen& screen() { return *g_screen; }

}  // namespace platform
