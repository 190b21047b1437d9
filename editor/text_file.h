// The editor's text files on disk: reading a file into the grid, turning the grid into the
// file's bytes, and writing those bytes so that a failure never leaves the old file shorter.
// Failures come back as a reason for the user (strerror's text); nothing here draws. File
// lines count from 1, grid lines from 0.
#pragma once

#include <string>

namespace editor {

struct ReadResult {
  bool opened = false;
  bool missing = false;  // the file (or a directory on its path) does not exist
  std::string reason;    // why it could not be opened, or why reading stopped early
  int lines = 0;         // grid lines filled
  bool whole = true;     // every line of the file is in the grid
  int first_unread = 0;  // when not: the file line from which on lines are missing
  int continued = 0;     // file lines longer than 78 columns, continued on the next grid line
};

// Reads the text file `path` into the grid from line `first`. Lines end with LF, every CR is
// dropped, a run of Ctrl-Z that ends the file ends the text (one with more after it is kept
// as characters), tabs go to the next multiple of 4 columns, NULs become blanks. A line wider
// than the grid is continued on the next grid line (its trailing blanks dropped). Replacing
// (`insert` false) fills lines up to the grid's end; inserting opens a line in front of the
// next grid line for each line read, while the grid's last line is blank. Only regular files
// are read.
ReadResult read_text_file(const char* path, int first, bool insert);

// The grid as a text file: every line up to the last one holding text, without its trailing
// blanks, each followed by CR LF; empty for an all-blank grid.
std::string text_file_bytes(const unsigned char* text, int line_count);


// Whether the two names are the same file (or would be, for a file not yet there).
bool same_file(const std::string& a, const std::string& b);

}  // namespace editor
