// The keyboard decoder against the bytes real host terminals send: xterm in both cursor and
// keypad modes, tmux and screen, the linux console and rxvt; terminal answers that must not
// become keys; and the Esc delay, driven by injected time.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace {

using namespace std::literals;
using platform::KeyDecoder;
using Keys = std::vector<int>;

constexpr int64_t kDelay = KeyDecoder::kEscDelayUs;

Keys feed(KeyDecoder& d, std::string_view bytes, int64_t now_us) {
  Keys out;
  d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_us, out);
  return out;
}

Keys advance(KeyDecoder& d, int64_t now_us) {
  Keys out;
  d.advance(now_us, out);
  return out;
}

struct Row {
  std::string_view bytes;
  Keys keys;
};

// Feeds each row at once to a fresh decoder: the keys must come out at once, with nothing
// left waiting for a delay.
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    KeyDecoder d;
    SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
    EXPECT_EQ(feed(d, row.bytes, 0), row.keys);
    EXPECT_EQ(d.deadline_us(), -1);
  }
}

TEST(KeyDecoder, OrdinaryBytesAreThemselves) {
  expect_rows({
      {"a", {'a'}},
      {"~", {'~'}},
      {"\x03", {keys::kCtrlC}},
      {"\r", {keys::kEnter}},
      {"\n", {keys::kCtrlEnter}},
      {"\t", {keys::kTab}},
      {"\x7f", {keys::kBackspace}},
      {"\b", {keys::kBackspace}},
      {"\0"sv, {}},  // Ctrl-Space has no PC code of its own
  });
}

TEST(KeyDecoder, HostTerminalSequences) {
  expect_rows({
      // Cursor keys: xterm normal mode, then application mode.
      {"\033[A", {keys::kUp}}, {"\033[B", {keys::kDown}},
      {"\033[C", {keys::kRight}}, {"\033[D", {keys::kLeft}},
      {"\033[H", {keys::kHome}}, {"\033[F", {keys::kEnd}},
      {"\033OA", {keys::kUp}}, {"\033OB", {keys::kDown}},
      {"\033OC", {keys::kRight}}, {"\033OD", {keys::kLeft}},
      {"\033OH", {keys::kHome}}, {"\033OF", {keys::kEnd}},
      // Editing keypad; tmux, screen and the console send Home and End as 1~ and 4~, rxvt
      // as 7~ and 8~.
      {"\033[2~", {keys::kIns}}, {"\033[3~", {keys::kDel}},
      {"\033[5~", {keys::kPgUp}}, {"\033[6~", {keys::kPgDn}},
      {"\033[1~", {keys::kHome}}, {"\033[4~", {keys::kEnd}},
      {"\033[7~", {keys::kHome}}, {"\033[8~", {keys::kEnd}},
      // Function keys: SS3 F1-F4, vt220 numbering (16 skipped), the console's F1-F5.
      {"\033OP", {keys::kF1}}, {"\033OQ", {keys::kF2}},
      {"\033OR", {keys::kF3}}, {"\033OS", {keys::kF4}},
      {"\033[11~", {keys::kF1}}, {"\033[14~", {keys::kF4}},
      {"\033[15~", {keys::kF5}}, {"\033[17~", {keys::kF6}},
      {"\033[18~", {keys::kF7}}, {"\033[19~", {keys::kF8}},
      {"\033[20~", {keys::kF9}}, {"\033[21~", {keys::kF10}},
      {"\033[[A", {keys::kF1}}, {"\033[[E", {keys::kF5}},
      {"\033[Z", {keys::kShiftTab}},
      // xterm modifiers: those with a PC code...
      {"\033[1;5D", {keys::kCtrlLeft}}, {"\033[1;5C", {keys::kCtrlRight}},
      {"\033[1;5H", {keys::kCtrlHome}}, {"\033[1;5F", {keys::kCtrlEnd}},
      {"\033[1;5~", {keys::kCtrlHome}}, {"\033[4;5~", {keys::kCtrlEnd}},
      {"\033[5;5~", {keys::kCtrlPgUp}}, {"\033[6;5~", {keys::kCtrlPgDn}},
      {"\033[1;6D", {keys::kCtrlLeft}},  // Ctrl-Shift, as on the PC
      {"\033[5;2~", {keys::kShiftPgUp}}, {"\033[6;2~", {keys::kShiftPgDn}},  // the scrollback's
      {"\033[5;6~", {keys::kCtrlPgUp}},  // Ctrl-Shift-PgUp is Ctrl's
      {"\033[18;3~", {keys::kAltF7}}, {"\033[18;9~", {keys::kAltF7}},  // Alt, Meta
      {"\033[15;5~", {keys::kCtrlF5}}, {"\033[17;5~", {keys::kCtrlF6}},
      {"\033[18;5~", {keys::kCtrlF7}}, {"\033[15^", {keys::kCtrlF5}},  // xterm, rxvt
      {"\033O5D", {keys::kCtrlLeft}},  // old xterm
      // ...and those without, which give the plain key.
      {"\033[1;2A", {keys::kUp}}, {"\033[1;3D", {keys::kLeft}},
      {"\033[1;7D", {keys::kLeft}}, {"\033[3;5~", {keys::kDel}},
      {"\033[19;5~", {keys::kF8}}, {"\033[18;7~", {keys::kF7}},
      {"\033[1;2P", {keys::kF1}}, {"\033O2Q", {keys::kF2}},
      // Modified F3 has a cursor position report's shape; a real modifier decides.
      {"\033[1;5R", {keys::kF3}}, {"\033[1;3R", {keys::kF3}},
      // rxvt: Ctrl-arrows in SS3, and $ ^ @ for Shift, Ctrl, Ctrl-Shift.
      {"\033Od", {keys::kCtrlLeft}}, {"\033Oc", {keys::kCtrlRight}},
      {"\033[a", {keys::kUp}},
      {"\033[7^", {keys::kCtrlHome}}, {"\033[8@", {keys::kCtrlEnd}},
      {"\033[5^", {keys::kCtrlPgUp}}, {"\033[2$", {keys::kIns}},
      {"\033[5$", {keys::kShiftPgUp}}, {"\033[6$", {keys::kShiftPgDn}},
      // Alt as an Esc before the sequence (rxvt, old tmux).
      {"\033\033[18~", {keys::kAltF7}}, {"\033\033[A", {keys::kUp}},
      {"\033\033OP", {keys::kF1}},
      // Numeric keypad in application mode.
      {"\033Op", {'0'}}, {"\033Oy", {'9'}}, {"\033OM", {keys::kEnter}},
      {"\033Ok", {'+'}}, {"\033Oo", {'/'}}, {"\033On", {'.'}},
  });
}

