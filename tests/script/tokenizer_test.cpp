// The tokenizer on a table of sources: each gives its token program, shown one token a word
// (I:name C:value s:text, #NNN a line marker, $ the end), or the error line it raises.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/script_error.h"
#include "script/tokenizer.h"

namespace script {
namespace {

// Walks the program by token size rather than byte by byte: a line marker is its code plus three
// digits with no terminator, a name, constant or string is its code plus text ending in a zero
// byte, and other tokens are one byte. The loop header has no increment because each branch must
// step over exactly its own payload; a wrong step would read text as token codes.
std::string show(const TokenProgram& p) {
  std::string out;
  for (int i = 0; i < p.length;) {
    if (!out.empty()) out += ' ';
    const uint8_t c = p.bytes[i++];
    if (c == code::kLine) {
      out += "#" + std::string(reinterpret_cast<const char*>(p.bytes + i), 3);
      i += 3;
    } else if (c == code::kEnd) {
      out += "$";
    } else if (c == code::kName || c == code::kConstant || c == code::kString) {
      const char* t = reinterpret_cast<const char*>(p.bytes + i);
      out += std::string(1, char(c)) + ":" + t;
      // The extra 1 skips the zero that ends the text. Stopping at the first zero is sound even
      // for a string with \0 in it, because the stored text ends there too.
      i += int(std::strlen(t)) + 1;
    } else {
      // Operators and keywords have no payload, so the code byte itself is the display, for
      // example P for ++ or F for for.
      out += char(c);
    }
  }
  return out;
}

// Folds both outcomes into one string, so a table row can expect tokens or an error with the same
// comparison. Exceptions other than ScriptError pass through and fail the test.
std::string tokenize(const std::string& source) {
  try {
    return show(tokenize_script(source));
  } catch (const ScriptError& e) {
    std::string t = e.text();
    // Unconditional, so it relies on the error text never being empty.
    t.pop_back();  // the final newline
    return t;
  }
}

struct Case {
  const char* name;
  std::string source;
  std::string expected;
};

class TokenizerTable : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerTable, GivesTokensOrError) {
  EXPECT_EQ(tokenize(GetParam().source), GetParam().expected) << GetParam().source;
}

// A marker names the line that starts after the newline, so a source of one line still ends in
// #002. Constants come out as decimal text: 0xffff wraps to 16 bits and gives -1, and in 0xg the g
// counts as 10 + 6 = 16.
const Case kCases[] = {
    // The example of the format: x = 0x1F; ending line 3.
    {"AssignmentExample", "\n\nx = 0x1F;\n", "#002 #003 I:x = C:31 ; #004 $"},
    // Numbers.
    {"HexLowerCase", "0xffff\n", "C:-1 #002 $"},
    {"HexUpperDigits", "0xFF\n", "C:255 #002 $"},
    {"HexCapitalX", "0X1F\n", "ZR Error: Unrecognized 0X1F line 1"},
    {"SevenDigits", "1234567\n", "ZR Error: Unrecognized 1234567 line 1"},
    {"SixDigitsKept", "999999\n", "C:999999 #002 $"},
    {"HexAlone", "0x\n", "C:0 #002 $"},
    {"LeadingZerosKept", "007\n", "C:007 #002 $"},
    {"DigitThenLetter", "1abc\n", "ZR Error: Unrecognized 1abc line 1"},
    {"HexOtherLetterCountsItsCode", "0xg\n", "C:16 #002 $"},
    {"HexSevenCharacters", "0x1ffff\n", "ZR Error: Unrecognized 0x1ffff line 1"},
    // Character constants and escapes.
    {"CharConstant", "'A'\n", "C:65 #002 $"},
    {"CharEscapeN", "'\\n'\n", "C:10 #002 $"},
    {"CharEscapeOther", "'\\q'\n", "C:113 #002 $"},
    {"CharEscapeZero", "'\\0'\n", "C:0 #002 $"},
    {"CharTwoCharacters", "'AB'\n", "ZR Error: Missing ' line 1"},
    {"CharAtEndOfFile", "'A", "ZR Error: Unexpected end of file  line 1"},
    {"StringEscapes", "\"a\\tb\\\"c\\\\\"\n", "s:a\tb\"c\\ #002 $"},
    {"StringZeroEndsStoredText", "\"ab\\0cd\" x\n", "s:ab I:x #002 $"},
    {"StringUnterminated", "\"abc\n", "ZR Error: Unexpected end of file  line 1"},
    {"StringKeepsNewlineNoMarker", "\"a\nb\" x\ny\n", "s:a\nb I:x #003 I:y #004 $"},
    // Ampersands and bars.
    {"AddressOf", "a&b\n", "I:a @ I:b #002 $"},
    {"LogicalAnd", "a&&b\n", "I:a & I:b #002 $"},
    {"LogicalOr", "a||b\n", "I:a | I:b #002 $"},
    {"SingleBar", "a|b\n", "ZR Error: Missing | line 1"},
    {"TwoCharacterOperators", "++ -- != <= == >= < > = !\n", "P D N L E G < > = ! #002 $"},
    {"MinusOneIsTwoTokens", "x=-1;\n", "I:x = - C:1 ; #002 $"},
    {"Keywords", "for while if else int char return break For\n", "F w f e i c r b I:For #002 $"},
    // Comments.
    {"CommentIsBlank", "a/**/b\n", "I:a I:b #002 $"},
    {"CommentEndsAfterStars", "/* x **/ a\n", "I:a #002 $"},
    {"CommentSlashStarSlashOpens", "/*/ a */ b\n", "I:b #002 $"},
    {"CommentUnterminated", "a /* never closed\n\n", "ZR Error: Unexpected end of file  line 1"},
    {"CommentOverThreeLines", "a /* 1\n2\n3 */ b\nc\n", "I:a I:b #004 I:c #005 $"},
    {"DivisionNotComment", "a/b\n", "I:a / I:b #002 $"},
    // The end of the file.
    {"BraceAtEndOfFile", "main() {\n}", "ZR Error: Unexpected end of file  line 2"},
    {"BraceThenNewline", "main() {\n}\n", "I:main ( ) { #002 } #003 $"},
    {"NameAtEndOfFile", "abc", "I:abc $"},
    {"Byte255EndsProgram", "a\n\xff b\n", "I:a #002 $"},
    {"CtrlZEndsFile", "a\n\x1a b\n", "I:a #002 $"},
    {"CrLfIsOneLineEnd", "a\r\nb\r\n", "I:a #002 I:b #003 $"},
    // Line counting.
    {"NameAtLineEndCountsOnce", "else\nx\n", "e #002 I:x #003 $"},
    {"ErrorOnLineBeingRead", "a\nb\nc # d\ne\n", "ZR Error: Unrecognized # line 3"},
    {"ControlCharacterUnrecognized", "a \x01\n", "ZR Error: Unrecognized \x01 line 1"},
};

// gtest needs these names to be unique and made of letters, digits and underscores, so a new row's
// name must be too.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
// Without this overload gtest would print a Case as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Tokenizer, TokenizerTable,
                         ::testing::ValuesIn(kCases), case_name);

