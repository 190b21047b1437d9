// The real display as the host terminal sees it: code page 437 arrives as UTF-8 and never as
// raw C1 or control bytes, attributes as colours, the cursor's shapes differ, a terminal too
// small gets a message and a full redraw once it grows, and bells are throttled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/posix/display.h"
#include "tests/posix/pty_child.h"

using posix_test::PtyChild;
using posix_test::PtyOptions;

namespace {

constexpr char kEndMark[] = "ENDMARK";

// Every byte value once, runs of the same high bytes (where a terminal's repeat capability
// could be tempted to send them raw), and a box; the end mark last on the screen.
void draw_code_page(platform::Machine& m) {
  for (int i = 0; i < 256; ++i)
    m.screen().put(1 + i % 64, 1 + i / 64, platform::Cell{uint8_t(i), 0x07});
  for (int col = 1; col <= 80; ++col) {
    m.screen().put(col, 6, platform::Cell{0x82, 0x07});  // é
    m.screen().put(col, 7, platform::Cell{0x9B, 0x1F});  // ¢, a C1 byte in the code page
    m.screen().put(col, 8, platform::Cell{0xCD, 0x1F});  // ═
    m.screen().put(col, 9, platform::Cell{0x07, 0x07});  // •, the bell's code
  }
  posix_test::put_text(m, 10, 11, "\xC9\xCD\xCD\xBB", 0x07);
  posix_test::put_text(m, 10, 12, "\xC8\xCD\xCD\xBC", 0x07);
  posix_test::put_text(m, 73, 25, kEndMark, 0x07);
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class DisplayGlyphs : public ::testing::TestWithParam<const char*> {};

TEST_P(DisplayGlyphs, CodePageArrivesAsUtf8WithoutC1OrControlBytes) {
  PtyChild child({.term = GetParam()}, [] { return posix_test::run_program(draw_code_page); });
  ASSERT_TRUE(child.read_until_contains(kEndMark)) << child.output;
  child.settle();

  std::u32string text;
  ASSERT_TRUE(posix_test::decode_utf8(child.output, text)) << "malformed UTF-8 on the wire";
  for (char32_t c : text) {
    EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 control U+" << std::hex << unsigned(c);
    EXPECT_NE(c, 0x07u) << "a cell's code reached the terminal as BEL";
  }
  const std::string out = child.output;
  // The terminal's answers would arrive as keys: nothing here may ask for one.
  for (const char* query : {"\033[6n", "\033[c", "\033[0c", "\033[>c", "\033[5n"})
    EXPECT_EQ(out.find(query), std::string::npos) << "a terminal query: " << query + 1;
  for (std::u32string_view glyphs : {U"☺☻♥♦♣♠", U"ÇüéâäàåçêëèïîìÄÅ", U"╔══╗", U"╚══╝", U"░▒▓│┤",
                                     U"αßΓπΣσµτ", U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■", U"⌂"})
    EXPECT_NE(out.find(utf8(glyphs)), std::string::npos) << utf8(glyphs);
}

INSTANTIATE_TEST_SUITE_P(Terminals, DisplayGlyphs,
                         ::testing::Values("xterm-256color", "xterm", "screen", "linux", "vt100"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

struct ColourCase {
  const char* name;
  const char* term;
  uint8_t attr;
  std::vector<int> expected;  // SGR parameters that must be set just before the word
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// The SGR parameters in `bytes` ("\033[0;1m\033[33m" gives 0, 1, 33).
std::vector<int> sgr_parameters(const std::string& bytes) {
  std::vector<int> out;
  for (size_t i = bytes.find("\033["); i != std::string::npos; i = bytes.find("\033[", i + 1)) {
    size_t j = i + 2;
    while (j < bytes.size() && (isdigit((unsigned char)bytes[j]) || bytes[j] == ';')) ++j;
    if (j >= bytes.size() || bytes[j] != 'm') continue;
    int value = 0;
    for (size_t k = i + 2; k <= j; ++k) {
      if (bytes[k] == ';' || bytes[k] == 'm') {
        out.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (bytes[k] - '0');
      }
    }
  }
  return out;
}

class DisplayColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(DisplayColours, AttributeBecomesTheTerminalsColours) {
  const ColourCase& c = GetParam();
  const uint8_t attr = c.attr;
  PtyChild child({.term = c.term}, [attr] {
    return posix_test::run_program([attr](platform::Machine& m) {
      posix_test::put_text(m, 30, 12, "WORD", attr);
      posix_test::put_text(m, 73, 25, kEndMark, 0x07);
    });
  });
  ASSERT_TRUE(child.read_until_contains(kEndMark)) << child.output;
  const size_t word = child.output.find("WORD");
  ASSERT_NE(word, std::string::npos);
  const size_t from = word > 40 ? word - 40 : 0;
  const std::string before = child.output.substr(from, word - from);
  const std::vector<int> set = sgr_parameters(before);
  for (int p : c.expected)
    EXPECT_NE(std::find(set.begin(), set.end(), p), set.end())
        << c.name << ": no SGR " << p << " in " << posix_test::strip_escapes(before) << " ("
        << testing::PrintToString(set) << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, DisplayColours,
    ::testing::Values(
        // Sixteen colours: bright yellow on blue directly.
        ColourCase{"Sixteen", "xterm-256color", 0x1E, {93, 44}},
        ColourCase{"SixteenDark", "xterm-256color", 0x47, {37, 41}},
        // Eight colours: the bright half by bold.
        ColourCase{"EightBright", "xterm", 0x1E, {1, 33, 44}},
        ColourCase{"Blink", "xterm-256color", 0x87, {5}},
        // No colours at all: a light background shows reversed.
        ColourCase{"Mono", "vt100", 0x70, {7}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CursorCase {
  const char* term;
  std::string insert, overwrite, hide;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.term; }

class DisplayCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(DisplayCursor, InsertAndOverwriteLookDifferent) {
  const CursorCase& c = GetParam();
  PtyChild child({.term = c.term}, [] {
    return posix_test::run_program([](platform::Machine& m) {
      posix_test::put_text(m, 73, 25, kEndMark, 0x07);
      m.console().bios_set_cursor_shape(0, 7);  // insert first
    });
  });
  ASSERT_TRUE(child.read_until_contains(kEndMark));
  EXPECT_TRUE(child.read_until_contains(c.insert)) << "insert shape";
  child.type("o");
  EXPECT_TRUE(child.read_until_contains(c.overwrite)) << "overwrite shape";
  child.type("h");
  EXPECT_TRUE(child.read_until_contains(c.hide)) << "hidden";
  child.type("q");
  ASSERT_TRUE(child.wait_exit());
  if (std::string(c.term) == "xterm-256color") {
    // The shape goes back to the terminal's default on the way out.
    EXPECT_NE(child.output.rfind("\033[0 q"), std::string::npos);
  } else {
    EXPECT_EQ(child.output.find(" q"), std::string::npos) << "DECSCUSR sent to " << c.term;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, DisplayCursor,
                         ::testing::Values(
                             // DECSCUSR: steady block and steady underline.
                             CursorCase{"xterm-256color", "\033[2 q", "\033[4 q", "\033[?25l"},
                             // No DECSCUSR: very visible against normal.
                             CursorCase{"linux", "\033[?8c", "\033[?0c", "\033[?1c"}),
                         [](const auto& info) {
                           std::string name = info.param.term;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(DisplaySize, SmallTerminalShowsMessageAndRedrawsOnceLargeEnough) {
  PtyChild child({.columns = 60, .rows = 20}, [] {
    return posix_test::run_program(
        [](platform::Machine& m) { posix_test::put_text(m, 73, 24, kEndMark, 0x07); });
  });
  constexpr char kMessage[] =
      "varnoket needs a terminal of at least 80 x 24; this one is 60 x 20. Please enlarge it.";
  ASSERT_TRUE(child.read_until(
      [&](const std::string& s) { return posix_test::words_in_order(posix_test::strip_escapes(s), kMessage); }))
      << posix_test::strip_escapes(child.output);
  child.settle();
  EXPECT_EQ(child.output.find(kEndMark), std::string::npos) << "screen drawn into a small terminal";

  child.output.clear();
  child.resize(100, 30);
  EXPECT_TRUE(child.read_until_contains(kEndMark)) << "no redraw once large enough";

  child.settle();
  child.output.clear();
  child.resize(79, 24);
  EXPECT_TRUE(child.read_until([](const std::string& s) {
    return posix_test::words_in_order(posix_test::strip_escapes(s), "this one is 79 x 24.");
  })) << posix_test::strip_escapes(child.output);

  child.output.clear();
  child.resize(80, 24);
  EXPECT_TRUE(child.read_until_contains(kEndMark)) << "no redraw at exactly 80 x 24";
}

TEST(DisplaySize, MessageWrapsToWidthAndKeepsEveryWord) {
  const auto lines = platform::posix::Display::too_small_message("keld", 20, 10);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 20u) << line;
    joined += line + " ";
  }
  EXPECT_TRUE(posix_test::words_in_order(
      joined, "keld needs a terminal of at least 80 x 24; this one is 20 x 10. Please enlarge it."))
      << joined;
  // Narrower than a word: the word is cut, nothing is lost.
  for (const std::string& line : platform::posix::Display::too_small_message("varnoket", 3, 2))
    EXPECT_LE(line.size(), 3u);
}

TEST(DisplayBell, FloodRingsOnceThenAgainLater) {
  PtyChild child({}, [] {
    return posix_test::run_program(
        [](platform::Machine& m) { posix_test::put_text(m, 73, 25, kEndMark, 0x07); });
  });
  ASSERT_TRUE(child.read_until_contains(kEndMark));
  child.settle();
  child.output.clear();
  child.type("b");  // twenty bells at once
  child.settle(150);
  EXPECT_EQ(std::count(child.output.begin(), child.output.end(), '\a'), 1);
  usleep(300'000);
  child.type("b");
  child.settle(150);
  EXPECT_EQ(std::count(child.output.begin(), child.output.end(), '\a'), 2);
}

}  // namespace