TEST(KeyDecoder, EscPrefixGivesAltLettersAndDigitsAsFunctionKeys) {
  expect_rows({
      {"\033x", {keys::alt_letter('x')}},
      {"\033X", {keys::alt_letter('x')}},
      {"\033q", {144}},
      {"\033m", {178}},
      {"\033o", {keys::alt_letter('o')}},  // lower case never opens a sequence
      {"\033p", {keys::alt_letter('p')}},
      {"\033Px", {keys::alt_letter('p'), 'x'}},  // no terminal string starts with a letter
      {"\0331", {keys::kF1}},
      {"\0339", {keys::kF9}},
      {"\0330", {keys::kF10}},
      // Anything else after Esc: Esc, then the byte itself.
      {"\033.", {keys::kEsc, '.'}},
      {"\033\r", {keys::kEsc, keys::kEnter}},
      {"\033\x7f", {keys::kEsc, keys::kBackspace}},
      {"\033\xc3\xa9", {keys::kEsc, keys::character(0xE9)}},
      {"\033\033x", {keys::kEsc, keys::alt_letter('x')}},
      {"\033O\r", {keys::alt_letter('o'), keys::kEnter}},
      {"\033O\033[A", {keys::alt_letter('o'), keys::kUp}},
  });
}

TEST(KeyDecoder, Utf8CharactersAreOneKeyEach) {
  // Whether code page 437 has them or not: the receiver decides what it can enter.
  const int e_acute = keys::character(0xE9);
  expect_rows({
      {"\xc3\xa9", {e_acute}},                       // é
      {"\xc2\x80", {keys::character(0x80)}},         // the first two-byte character
      {"\xe2\x96\x91", {keys::character(0x2591)}},   // light shade
      {"\xe2\x82\xac", {keys::character(0x20AC)}},   // €, which the code page lacks
      {"\xf0\x9f\x98\x80", {keys::character(0x1F600)}},  // four bytes
      {"\xf4\x8f\xbf\xbf", {keys::character(0x10FFFF)}},
      {"\xc3\xa9\xc3\xa8", {e_acute, keys::character(0xE8)}},
      // Malformed input is dropped without taking the next key with it.
      {"\xc3" "a", {'a'}},           // cut short
      {"\xa9z", {'z'}},              // stray continuation
      {"\xc0\xafz", {'z'}},          // overlong
      {"\xe0\x80\xafz", {'z'}},      // overlong, three bytes
      {"\xed\xa0\x80z", {'z'}},      // surrogate
      {"\xf5\x80\x80\x80z", {'z'}},  // beyond U+10FFFF
      {"\xf8z", {'z'}},              // Alt-x as "meta sets the 8th bit": not accepted
      {"\xe2\x82\033[A", {keys::kUp}},
  });
}

