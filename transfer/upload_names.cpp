/*
 * Turns a line of blank-separated words into a list of paths, expanding shell-style patterns
 * against the directory. Each word goes through is_pattern(); a plain one is passed on as typed,
 * while a pattern's last component is tried by pattern_matches() on every name in its directory.
 * The first pattern without a match ends the expansion with a reason.
 */
#include "transfer/upload_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace transfer {

namespace fs = std::filesystem;

namespace {

// A bracket set at p[0] == '['; `i` moves past it. False when it is not closed: then the
// '[' is an ordinary character.
bool match_set(std::string_view p, size_t& i, char c, bool& matched) {
  size_t j = i + 1;
  const bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
  if (negate) ++j;
  bool in = false;
  bool first = true;
  // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
  for (; j < p.size() && (first || p[j] != ']'); first = false) {
    char lo = p[j], hi = lo;
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hi = p[j + 2];
      j += 3;
    } else {
      ++j;
    }
    if (uint8_t(lo) <= uint8_t(c) && uint8_t(c) <= uint8_t(hi)) in = true;
  }
  // Left before `i` and `matched` are touched, so the caller can treat the '[' as itself.
  if (j >= p.size()) return false;
  i = j + 1;
  matched = in != negate;
  return true;
}

}  // namespace

bool pattern_matches(std::string_view p, std::string_view s) {
  if (!s.empty() && s[0] == '.' && (p.empty() || p[0] != '.')) return false;
  // The usual walk with one point to go back to: the last '*' and where its run ended.
  size_t i = 0, j = 0, star = std::string_view::npos, star_j = 0;
  while (j < s.size()) {
    if (i < p.size() && p[i] == '*') {
      star = i++;
      star_j = j;
      continue;
    }
    if (i < p.size()) {
      bool matched = false;
      size_t next = i + 1;
      if (p[i] == '?') {
        matched = true;
      } else if (p[i] == '[') {
        size_t k = i;
        if (match_set(p, k, s[j], matched))
          next = k;
        else
          matched = s[j] == '[';
      } else {
        matched = p[i] == s[j];
      }
      if (matched) {
        i = next;
        ++j;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    // The last '*' takes one character more and the rest is tried again. With "*ab" on "aab", 'b'
    // fails against the second 'a', so the star takes the first 'a' and "ab" then matches.
    i = star + 1;
    j = ++star_j;
  }
  while (i < p.size() && p[i] == '*') ++i;
  return i == p.size();
}

bool is_pattern(std::string_view word) {
  return word.find_first_of("*?[") != std::string_view::npos;
}

bool expand_upload_names(std::string_view text, std::vector<std::string>& paths,
                         std::string& why) {
  paths.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string word(text.substr(start, end - start));
    pos = end;
    // Whether a plain name exists is not checked here.
    if (!is_pattern(word)) {
      paths.push_back(word);
      continue;
    }
    const fs::path p(word);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string pattern = p.filename().string();
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), last; !ec && it != last; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (pattern_matches(pattern, name) && it->is_regular_file(ec))
        found.push_back(p.has_parent_path() ? (dir / name).string() : name);
    }
    if (found.empty()) {
      // A directory that cannot be opened also ends here, since its loop finds nothing.
      why = "No file matches " + word;
      return false;
    }
    // Directory order is unspecified, so each pattern's files are sorted; the words keep their
    // typed order, and a file named twice is listed twice.
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
  }
  if (paths.empty()) {
    why = "No file named";
    return false;
  }
  return true;
}

}  // namespace transfer