TEST(Tokenizer, MarkerDigitsWrapPastLine999ButReportsKeepTheLine) {
  // 1000 empty lines then a bad token on line 1001.
  const std::string source = std::string(1000, '\n') + "#\n";
  EXPECT_EQ(tokenize(source), "ZR Error: Unrecognized # line 1001");
  const TokenProgram p = tokenize_script(std::string(1000, '\n') + "x\n");
  // Marker 1000 names line 1001 as "001"; the table keeps the full number.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes + 999 * 4 + 1), 3), "001");
  // Each marker takes 4 bytes, so marker 1000 starts at 999 * 4 = 3996, its digits at 3997, and
  // the code of x at 4000, the position asked about here.
  EXPECT_EQ(p.line_at(999 * 4 + 4), 1001);
}

TEST(Tokenizer, FullBufferOverflowsOnTheLineBeingRead) {
  // "a;" lines: I a 0 ; marker = 8 bytes a line; 4096 bytes are used after 512 lines.
  std::string source;
  for (int i = 0; i < 600; ++i) source += "a;\n";
  EXPECT_EQ(tokenize(source), "ZR Error: Token buffer overflow  line 513");
  // The end code itself must find the buffer under 4096 bytes: 4088 + "bbb" + 0 + end fits.
  std::string fits;
  for (int i = 0; i < 511; ++i) fits += "a;\n";
  const TokenProgram p = tokenize_script(fits + "bbb");
  // 511 lines take 4088 bytes; the name adds 1 + 3 + 1 = 5 and the end code 1, giving 4094.
  EXPECT_EQ(p.length, 4094);
  EXPECT_EQ(p.bytes[p.length - 1], code::kEnd);
  EXPECT_EQ(tokenize(fits + std::string(80, 'b')), "ZR Error: Token buffer overflow  line 512");
}

// The limit is 80 characters of text, not counting a string's quotes; each kind is tried at 80 and
// at 81.
TEST(Tokenizer, TextsLongerThanTheTokenTextAreUnrecognized) {
  EXPECT_EQ(tokenize(std::string(80, 'n') + "\n").substr(0, 6), "I:nnnn");
  // Only the first 40 characters are compared: 23 of message and 17 of the name.
  EXPECT_EQ(tokenize("\n" + std::string(81, 'n') + "\n").substr(0, 40),
            "ZR Error: Unrecognized nnnnnnnnnnnnnnnnn");
  EXPECT_EQ(tokenize("\"" + std::string(80, 's') + "\"\n").substr(0, 6), "s:ssss");
  const std::string e = tokenize("\n\"" + std::string(81, 's') + "\"\n");
  EXPECT_EQ(e.substr(0, 24), "ZR Error: Unrecognized \"");
  EXPECT_EQ(e.substr(e.size() - 7), " line 2");  // the detail is cut, the line kept
}

}  // namespace
}  // namespace script