TEST(KeyDecoder, SwallowsTerminalAnswersAndUnknownSequences) {
  // Each is followed by "z", which must come through alone.
  const std::vector<std::string_view> swallowed = {
      "\033[24;80R",                      // cursor position reports
      "\033[1;1R",
      "\033[1;12R",
      "\033[?1;2c",                       // primary and secondary device attributes
      "\033[>0;276;0c",
      "\033[?2004;2$y",                   // mode report
      "\033]11;rgb:0000/0000/0000\a",     // OSC ended by BEL
      "\033]10;rgb:ffff/ffff/ffff\033\\", // OSC ended by ST
      "\033P1$r0m\033\\",                 // DCS answers
      "\033P>|XTerm(380)\033\\",
      "\033[I",                           // focus in
      "\033[<0;10;5M",                    // SGR mouse
      "\033[M !!",                        // X10 mouse: three raw bytes
      "\033[M\xff\033\x9b",
      "\033[23~",                         // F11: no code below 256
      "\033[99~",
      "\033[E",                           // keypad centre
      "\033[?5A",                         // private marker
      "\033[1 q",                         // intermediate
      "\033[97;5u",
      "\033[1;20A",                       // no such modifier
  };
  for (std::string_view s : swallowed) {
    KeyDecoder d;
    SCOPED_TRACE(testing::PrintToString(std::string(s)));
    EXPECT_EQ(feed(d, std::string(s) + "z", 0), Keys{'z'});
    EXPECT_EQ(d.deadline_us(), -1);
  }
}

TEST(KeyDecoder, PastedTextComesThroughAsTypedKeys) {
  KeyDecoder d;
  EXPECT_EQ(feed(d, "\033[200~hi\xc3\xa9\r\033[201~", 0), (Keys{'h', 'i', keys::character(0xE9), keys::kEnter}));
}

TEST(KeyDecoder, InterruptedSequenceYieldsWhatInterruptedIt) {
  expect_rows({
      {"\033[1;\033[A", {keys::kUp}},
      {"\033]0;title\033[B", {keys::kDown}},  // Esc that is not ST ends the string
      {"\033[1\r", {keys::kEnter}},
      {"\033O5\r", {keys::kEnter}},
  });
}

TEST(KeyDecoder, OverlongSequencesAreDroppedWhole) {
  // Unbounded, the leading zeros would still read as Ctrl-Left.
  const std::string csi = "\033[" + std::string(100, '0') + "1;5D";
  const std::string osc = "\033]0;" + std::string(1000, 'x') + "\a";
  for (const std::string& s : {csi, osc}) {
    KeyDecoder d;
    EXPECT_EQ(feed(d, s + "z", 0), Keys{'z'});
  }
}

