// One run of a script without the file and the screen: tokenize, declare the globals, call
// main, with the abandon point around them. What the run leaves is its outcome; everything
// it allocated is gone when it returns, whichever way it ended. Exceptions other than the
// script's own (the program being asked to end) pass through, after the same clean-up.
#pragma once

#include <span>
#include <string_view>

#include "script/interpreter.h"
#include "script/script_error.h"
#include "script/tokenizer.h"

namespace script {

struct RunOutcome {
  enum Kind { kEnded, kError, kQuit, kEscaped };
  Kind kind = kEnded;
  ScriptError error;  // for kError
};

RunOutcome run_program(ByteSource& source, std::span<const Builtin> builtins, void* host = nullptr,
                       const StatementHook& hook = {});
RunOutcome run_program(std::string_view source, std::span<const Builtin> builtins,
                       void* host = nullptr, const StatementHook& hook = {});

}  // namespace script
