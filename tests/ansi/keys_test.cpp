// What the keys send in the ANSI mode, with the cursor keys in both of their forms.
#include "ansi/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"

namespace ansi {
namespace {

// Pairs a key code with the bytes key_bytes must give for it, with the flag false (normal) and
// true (application). SendTheirBytes runs both lookups for each row of the table, so a row whose
// two strings are equal pins that the flag leaves that key alone: kUp changes from ESC [ A to ESC
// O A, while kPgUp stays ESC [ 5 ~.
struct KeyCase {
  const char* name;
  int key;
  std::string normal, application;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyCases : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCases, SendTheirBytes) {
  const KeyCase& c = GetParam();
  // Made into a std::string so that the comparison is by length and content.
  EXPECT_EQ(std::string(key_bytes(c.key, false)), c.normal);
  EXPECT_EQ(std::string(key_bytes(c.key, true)), c.application);
}

// The name field becomes part of the test's name, so each must be unique and made of characters
// that can stand in an identifier.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCases,
    ::testing::Values(
        KeyCase{"Letter", 'a', "a", "a"}, KeyCase{"Enter", keys::kEnter, "\r", "\r"},
        KeyCase{"Esc", keys::kEsc, "\033", "\033"}, KeyCase{"CtrlC", keys::kCtrlC, "\003", "\003"},
        KeyCase{"CtrlEnter", keys::kCtrlEnter, "\n", "\n"}, KeyCase{"Tab", keys::kTab, "\t", "\t"},
        KeyCase{"BackspaceIsDel", keys::kBackspace, "\x7f", "\x7f"},
        KeyCase{"Up", keys::kUp, "\033[A", "\033OA"}, KeyCase{"Down", keys::kDown, "\033[B", "\033OB"},
        KeyCase{"Right", keys::kRight, "\033[C", "\033OC"},
        KeyCase{"Left", keys::kLeft, "\033[D", "\033OD"},
        KeyCase{"Home", keys::kHome, "\033[H", "\033OH"}, KeyCase{"End", keys::kEnd, "\033[F", "\033OF"},
        KeyCase{"PgUp", keys::kPgUp, "\033[5~", "\033[5~"},
        KeyCase{"PgDn", keys::kPgDn, "\033[6~", "\033[6~"},
        KeyCase{"Ins", keys::kIns, "\033[2~", "\033[2~"}, KeyCase{"Del", keys::kDel, "\033[3~", "\033[3~"},
        KeyCase{"ShiftTab", keys::kShiftTab, "\033[Z", "\033[Z"},
        KeyCase{"CtrlRight", keys::kCtrlRight, "\033[1;5C", "\033[1;5C"},
        KeyCase{"F2", keys::kF2, "\033OQ", "\033OQ"}, KeyCase{"F9", keys::kF9, "\033[20~", "\033[20~"},
        KeyCase{"AltB", keys::alt_letter('b'), "\033b", "\033b"},
        KeyCase{"AltZ", keys::alt_letter('z'), "\033z", "\033z"},
        // The program's own keys send nothing.
        KeyCase{"F1", keys::kF1, "", ""}, KeyCase{"F10", keys::kF10, "", ""},
        KeyCase{"AltF7", keys::kAltF7, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ansi
