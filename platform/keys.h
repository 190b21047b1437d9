// Key codes: ordinary keys are their character codes (1-127); an extended key, which the
// keyboard reports as 0 then a scan code, is 128 + scan code; a character beyond ASCII is
// kCharacter + its Unicode code point. The decoder (key_decoder.h) produces these; the
// programs compare against them.
#pragma once

namespace keys {

constexpr int kExtended = 128;
constexpr int extended(int scan) { return kExtended + scan; }

// Typed characters beyond ASCII have a range of their own, far above the extended keys, and
// carry their code point rather than a code page 437 byte: 80h-FFh are the extended keys'
// codes (é, 82h, would read as scan code 2), a UTF-8 line must be sent the character itself,
// and whoever cannot enter a character the code page lacks has to be able to say which it
// was. Turning one into a byte is the receiver's business (ui/get_key.h).
constexpr int kCharacter = 0x1000000;
constexpr int character(char32_t c) { return kCharacter + int(c); }
constexpr bool is_character(int key) { return key >= kCharacter; }
constexpr char32_t code_point(int key) { return char32_t(key - kCharacter); }
static_assert(character(0x10FFFF) > kCharacter && !is_character(extended(132)));

constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;
constexpr int kCtrlG = 7;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kCtrlEnter = 10;
constexpr int kEnter = 13;
constexpr int kEsc = 27;

// Scan codes of the PC keyboard, with bit 7 set.
constexpr int kShiftTab = extended(15);
constexpr int kF1 = extended(59), kF2 = extended(60), kF3 = extended(61), kF4 = extended(62),
              kF5 = extended(63), kF6 = extended(64), kF7 = extended(65), kF8 = extended(66),
              kF9 = extended(67), kF10 = extended(68);
constexpr int kHome = extended(71);
constexpr int kUp = extended(72);
constexpr int kPgUp = extended(73);
constexpr int kLeft = extended(75);
constexpr int kRight = extended(77);
constexpr int kEnd = extended(79);
constexpr int kDown = extended(80);
constexpr int kPgDn = extended(81);
constexpr int kIns = extended(82);
constexpr int kDel = extended(83);
constexpr int kCtrlLeft = extended(115);
constexpr int kCtrlRight = extended(116);
constexpr int kCtrlEnd = extended(117);
constexpr int kCtrlPgDn = extended(118);
constexpr int kCtrlHome = extended(119);
constexpr int kCtrlPgUp = extended(132);
constexpr int kAltF7 = extended(110);
// Ctrl-F5 to Ctrl-F7: the terminal's keys for the line's BREAK, DTR and RTS.
constexpr int kCtrlF5 = extended(98), kCtrlF6 = extended(99), kCtrlF7 = extended(100);
// Shift-PgUp and Shift-PgDn, which the PC could not tell from PgUp and PgDn: codes of our own,
// on scan codes that give no extended key there.
constexpr int kShiftPgUp = extended(56), kShiftPgDn = extended(57);

static_assert(kF1 == 187 && kF10 == 196 && kHome == 199 && kDel == 211);
static_assert(kCtrlLeft == 243 && kCtrlEnd == 245 && kCtrlHome == 247 && kAltF7 == 238);
static_assert(kCtrlF5 == 226 && kCtrlF7 == 228);
static_assert(kShiftPgUp == 184 && kShiftPgDn == 185);

// Alt-letter scan codes, indexed by letter ('a'..'z').
constexpr int kAltLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};
constexpr int alt_letter(char c) {
  return extended(kAltLetterScan[(c >= 'A' && c <= 'Z' ? c - 'A' : c - 'a')]);
}
static_assert(alt_letter('q') == 144 && alt_letter('e') == 146 && alt_letter('p') == 153);
static_assert(alt_letter('a') == 158 && alt_letter('s') == 159 && alt_letter('d') == 160);
static_assert(alt_letter('f') == 161 && alt_letter('l') == 166 && alt_letter('c') == 174);
static_assert(alt_letter('n') == 177 && alt_letter('m') == 178);

// Alt-1 .. Alt-9, Alt-0 (scan codes 120..129).
constexpr int alt_digit(char c) { return extended(c == '0' ? 129 : 120 + (c - '1')); }

}  // namespace keys
