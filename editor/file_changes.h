// What a file loaded has that the text does not keep as it was (lines not loaded, long lines
// continued, tabs, NULs, blanks at line ends, stray CRs, mixed line ends): told when the file
// is loaded, and asked when Save would write over it. Only the texts are here; file_commands
// shows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "editor/text_file.h"

namespace editor {

struct Changes {
  std::string name;  // the file loaded
  bool whole = true;
  int continued = 0;
  bool tabs = false;
  bool nuls = false;
  bool blank_ends = false;
  bool stray_crs = false;
  bool mixed_ends = false;
  LineEnd line_end = LineEnd::kCrLf;  // what the mixed line ends are written as

  bool any() const;
  // Load's notes for the changes that have no message of their own (tabs, NULs, blanks, CRs,
  // line ends), as few lines of at most `width` characters as hold them.
  std::vector<std::string> notes(size_t width) const;
  // Save's questions, in order, each at most `width` characters and ending "(y/n)": "Not all
  // of that file was loaded: replace it? (y/n)", "N long lines will be written split at
  // column 78: replace it? (y/n)", then the rest as the notes have them.
  std::vector<std::string> questions(size_t width) const;
};

}  // namespace editor
