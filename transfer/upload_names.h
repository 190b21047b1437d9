// What File > Upload's field names for a batch protocol: several names separated by blanks,
// each a file or a shell-style pattern (*, ? and [...] in its last component) that stands
// for the files it matches, in name order. The matching is pure; the expansion reads the
// directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// Whether `name` matches `pattern`: * any run, ? one character, [abc] [a-z] [!a] one of (or
// none of) a set; a leading '.' is matched only by a '.' in the pattern, as a shell does.
bool pattern_matches(std::string_view pattern, std::string_view name);
bool is_pattern(std::string_view word);

// The files the text names. False, with the reason, when a pattern matches nothing or the
// text names nothing.
bool expand_upload_names(std::string_view text, std::vector<std::string>& paths, std::string& why);

}  // namespace transfer