TEST(KeyDecoder, SequenceSplitAnywhereStillDecodes) {
  const std::vector<Row> rows = {
      {"\033[18;3~", {keys::kAltF7}},
      {"\033[1;5D", {keys::kCtrlLeft}},
      {"\033OP", {keys::kF1}},
      {"\033[[E", {keys::kF5}},
      {"\033\033[A", {keys::kUp}},
      {"\xe2\x82\xac", {keys::character(0x20AC)}},
      {"\033]0;t\033\\z", {'z'}},
      {"\033[M !!z", {'z'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
    // Each gap stays under the delay, though the whole takes longer than one delay.
    for (size_t cut = 1; cut < row.bytes.size(); ++cut) {
      KeyDecoder d;
      Keys got = feed(d, row.bytes.substr(0, cut), 0);
      for (int k : feed(d, row.bytes.substr(cut), kDelay - 1)) got.push_back(k);
      EXPECT_EQ(got, row.keys) << "cut at " << cut;
    }
    KeyDecoder d;
    Keys got;
    for (size_t i = 0; i < row.bytes.size(); ++i)
      for (int k : feed(d, row.bytes.substr(i, 1), int64_t(i) * (kDelay * 3 / 4))) got.push_back(k);
    EXPECT_EQ(got, row.keys) << "one byte at a time";
  }
}

TEST(KeyDecoder, LoneEscIsDecidedOnlyAfterItsDelay) {
  KeyDecoder d;
  EXPECT_EQ(d.deadline_us(), -1);
  EXPECT_EQ(feed(d, "\033", 1000), Keys{});
  EXPECT_EQ(d.deadline_us(), 1000 + kDelay);
  EXPECT_EQ(advance(d, 1000 + kDelay - 1), Keys{});
  EXPECT_EQ(d.deadline_us(), 1000 + kDelay);
  EXPECT_EQ(advance(d, 1000 + kDelay), Keys{keys::kEsc});
  EXPECT_EQ(d.deadline_us(), -1);
  EXPECT_EQ(advance(d, 1000 + 5 * kDelay), Keys{});
}

TEST(KeyDecoder, EscThenLetterIsAltOnlyWithinTheDelay) {
  KeyDecoder within;
  EXPECT_EQ(feed(within, "\033", 0), Keys{});
  EXPECT_EQ(feed(within, "x", kDelay - 1), Keys{keys::alt_letter('x')});

  // No advance in between: the late letter itself settles the Esc first.
  KeyDecoder late;
  EXPECT_EQ(feed(late, "\033", 0), Keys{});
  EXPECT_EQ(feed(late, "x", kDelay), (Keys{keys::kEsc, 'x'}));

  // A late "[" is a key of its own, not a sequence swallowing what follows.
  KeyDecoder bracket;
  feed(bracket, "\033", 0);
  EXPECT_EQ(feed(bracket, "[A", 2 * kDelay), (Keys{keys::kEsc, '[', 'A'}));
}

TEST(KeyDecoder, WhatIsPendingAtTheDelay) {
  const std::vector<Row> rows = {
      {"\033", {keys::kEsc}},
      {"\033\033", {keys::kEsc, keys::kEsc}},
      {"\033\033\033", {keys::kEsc, keys::kEsc, keys::kEsc}},
      {"\033O", {keys::alt_letter('o')}},
      {"\033P", {keys::alt_letter('p')}},
      {"\033[", {}},
      {"\033[1;5", {}},
      {"\033[[", {}},
      {"\033]0;title", {}},
      {"\033P1$r", {}},
      {"\033[M!", {}},
  };
  for (const Row& row : rows) {
    KeyDecoder d;
    SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
    const Keys now = feed(d, row.bytes, 0);
    Keys got = now;
    EXPECT_EQ(d.deadline_us(), kDelay);
    for (int k : advance(d, kDelay)) got.push_back(k);
    EXPECT_EQ(got, row.keys);
    EXPECT_EQ(d.deadline_us(), -1);
    // Decoding starts afresh: the next byte is not read as part of the sequence.
    EXPECT_EQ(feed(d, "A", 2 * kDelay), Keys{'A'});
  }
}

TEST(KeyDecoder, AddedSequencesTakePrecedence) {
  KeyDecoder d;
  d.add_sequence("\033OP", keys::kF5);     // overrides the built-in F1
  d.add_sequence("\033[G", keys::kEnd);    // a sequence of its own...
  d.add_sequence("\033y", keys::kF9);      // ...even over Alt-Y
  d.add_sequence("\033[G", keys::kHome);   // the later of two wins
  d.add_sequence("x", keys::kF1);          // not an escape sequence: ignored
  EXPECT_EQ(feed(d, "\033OP", 0), Keys{keys::kF5});
  EXPECT_EQ(feed(d, "\033[G", 0), Keys{keys::kHome});
  EXPECT_EQ(feed(d, "\033[1;5G", 0), Keys{keys::kCtrlHome});  // its modified form too
  EXPECT_EQ(feed(d, "\033y", 0), Keys{keys::kF9});
  EXPECT_EQ(feed(d, "x", 0), Keys{'x'});
  EXPECT_EQ(feed(d, "\033OQ", 0), Keys{keys::kF2});
}

}  // namespace
