// The script file a directory entry names: its script text up to the first blank (at most 8
// characters) followed by ".scr", in the current directory. Names on Linux are case-sensitive
// where DOS's were not, so an entry made on DOS may say LOGIN where the file is login.scr.
#pragma once

#include <cstddef>

namespace directory {

constexpr int kScriptNameLength = 8;
constexpr const char* kScriptExtension = ".scr";

// Writes the file name for an entry's 8-character script text into `out` (at least 13 bytes):
// "NAME.scr" when a file of exactly that name exists or none matches ignoring letter case;
// otherwise the name of the one file in the current directory that matches it ignoring case.
// A blank script text, or one that names a file outside the current directory (a "/" in it),
// names no script: `out` is empty.
void script_file_for(const char* script_text, char* out, size_t size);

}  // namespace directory
