#include "platform/posix/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/keys.h"

namespace platform::posix {

namespace {

struct TerminfoKey {
  const char* capability;
  int key;
};

// Standard capabilities first, then ncurses' extended names for modified keys (kLFT5 is
// Ctrl-Left; kf55 is F7 with Alt, as F49-F60 are the Alt row of F1-F12).
constexpr TerminfoKey kTerminfoKeys[] = {
    {"kf1", keys::kF1},          {"kf2", keys::kF2},          {"kf3", keys::kF3},
    {"kf4", keys::kF4},          {"kf5", keys::kF5},          {"kf6", keys::kF6},
    {"kf7", keys::kF7},          {"kf8", keys::kF8},          {"kf9", keys::kF9},
    {"kf10", keys::kF10},        {"khome", keys::kHome},      {"kend", keys::kEnd},
    {"kcuu1", keys::kUp},        {"kcud1", keys::kDown},      {"kcub1", keys::kLeft},
    {"kcuf1", keys::kRight},     {"kpp", keys::kPgUp},        {"knp", keys::kPgDn},
    {"kich1", keys::kIns},       {"kdch1", keys::kDel},       {"kcbt", keys::kShiftTab},
    {"kLFT5", keys::kCtrlLeft},  {"kRIT5", keys::kCtrlRight}, {"kHOM5", keys::kCtrlHome},
    {"kEND5", keys::kCtrlEnd},   {"kPRV5", keys::kCtrlPgUp},  {"kNXT5", keys::kCtrlPgDn},
    {"kf55", keys::kAltF7},      {"kPRV", keys::kShiftPgUp},  {"kNXT", keys::kShiftPgDn},
};

}  // namespace

std::vector<KeySequence> terminfo_key_sequences() {
  std::vector<KeySequence> out;
  for (const TerminfoKey& k : kTerminfoKeys) {
    const char* s = tigetstr(k.capability);
    // Absent is null, and a name that is not a string capability is (char*)-1.
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || s[0] != '\033' || s[1] == 0)
      continue;
    out.push_back({s, k.key});
  }
  return out;
}

}  // namespace platform::posix
