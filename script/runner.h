// The script runner: the script hook that Place Call runs once a call is up. It runs the file
// named by CommState's script_file_name (nothing at all when it cannot be opened), shows a
// script error in the error box, and cleans up behind every run however it ended. The twelve
// built-ins it gives the interpreter are in builtins.h.
#pragma once

namespace script {

void run_script();
// Runs the script a user names (by hand, or on the command line): the file of that name,
// else the name with ".scr" added. False, and nothing run, when neither can be opened.
bool run_script_named(const char* name);

// Statements between two looks at the clock while a script computes: a clock read per this
// many costs nothing measurable, and even slow statements (a message each) come back to the
// keyboard within milliseconds.
constexpr unsigned kStatementsBetweenChecks = 1024;

// The transfers that upload and download run: the named file and the protocol's number (0
// ASCII, 1 XMODEM, 3 XMODEM-1K, 4 YMODEM, 5 ZMODEM; -1 for a character that names none). The program's top fills them;
// an empty one does nothing.
constexpr int kNoProtocol = -1;
struct TransferHooks {
  void (*upload)(const char* name, int protocol) = nullptr;
  void (*download)(const char* name, int protocol) = nullptr;
};
inline TransferHooks transfer_hooks;

// Nothing of a run outlives it; the hooks go back to none, for the top to fill again.
inline void reset_script() { transfer_hooks = {}; }

}  // namespace script
