// The editor's text files on disk: reading a file into the grid, with how it was written
// (TextForm) and what the grid could not keep of it; turning the grid back into a file's bytes
// in that form; and whether two names are one file. Failures come back as a reason for the
// user (strerror's text); nothing here draws. File lines count from 1, grid lines from 0.
#pragma once

#include <cstdint>
#include <string>

#include "editor/editor_state.h"

namespace editor {

enum class LineEnd : uint8_t { kCrLf, kLf, kCr };

// How a text file is written, kept from reading it so that saving writes it the same way (a
// new text takes the program's defaults).
struct TextForm {
  LineEnd line_end = LineEnd::kCrLf;
  bool final_line_end = true;  // the file's last line ends with a line end
  int ctrl_z = 0;              // Ctrl-Z characters after the text
  int blank_tail = 0;          // blank lines after the last line with text
  // Characters are UTF-8: the grid's code page 437 bytes 80h-FFh and its foreign characters
  // are written as their UTF-8 (bytes below 80h stay themselves). Else a byte a character.
  bool utf8 = false;
};

struct ReadResult {
  bool opened = false;
  bool missing = false;  // the file (or a directory on its path) does not exist
  std::string reason;    // why it could not be opened, or why reading stopped early
  int lines = 0;         // grid lines filled
  bool whole = true;     // every line of the file is in the grid
  int first_unread = 0;  // when not: the file line from which on lines are missing
  int continued = 0;     // file lines longer than 78 columns, continued on the next grid line
  TextForm form;         // how the file is written
  // What the grid does not keep as the file has it; saving writes these otherwise.
  int tabs = 0;             // tabs, expanded to blanks
  int nuls = 0;             // NULs, turned to blanks
  int blank_ends = 0;       // lines ending in blanks (written without them)
  int stray_crs = 0;        // CRs that end no line (dropped)
  bool mixed_ends = false;  // line ends of more than one kind (written all as form.line_end)
  // UTF-8 was asked for and the file is not UTF-8 (from file line not_utf8_line on): it was
  // read as bytes, and form.utf8 is off.
  int not_utf8_line = 0;
};

// Reads the text file `path` into the grid from line `first`, as UTF-8 when `utf8` is set
// and the file is UTF-8 throughout (else a byte a character). A line ends with LF, CR LF, or
// a lone CR when the file's first line end is one (elsewhere a lone CR is dropped); a run of
// Ctrl-Z that ends the file ends the text (one with more after it is kept as characters);
// tabs go to the next multiple of 4 columns; NULs become blanks. A line wider than the grid
// is continued on the next grid line (its trailing blanks dropped). Replacing (`insert`
// false) fills lines up to the grid's end; inserting opens a line in front of the next grid
// line for each line read, while the grid's last line is blank. Only regular files are read.
ReadResult read_text_file(const char* path, int first, bool insert, bool utf8);

// The grid as a text file in `form`: every line up to the last one holding text, without its
// trailing blanks, then form.blank_tail empty lines, each ended by form.line_end (the last
// only when form.final_line_end), then form.ctrl_z Ctrl-Z characters.
std::string text_file_bytes(const Char* text, int line_count, const TextForm& form);

// Whether the two names are the same file (or would be, for a file not yet there).
bool same_file(const std::string& a, const std::string& b);

}  // namespace editor
