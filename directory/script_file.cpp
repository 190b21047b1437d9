#include "directory/script_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace directory {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The one regular file of the current directory whose name matches `name` ignoring case;
// empty when there is none, or more than one (which of them was meant cannot be told).
std::string only_match_ignoring_case(const std::string& name) {
  std::error_code ec;
  std::string found;
  int matches = 0;
  for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    std::error_code type_ec;
    if (!same_ignoring_case(candidate, name) || !it->is_regular_file(type_ec)) continue;
    found = candidate;
    ++matches;
  }
  return matches == 1 ? found : std::string();
}

}  // namespace

void script_file_for(const char* script_text, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  std::string name;
  for (int i = 0; i < kScriptNameLength && script_text[i] != ' ' && script_text[i] != '\0'; ++i)
    name += script_text[i];
  if (name.empty() || name.find('/') != std::string::npos) return;
  name += kScriptExtension;

  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) {
    const std::string match = only_match_ignoring_case(name);
    if (!match.empty()) name = match;
  }
  std::snprintf(out, size, "%s", name.c_str());
}

}  // namespace directory
