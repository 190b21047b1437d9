/*
 * Words the differences between a loaded file and the text kept from it. The flags become clauses
 * in one fixed order, and pack joins those into lines for both the load notes and the save
 * questions, so the two tell of the same things in the same words.
 */
#include "editor/file_changes.h"

#include <cctype>
#include <cstdio>

namespace editor {

namespace {

constexpr char kReplace[] = ": replace it? (y/n)";

const char* line_end_name(LineEnd e) {
  return e == LineEnd::kCrLf ? "CR LF" : e == LineEnd::kLf ? "LF" : "CR";
}

std::vector<std::string> clauses(const Changes& c) {
  std::vector<std::string> out;
  if (c.tabs) out.push_back("tabs were expanded to blanks");
  if (c.nuls) out.push_back("NULs were turned to blanks");
  if (c.blank_ends) out.push_back("blanks at line ends are not kept");
  if (c.stray_crs) out.push_back("CRs inside lines were dropped");
  if (c.mixed_ends) out.push_back(std::string("line ends will all be ") + line_end_name(c.line_end));
  return out;
}

// The clauses joined by "; " into lines that hold at most `width` characters with `suffix`
// after them, each line starting with a capital.
std::vector<std::string> pack(const std::vector<std::string>& parts, const std::string& suffix,
                              size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& p : parts) {
    // The 2 is for "; ". With the 19-character question suffix and width 78, the tabs and NULs
    // clauses share a line (28 + 2 + 26 + 19 = 75), and the blanks clause starts another. A clause
    // too long by itself is not split.
    if (!line.empty() && line.size() + 2 + p.size() + suffix.size() > width) {
      lines.push_back(line + suffix);
      line.clear();
    }
    line += (line.empty() ? "" : "; ") + p;
  }
  if (!line.empty()) lines.push_back(line + suffix);
  for (std::string& l : lines) l[0] = char(std::toupper(static_cast<unsigned char>(l[0])));
  return lines;
}

}  // namespace

// Lines not loaded and long lines count here although notes leaves them out, so notes can be empty
// when this is true.
bool Changes::any() const {
  return !whole || continued > 0 || !clauses(*this).empty();
}

std::vector<std::string> Changes::notes(size_t width) const { return pack(clauses(*this), "", width); }

std::vector<std::string> Changes::questions(size_t width) const {
  std::vector<std::string> out;
  if (!whole) out.push_back(std::string("Not all of that file was loaded") + kReplace);
  if (continued > 0) {
    char text[96];
    // At most 75 characters even with a ten-digit count, so it fits the array.
    std::snprintf(text, sizeof text, "%d long line%s will be written split at column 78%s",
                  continued, continued == 1 ? "" : "s", kReplace);
    out.push_back(text);
  }
  for (std::string& q : pack(clauses(*this), kReplace, width)) out.push_back(std::move(q));
  return out;
}

}  // namespace editor
