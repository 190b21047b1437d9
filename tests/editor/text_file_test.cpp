// Text files: what a file's bytes become in the grid (line ends, tabs, Ctrl-Z, NULs, long
// and surplus lines, damaged files), what the grid becomes on disk, and how a file is
// replaced (permissions, links) or refused.
#include "editor/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

using editor::read_text_file;

// The defaults describe a file that is read whole with no line continued, so a case names only the
// fields in which it differs. A field left out is still checked, against its default.
struct ReadCase {
  const char* name = "";
  std::string bytes = "";
  std::vector<std::string> expect = {};  // grid lines from 1; the rest must be blank
  bool whole = true;
  // Counts the file's lines from 1, and 0 means nothing was left over. A line that fits only in
  // part counts as unread: the 10000-character line gives 1 although its start fills the grid.
  int first_unread = 0;
  // Not a count of grid lines: the 10000-character line runs over all 21 of them and this is still
  // 1.
  int continued = 0;
};

class ReadTextFileTest : public EditorTest, public ::testing::WithParamInterface<ReadCase> {};

// Each case loads into a fresh grid of 21 lines of 78 columns. The lines after the expected ones
// are compared too, so text that spills too far down fails even when the expected lines are right.
TEST_P(ReadTextFileTest, FileLinesBecomeGridLines) {
  const ReadCase& c = GetParam();
  open(21);
  write_file("in.txt", c.bytes);
  const editor::ReadResult r = read_text_file("in.txt", 0, false, false);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(lines(1, int(c.expect.size())), c.expect);
  for (int n = int(c.expect.size()) + 1; n <= 21; ++n) EXPECT_EQ(line(n), "") << "line " << n;
  EXPECT_EQ(r.whole, c.whole);
  EXPECT_EQ(r.first_unread, c.first_unread);
  EXPECT_EQ(r.continued, c.continued);
  // ASSERT stops at the first NUL; EXPECT could report up to 1638 cells for one bad file.
  for (editor::Char ch : grid) ASSERT_NE(ch, 0) << "no NUL in the grid";
}

// Each line ends in a line feed, and the numbering matches expected_lines, so a file of 25 lines
// can be compared with a grid of 21.
std::string lines_of(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}
std::vector<std::string> expected_lines(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failure would dump the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
// The names become test names, so they must be unique and hold only characters GoogleTest accepts
// there. A carriage return ends a line in the file that has no line feeds, but is dropped in the
// CR LF file. The NUL case passes a length of 4, since a plain literal would end at its first NUL,
// and "a\x1a" is split from "b" because the hex escape would take in the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextFileTest,
    ::testing::Values(
        ReadCase{.name = "ATabFirstPutsTheNextCharacterInColumn5", .bytes = "\tb\na\tb\n",
                 .expect = {"    b", "a   b"}},
        ReadCase{.name = "CrLfLineEnds", .bytes = "one\r\ntwo\r\n", .expect = {"one", "two"}},
        ReadCase{.name = "LfLineEnds", .bytes = "one\ntwo\n", .expect = {"one", "two"}},
        ReadCase{.name = "ALoneCarriageReturnInACrLfFileIsDropped",
                 .bytes = "a\r\nb\rc\r\r\n", .expect = {"a", "bc"}},
        ReadCase{.name = "CrLineEnds", .bytes = "one\rtwo\r\rthree",
                 .expect = {"one", "two", "", "three"}},
        ReadCase{.name = "TheLastLineNeedsNoLineFeed", .bytes = "one\ntwo",
                 .expect = {"one", "two"}},
        ReadCase{.name = "AFinalCtrlZEndsTheText", .bytes = "one\ntwo\x1a\x1a",
                 .expect = {"one", "two"}},
        ReadCase{.name = "ACtrlZWithTextAfterItIsACharacter", .bytes = "a\x1a" "b\n",
                 .expect = {"a\x1a" "b"}},
        ReadCase{.name = "NulsBecomeBlanks", .bytes = std::string("a\0b\0", 4) + "\n",
                 .expect = {"a b"}},
        ReadCase{.name = "ControlCharactersStay", .bytes = "\x01\x07\x1b\x7f\xb3\n",
                 .expect = {"\x01\x07\x1b\x7f\xb3"}},
        ReadCase{.name = "ALongLineIsContinuedOnTheNextLine",
                 .bytes = std::string(100, 'x') + "\nnext\n",
                 .expect = {std::string(78, 'x'), std::string(22, 'x'), "next"},
                 .continued = 1},
        ReadCase{.name = "BlanksPastColumn78AreNoContinuation",
                 .bytes = std::string(78, 'x') + "          \n",
                 .expect = {std::string(78, 'x')}},
        ReadCase{.name = "ExactlyAFullGrid", .bytes = lines_of(21), .expect = expected_lines(21)},
        ReadCase{.name = "LinesPastTheGridAreNotRead", .bytes = lines_of(25),
                 .expect = expected_lines(21), .whole = false, .first_unread = 22},
        ReadCase{.name = "ALineOfTenThousandCharacters",
                 .bytes = std::string(10000, 'y') + "\n",
                 .expect = std::vector<std::string>(21, std::string(78, 'y')), .whole = false,
                 .first_unread = 1, .continued = 1}),
    [](const auto& info) { return std::string(info.param.name); });

class TextFileTest : public EditorTest {};

