// A file name from the far end made into one a download may create: the sender is not
// trusted to say where a file goes. Pure; the download directory and the choice of a free
// name beside an existing file are the file target's.
#pragma once

#include <string>
#include <string_view>

namespace transfer {

// Room left under the system's 255-byte limit for the numbered and scratch names made from
// a local name (".NAME.part3", "NAME.12").
constexpr size_t kMaxLocalName = 240;

struct LocalName {
  std::string name;      // empty: refused
  bool changed = false;  // not the sender's name as it came
};

// Only the last path component is kept (after the last '/' or '\'); each control character
// (00h-1Fh, 7Fh) becomes '_'; a name longer than kMaxLocalName is cut, its extension (up to
// 16 bytes after the last '.') kept and no UTF-8 sequence split. What is then empty, "." or
// ".." is refused.
LocalName local_name(std::string_view sender);

}  // namespace transfer
