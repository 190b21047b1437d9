/*
 * Reduces a name sent by the far end to a bare local file name. The path is dropped first, then
 * control characters are replaced, then the length is cut, and the refusal test runs on what
 * remains.
 */
#include "transfer/sender_name.h"

namespace transfer {

namespace {

constexpr size_t kMaxKeptExtension = 16;

bool continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// The first `n` bytes of `s`, or fewer so that no UTF-8 sequence is split.
std::string_view cut(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && continuation(s[n])) --n;
  return s.substr(0, n);
}

}  // namespace

LocalName local_name(std::string_view sender) {
  LocalName out;
  std::string_view base = sender;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
  std::string name(base);
  for (char& c : name)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = '_';
  if (name.size() > kMaxLocalName) {
    const size_t dot = name.rfind('.');
    std::string_view ext;
    // The length counts the dot, and a dot in first place starts no extension. A 300-byte name
    // ending in ".gz" keeps 237 bytes plus those 3.
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension)
      ext = std::string_view(name).substr(dot);
    name = std::string(cut(name, kMaxLocalName - ext.size())) + std::string(ext);
  }
  if (name.empty() || name == "." || name == "..") return out;
  // Compared with the whole of `sender`, so a dropped path counts as a change too.
  out.changed = name != sender;
  out.name = std::move(name);
  return out;
}

}  // namespace transfer
