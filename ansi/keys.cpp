#include "ansi/keys.h"

#include <array>
#include <cstddef>

#include "platform/keys.h"

namespace ansi {

namespace {

struct KeyRow {
  int key;
  std::string_view normal;
  std::string_view application;  // with DECCKM set; empty: as normal
};

// Home and End as xterm sends them; PgUp, PgDn, Ins and Del in the VT220 form every host's
// terminal description knows; modified keys with xterm's ";5" (Ctrl). F2-F9 as xterm's.
constexpr KeyRow kKeys[] = {
    {keys::kUp, "\033[A", "\033OA"},
    {keys::kDown, "\033[B", "\033OB"},
    {keys::kRight, "\033[C", "\033OC"},
    {keys::kLeft, "\033[D", "\033OD"},
    {keys::kHome, "\033[H", "\033OH"},
    {keys::kEnd, "\033[F", "\033OF"},
    {keys::kPgUp, "\033[5~", {}},
    {keys::kPgDn, "\033[6~", {}},
    {keys::kIns, "\033[2~", {}},
    {keys::kDel, "\033[3~", {}},
    {keys::kShiftTab, "\033[Z", {}},
    {keys::kCtrlLeft, "\033[1;5D", {}},
    {keys::kCtrlRight, "\033[1;5C", {}},
    {keys::kCtrlHome, "\033[1;5H", {}},
    {keys::kCtrlEnd, "\033[1;5F", {}},
    {keys::kCtrlPgUp, "\033[5;5~", {}},
    {keys::kCtrlPgDn, "\033[6;5~", {}},
    {keys::kF2, "\033OQ", {}},
    {keys::kF3, "\033OR", {}},
    {keys::kF4, "\033OS", {}},
    {keys::kF5, "\033[15~", {}},
    {keys::kF6, "\033[17~", {}},
    {keys::kF7, "\033[18~", {}},
    {keys::kF8, "\033[19~", {}},
    {keys::kF9, "\033[20~", {}},
};

// The control keys (1-31) and the printable ones as themselves: index = code.
constexpr std::array<char, 128> make_single() {
  std::array<char, 128> a{};
  for (int i = 0; i < 128; ++i) a[size_t(i)] = char(i);
  return a;
}
constexpr std::array<char, 128> kSingle = make_single();

// Alt and a letter as xterm sends it to a host (Esc, then the letter): index = letter - 'a'.
constexpr std::array<std::array<char, 2>, 26> make_alt_letters() {
  std::array<std::array<char, 2>, 26> a{};
  for (int i = 0; i < 26; ++i) a[size_t(i)] = {'\033', char('a' + i)};
  return a;
}
constexpr std::array<std::array<char, 2>, 26> kAltLetters = make_alt_letters();

}  // namespace

std::string_view key_bytes(int key, bool application_cursor) {
  // Backspace is DEL, as the Linux console's and xterm's: the erase character hosts expect.
  static constexpr char kDel = 0x7F;
  if (key == keys::kBackspace) return std::string_view(&kDel, 1);
  if (key >= 1 && key < 128) return std::string_view(&kSingle[size_t(key)], 1);
  for (const KeyRow& row : kKeys) {
    if (row.key != key) continue;
    return application_cursor && !row.application.empty() ? row.application : row.normal;
  }
  for (int i = 0; i < 26; ++i)
    if (key == keys::alt_letter(char('a' + i))) return {kAltLetters[size_t(i)].data(), 2};
  return {};
}

}  // namespace ansi
