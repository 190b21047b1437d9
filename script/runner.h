// The script runner: the script hook that Place Call runs once a call is up. It runs the file
// named by CommState's script_file_name (nothing at all when it cannot be opened), shows a
// script error in the error box, and cleans up behind every run however it ended. The twelve
// built-ins it gives the interpreter are in builtins.h.
#pragma once

#include <cstdio>

namespace script {

void run_script();
// Runs the script a user names (by hand, or on the command line): the file of that name,
// else the name with ".scr" added. False, and nothing run, when neither can be opened.
bool run_script_named(const char* name);

// Statements between two looks at the clock while a script computes: a clock read per this
// many costs nothing measurable, and even slow statements (a message each) come back to the
// keyboard within milliseconds.
constexpr unsigned kStatementsBetweenChecks = 1024;

// The transfer engines that upload and download call. The program's top fills them; an empty
// one does nothing (the file is still opened, and for download created or emptied).
struct TransferEngines {
  void (*ascii_upload)(std::FILE* file) = nullptr;
  void (*ascii_download)(std::FILE* file) = nullptr;
  void (*xmodem_upload)(std::FILE* file) = nullptr;
  void (*xmodem_download)(std::FILE* file) = nullptr;
};
inline TransferEngines transfer_engines;

// Nothing of a run outlives it; the engines go back to none, for the top to fill again.
inline void reset_script() { transfer_engines = {}; }

}  // namespace script