TEST_F(TextFileTest, BinaryJunkLoadsWithoutNulsAndWithinTheGrid) {
  open(21);
  std::string junk;
  // 7919 is odd, so every 256 steps give each byte value exactly once: NUL, tab, both line ends
  // and Ctrl-Z all turn up, and the junk is the same on every run.
  for (int i = 0; i < 20000; ++i) junk += char((i * 7919) % 256);
  write_file("junk.bin", junk);
  const editor::ReadResult r = read_text_file("junk.bin", 0, false, false);
  EXPECT_TRUE(r.opened);
  EXPECT_GT(r.lines, 0);
  EXPECT_EQ(grid.size(), size_t(21 * 78));
  for (editor::Char ch : grid) ASSERT_NE(ch, 0);
}

// A name counts as missing when nothing can be there, which includes a path that runs through a
// plain file. A directory or a device exists but is refused, so missing stays false.
TEST_F(TextFileTest, NamesThatAreNoReadableFileAreTold) {
  open(21);
  std::filesystem::create_directory("adir");
  write_file("plain", "x");
  struct Case {
    const char* name;
    bool missing;
    const char* reason;
  } cases[] = {{"nothere.txt", true, "No such file or directory"},
               {"plain/sub", true, "Not a directory"},
               {"adir", false, "Is a directory"},
               {"/dev/null", false, "not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const editor::ReadResult r = read_text_file(c.name, 0, false, false);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.reason, c.reason);
  }
  // Root may read a file whatever its mode, so the refusal can only be seen as another user.
  if (::geteuid() != 0) {
    write_file("secret", "x");
    ::chmod("secret", 0);
    const editor::ReadResult r = read_text_file("secret", 0, false, false);
    EXPECT_FALSE(r.opened);
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.reason, "Permission denied");
  }
}

TEST_F(TextFileTest, InsertingStopsWhileTheGridsLastLineHoldsText) {
  std::vector<std::string> text(21, "");
  text[0] = "first";
  text[17] = "keep 18";
  open(21, text);
  write_file("five", lines_of(5));
  const editor::ReadResult r = read_text_file("five", 1, true, false);
  // Three blank lines at the end make room for three of the five.
  EXPECT_EQ(r.lines, 3);
  EXPECT_FALSE(r.whole);
  EXPECT_EQ(r.first_unread, 4);
  EXPECT_EQ(lines(1, 5), (std::vector<std::string>{"first", "line 1", "line 2", "line 3", ""}));
  EXPECT_EQ(line(21), "keep 18");
}

TEST_F(TextFileTest, TheGridIsWrittenUpToItsLastTextWithoutTrailingBlanks) {
  std::vector<std::string> text = {"one   ", "", "  two  "};
  open(80, text);
  // Leading blanks stay, and the empty second line is kept because text follows it; the 77 empty
  // lines after the third give nothing.
  EXPECT_EQ(editor::text_file_bytes(grid.data(), 80, {}), "one\r\n\r\n  two\r\n");
  open(80);
  EXPECT_EQ(editor::text_file_bytes(grid.data(), 80, {}), "");
}

TEST_F(TextFileTest, ReplacingAFileKeepsItsPermissionsAndFollowsALink) {
  write_file("real.txt", "old\n");
  ::chmod("real.txt", 0640);
  std::filesystem::create_symlink("real.txt", "link.txt");
  std::string reason;
  ASSERT_TRUE(platform::replace_file("link.txt", "new\r\n", reason)) << reason;
  // A replacement put at the link's own name would turn the link into a plain file and leave
  // real.txt with its old text.
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(read_file("real.txt"), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat("real.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing is left beside it.
  const auto entries = std::distance(std::filesystem::directory_iterator("."),
                                     std::filesystem::directory_iterator());
  // These are real.txt and link.txt. The whole working directory is counted, so a temporary file
  // left behind would make it 3, as would any file added to this test.
  EXPECT_EQ(entries, 2);
}

TEST_F(TextFileTest, ALinkToAFileNotYetThereMakesThatFile) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("new.txt", "sub/link.txt");
  std::filesystem::create_symlink("sub/link.txt", "outer.txt");  // a chain of two
  std::string reason;
  ASSERT_TRUE(platform::replace_file("outer.txt", "new\r\n", reason)) << reason;
  EXPECT_TRUE(std::filesystem::is_symlink("outer.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink("sub/link.txt"));
  EXPECT_EQ(read_file("sub/new.txt"), "new\r\n");

  // A link to itself never reaches a file, so following it must end in an error and leave the link
  // in place.
  std::filesystem::create_symlink("loop.txt", "loop.txt");
  EXPECT_FALSE(platform::replace_file("loop.txt", "x", reason));
  EXPECT_EQ(reason, std::strerror(ELOOP));
  EXPECT_TRUE(std::filesystem::is_symlink("loop.txt"));
}

TEST_F(TextFileTest, AFileThatCannotBeWrittenIsLeftAsItWas) {
  std::filesystem::create_directory("adir");
  std::string reason;
  EXPECT_FALSE(platform::replace_file("adir", "x", reason));
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_FALSE(platform::replace_file("no/such/dir/file", "x", reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(platform::replace_file("", "x", reason));
  write_file("kept", "kept\n");
  // Unlike replace_file, this call must refuse a name that is already taken.
  EXPECT_FALSE(platform::write_new_file("kept", "x", reason));
  EXPECT_EQ(read_file("kept"), "kept\n");
}

}  // namespace
}  // namespace editor_test
