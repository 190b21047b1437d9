// The parser's grammar: what each byte stream becomes as operations, sequences that are
// dropped whole, strings swallowed, bounds on parameters and strings, UTF-8 decoding.
#include "ansi/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ansi {
namespace {

// Writes each operation as text: printed characters as themselves (others as <hex>), and
// "[exec 08]", "[esc ( 0]", "[csi ?25 l]" for the rest; sub-parameters after ':'.
class Recorder : public Sink {
 public:
  // The operations in the order they came, with nothing between them. Tests compare the whole
  // string, so a missing, extra or reordered operation fails.
  std::string ops;
  // Anything outside 0x20 to 0x7E is written as unpadded hex, so a byte shown as a glyph (<1>)
  // cannot be mistaken for the same byte executed as a control ([exec 01]).
  void print(uint32_t c) override {
    if (c >= 0x20 && c < 0x7F) {
      ops += char(c);
    } else {
      // The longest text is eight hex digits in angle brackets, 11 bytes with the terminating
      // null.
      char b[16];
      std::snprintf(b, sizeof b, "<%X>", unsigned(c));
      ops += b;
    }
  }
  void execute(uint8_t c) override {
    char b[16];
    std::snprintf(b, sizeof b, "[exec %02X]", c);
    ops += b;
  }
  void escape(const Sequence& s) override { ops += "[esc " + body(s) + "]"; }
  void control(const Sequence& s) override { ops += "[csi " + body(s) + "]"; }

