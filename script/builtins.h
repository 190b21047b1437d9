// The twelve built-in functions of the script language, in the order the symbol table holds
// them, and the per-run state they share (handed to them as the interpreter's host). String
// arguments are data-space addresses; a missing argument reads as 0.
#pragma once

#include "script/interpreter.h"
#include "terminal/terminal_window.h"

namespace script {

struct RunContext {
  // Screen row 25 as it was before the first `message` of the run; put back at its end.
  terminal::SavedRow message_row = nullptr;
};

constexpr int kBuiltinCount = 12;
extern const Builtin kBuiltins[kBuiltinCount];

// How long waitfor and waitforstrings wait for a character.
constexpr int kWaitSeconds = 60;

}  // namespace script