 private:
  // Joins marker, parameters, intermediates and final byte. Each intermediate and the final byte
  // get a space in front, so ESC 7 reads "[esc  7]" with two spaces, and ESC [ 2 space q reads "2
  // q" with three: two separators around the intermediate, itself a space.
  static std::string body(const Sequence& s) {
    std::string out;
    if (s.private_marker) out += s.private_marker;
    for (int i = 0; i < s.param_count; ++i) {
      // The separator belongs to the parameter after it: in 38:5:196;1 is_sub holds for indexes 1
      // and 2 and not for 3.
      if (i) out += s.is_sub(i) ? ':' : ';';
      out += std::to_string(s.params[i]);
    }
    // The std::string is needed: a bare literal plus a char would be pointer arithmetic.
    for (int i = 0; i < s.intermediate_count; ++i) out += std::string(" ") + s.intermediates[i];
    out += ' ';
    out += s.final;
    return out;
  }
};

struct Case {
  const char* name;
  std::string bytes;
  std::string ops;
  // Last and defaulted, so only the UTF-8 rows have to name a charset.
  Charset charset = Charset::kCp437;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParserCases, GiveTheirOperations) {
  const Case& c = GetParam();
  Recorder r;
  Parser p(r, c.charset);
  // The length is passed along, so a NUL inside the bytes is fed like any other.
  p.feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
  EXPECT_EQ(r.ops, c.ops);
}

const std::string kEsc = "\033";
constexpr Charset kUtf8 = Charset::kUtf8;

// Some literals are split, as in "\x7f" "2m", because a hex escape takes every hex digit that
// follows it. Cp437Controls gives its length, since the leading NUL would otherwise end the
// string; eight bytes go in and seven operations come out, NUL giving none. LeadingZeros shows
// that the limit on a parameter is on its value, not its digits. The number of replacements
// matters too: the overlong C0 80 gives two, the surrogate ED A0 80 one for its three bytes.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserCases,
    ::testing::Values(
        // Sequences and their parts.
        Case{"Text", "ab c", "ab c"},
        Case{"CursorPosition", kEsc + "[12;40H", "[csi 12;40 H]"},
        Case{"NoParameters", kEsc + "[H", "[csi  H]"},
        Case{"EmptyParametersAreZero", kEsc + "[;5H" + kEsc + "[5;H", "[csi 0;5 H][csi 5;0 H]"},
        Case{"PrivateMode", kEsc + "[?25l", "[csi ?25 l]"},
        Case{"SubParameters", kEsc + "[38:5:196;1m", "[csi 38:5:196;1 m]"},
        Case{"Intermediate", kEsc + "[2 q" + kEsc + "[!p", "[csi 2   q][csi  ! p]"},
        Case{"EscapeSequences", kEsc + "7" + kEsc + "(0" + kEsc + "#8" + kEsc + "M",
             "[esc  7][esc  ( 0][esc  # 8][esc  M]"},
        Case{"ControlsInsideASequenceAreExecuted", kEsc + "[1\b;\r2H",
             "[exec 08][exec 0D][csi 1;2 H]"},
        Case{"LeadingZeros", kEsc + "[00000000004;000000001H", "[csi 4;1 H]"},
        // Sequences dropped whole, nothing of them shown.
        Case{"CancelAbandons", kEsc + "[12" + "\x18" + "X" + kEsc + "[3\x1aY", "XY"},
        Case{"EscRestarts", kEsc + "[12" + kEsc + "[3m", "[csi 3 m]"},
        Case{"PrivateMarkerAfterParametersIsIgnored", kEsc + "[1?2hX", "X"},
        Case{"ParameterAfterIntermediateIsIgnored", kEsc + "[ 1qX", "X"},
        Case{"TooManyIntermediates", kEsc + "[1!!!pX" + kEsc + "!!!zY", "XY"},
        Case{"HighBytesInsideASequenceAreDropped", kEsc + "[1\x82m", "[csi 1 m]"},
        Case{"DelInsideASequenceIsDropped", kEsc + "[1\x7f" "2m", "[csi 12 m]"},
        // Strings: swallowed to BEL or ST.
        Case{"OscToBel", kEsc + "]0;a title\x07ok", "ok"},
        Case{"OscToSt", kEsc + "]2;t\xe9tle" + kEsc + "\\ok", "ok"},
        Case{"DcsSosPmApc", kEsc + "P1$r0m" + kEsc + "\\a" + kEsc + "Xs" + kEsc + "\\b" + kEsc +
                                "^p" + kEsc + "\\c" + kEsc + "_a" + kEsc + "\\d",
             "abcd"},
        Case{"BelEndsOnlyOsc", kEsc + "Pq\x07still" + kEsc + "\\x", "x"},
        Case{"EscInAStringThatIsNotStStartsASequence", kEsc + "]0;t" + kEsc + "[1mX",
             "[csi 1 m]X"},
        Case{"CancelEndsAString", kEsc + "]0;t\x18X", "X"},
        // Bounds.
        Case{"ParameterSaturates", kEsc + "[99999999999A", "[csi 65535 A]"},
        Case{"ParametersPastSixteenAreDropped",
             kEsc + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
             "[csi 1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16 m]"},
        // Code page 437: bytes as cells, the board's C0 glyphs shown.
        Case{"Cp437UpperHalf", "\x82\xb0\xdb\xff", "<82><B0><DB><FF>"},
        Case{"Cp437ControlGlyphs", "\x01\x03\x0e\x10\x1e\x7f", "<1><3><E><10><1E><7F>"},
        Case{"Cp437Controls", std::string("\0\x07\b\t\n\x0b\x0c\r", 8),
             "[exec 07][exec 08][exec 09][exec 0A][exec 0B][exec 0C][exec 0D]"},
        // UTF-8.
        Case{"Utf8Characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "<E9><20AC><1F600>", kUtf8},
        Case{"Utf8ControlsAreControlsAndDelIsDropped", "\x01\x0e\x7f", "[exec 01][exec 0E]",
             kUtf8},
        Case{"Utf8CutShortThenAsciiByte", "\xc3(", "<FFFD>(", kUtf8},
        Case{"Utf8Overlong", "\xc0\x80", "<FFFD><FFFD>", kUtf8},
        Case{"Utf8Surrogate", "\xed\xa0\x80", "<FFFD>", kUtf8},
        Case{"Utf8PastUnicode", "\xf4\x90\x80\x80\xf5", "<FFFD><FFFD>", kUtf8},
        Case{"Utf8StrayContinuation", "a\x80" "b", "a<FFFD>b", kUtf8},
        Case{"Utf8CutShortByEsc", "\xe2\x82" + kEsc + "[m", "<FFFD>[csi  m]", kUtf8},
        Case{"Utf8InsideOscIsSwallowed", kEsc + "]0;\xc3\xa9\x07z", "z", kUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, AStringThatNeverEndsGivesUpAndTheTextShowsAgain) {
  Recorder r;
  Parser p(r, Charset::kCp437);
  p.feed(0x1B);
  p.feed(']');
  // Fills the string exactly to its limit, where it must still be swallowing.
  for (size_t i = 0; i < Parser::kMaxStringBytes; ++i) p.feed('a');
  EXPECT_EQ(r.ops, "");
  p.feed('b');  // one too many: the string is given up
  EXPECT_EQ(p.state(), Parser::State::kGround);
  for (char c : std::string("visible")) p.feed(uint8_t(c));
  // Neither the swallowed bytes nor the b that went over the limit may show up here.
  EXPECT_EQ(r.ops, "visible");
}

TEST(Parser, EveryByteAfterEscEndsInGroundOrASequenceState) {
  // No byte value may leave the machine in a state it cannot get out of with the CAN byte.
  for (int a = 0; a < 256; ++a) {
    // Steps of 7 give 37 second bytes for each of the 256 first ones, a spread over the whole
    // range without all 65536 pairs.
    for (int b = 0; b < 256; b += 7) {
      Recorder r;
      Parser p(r, Charset::kUtf8);
      p.feed(0x1B);
      p.feed(uint8_t(a));
      p.feed(uint8_t(b));
      p.feed(0x18);
      p.feed('z');
      // Only the last character counts, since the bytes before may rightly have printed or
      // executed something. A machine still inside a sequence would take z as its final byte, and
      // the record would end in ']' instead.
      ASSERT_EQ(r.ops.back(), 'z') << "Esc " << a << " " << b << ": " << r.ops;
    }
  }
}

}  // namespace
}  // namespace ansi
