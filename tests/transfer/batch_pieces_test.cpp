// What the batch protocols stand on besides their engines: the upload field's patterns and
// names, the sender-named file target (kept aside when broken, resumed, never over a file that
// is there), and the terminal's watch for a ZMODEM start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/terminal/fixture.h"
#include "tests/transfer/xmodem_fixture.h"
#include "transfer/autostart.h"
#include "transfer/file_target.h"
#include "transfer/protocols.h"
#include "transfer/upload_names.h"

namespace transfer::testing {
namespace {

namespace fs = std::filesystem;

struct PatternCase {
  const char* label;
  const char* pattern;
  const char* name;
  bool matches;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.name; }
class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, MatchAsAShellDoes) {
  EXPECT_EQ(pattern_matches(GetParam().pattern, GetParam().name), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, Patterns,
    ::testing::Values(PatternCase{"StarSuffix", "*.txt", "a.txt", true},
                      PatternCase{"StarNotPastTheEnd", "*.txt", "a.txt.gz", false},
                      PatternCase{"StarNotADot", "*.txt", ".hidden.txt", false},
                      PatternCase{"DotStar", ".*", ".hidden", true},
                      PatternCase{"StarEmpty", "*", "", true},
                      PatternCase{"Question", "a?c", "abc", true},
                      PatternCase{"QuestionNeedsOne", "a?c", "ac", false},
                      PatternCase{"Range", "[a-c]x", "bx", true},
                      PatternCase{"NotRange", "[!a-c]x", "bx", false},
                      PatternCase{"NotRangeOther", "[!a-c]x", "dx", true},
                      PatternCase{"BracketFirst", "[]]x", "]x", true},
                      PatternCase{"UnclosedBracket", "a[", "a[", true},
                      PatternCase{"TwoStars", "**a", "xa", true},
                      PatternCase{"StarsBacktrack", "a*b*c", "aXbYc", true},
                      PatternCase{"StarsNoEnd", "a*b*c", "aXbY", false},
                      PatternCase{"StarRetries", "f*1", "f1011", true}),
    [](const auto& info) { return std::string(info.param.label); });

class UploadNames : public terminal::testing::TerminalTest {};

TEST_F(UploadNames, PatternsExpandInOrderAndNamesStayAsGiven) {
  for (const char* n : {"b2", "b1", "a.txt", ".b3"}) write_file(n, "x");
  fs::create_directory("sub");
  write_file("sub/b9", "x");
  std::vector<std::string> paths;
  std::string why;
  ASSERT_TRUE(expand_upload_names("  b*  a.txt sub/b? missing ", paths, why)) << why;
  // A name that is no pattern is left for the engine to open (and say it cannot).
  EXPECT_EQ(paths, (std::vector<std::string>{"b1", "b2", "a.txt", "sub/b9", "missing"}));
  EXPECT_FALSE(expand_upload_names("a.txt z*", paths, why));
  EXPECT_EQ(why, "No file matches z*");
  EXPECT_FALSE(expand_upload_names("   ", paths, why));
  EXPECT_EQ(why, "No file named");
}

// --- A file target for a sender's name ------------------------------------------------------

class NumberedTarget : public terminal::testing::TerminalTest {
 protected:
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(NumberedTarget, BrokenOffStaysAsideAndResumes) {
  FileTarget t;
  ASSERT_TRUE(t.open("f.bin", FileTarget::Existing::kNumber));
  EXPECT_EQ(files(), std::vector<std::string>{".f.bin.part"});  // nothing under the name yet
  std::fputs("first half ", t.file());
  t.abandon();
  EXPECT_EQ(t.outcome(), FileTarget::Outcome::kKept);
  EXPECT_EQ(t.kept().filename(), ".f.bin.part");
  EXPECT_EQ(files(), std::vector<std::string>{".f.bin.part"});
  FileTarget again;
  int64_t offset = -1;
  ASSERT_TRUE(again.resume("f.bin", offset));
  EXPECT_EQ(offset, 11);
  std::fputs("second half", again.file());
  EXPECT_TRUE(again.complete());
  EXPECT_EQ(read_file("f.bin"), "first half second half");
  EXPECT_EQ(files(), std::vector<std::string>{"f.bin"});
  FileTarget none;
  EXPECT_FALSE(none.resume("g.bin", offset));
}

TEST_F(NumberedTarget, AFileMadeMeanwhileIsNotReplacedAndAnEmptyOneIsAFile) {
  FileTarget t;
  ASSERT_TRUE(t.open("f.bin", FileTarget::Existing::kNumber));
  write_file("f.bin", "appeared");  // another program, while the transfer ran
  std::fputs("arrived", t.file());
  ASSERT_TRUE(t.complete());
  EXPECT_EQ(t.path().filename(), "f.bin.1");
  EXPECT_EQ(read_file("f.bin"), "appeared");
  EXPECT_EQ(read_file("f.bin.1"), "arrived");
  FileTarget empty;
  ASSERT_TRUE(empty.open("e.bin", FileTarget::Existing::kNumber));
  ASSERT_TRUE(empty.complete());
  EXPECT_TRUE(fs::is_regular_file("e.bin"));
  // Broken off before anything came: nothing stays.
  FileTarget nothing;
  ASSERT_TRUE(nothing.open("n.bin", FileTarget::Existing::kNumber));
  nothing.abandon();
  EXPECT_EQ(files(), (std::vector<std::string>{"e.bin", "f.bin", "f.bin.1"}));
}

TEST_F(NumberedTarget, TheProgramsOwnFilesAndLinksAreNeverTheName) {
  reserved_files = {"phone.dir"};  // not made yet
  fs::create_symlink("elsewhere", "l.bin");  // dangling: a plain write would make "elsewhere"
  for (const char* name : {"phone.dir", "l.bin"}) {
    FileTarget t;
    ASSERT_TRUE(t.open(name, FileTarget::Existing::kNumber));
    std::fputs("x", t.file());
    ASSERT_TRUE(t.complete());
    EXPECT_EQ(t.path().filename(), std::string(name) + ".1");
  }
  reserved_files.clear();
  EXPECT_EQ(files(), (std::vector<std::string>{"l.bin", "l.bin.1", "phone.dir.1"}));
}

TEST_F(NumberedTarget, WhatAnotherDownloadWritesIsNeitherResumedNorShared) {
  FileTarget first;
  ASSERT_TRUE(first.open("f.bin", FileTarget::Existing::kNumber));
  std::fputs("one", first.file());
  // A second download of the same name while the first runs: not refused, a scratch file
  // of its own, and no resume of the one being written.
  FileTarget second;
  int64_t offset = -1;
  EXPECT_FALSE(second.resume("f.bin", offset));
  EXPECT_EQ(second.why(), kFileInUse);
  ASSERT_TRUE(second.open("f.bin", FileTarget::Existing::kNumber));
  std::fputs("two", second.file());
  ASSERT_TRUE(second.complete());
  ASSERT_TRUE(first.complete());
  EXPECT_EQ(read_file("f.bin"), "two");
  EXPECT_EQ(read_file("f.bin.1"), "one");
}

// --- The terminal's watch for a ZMODEM start ------------------------------------------------

// Where the terminal loop's run of text must end for the watch: at a start, or at a beginning
// of one that ends the bytes; a '*' among text stays in the run.
TEST(TextBeforeStart, EndsWhereAStartMayBegin) {
  const struct {
    std::string bytes;
    size_t text;
  } cases[] = {
      {"plain text", 10},
      {"a*b**c", 6},
      {"a line of ******** stars\r\n", 26},
      {"hi **\x18" "B00000000000000\r", 3},
      {"**\x18" "B00", 0},
      {"ends in *", 8},
      {"ends in **\x18", 8},
      {"***", 1},  // the last two may begin one
      {"**\x18" "Bx", 5},
      {"", 0},
  };
  for (const auto& c : cases) {
    const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(text_before_start(b, c.bytes.size()), c.text) << c.bytes;
  }
}

class StartWatchTest : public testing::EngineTest {
 protected:
  StartWatchTest() {
    terminal::comm_state.connected = 1;
    terminal::comm_state.direct = 1;
  }
  void receive(const std::string& bytes) {
    for (unsigned char c : bytes) terminal_received(c);
  }
  std::string first_row() { return row(3, 2, 30); }
};

TEST_F(StartWatchTest, StarsThatStartNothingAreShownInOrder) {
  receive("a*b**c***");
  EXPECT_EQ(first_row(), "a*b**c*                      ");  // two may yet begin a start
  // The quiet line shows them.
  pc.host.advance(200'000);
  watch_start_idle();
  EXPECT_EQ(first_row(), "a*b**c***                    ");
  receive("**\x18" "Bx");
  EXPECT_EQ(first_row(), "a*b**c*****.Bx               ");  // ZDLE drawn as "."

}

TEST_F(StartWatchTest, AStartBeginsADownloadAndIsNotShown) {
  // Nobody answers the download, which gives up after its waits (virtual time).
  receive("rz\r**\x18" "B00");
  EXPECT_EQ(first_row().substr(0, 3), "rz ");
  EXPECT_NE(line().sent_text().find("**\x18" "B0100000023be50"), std::string::npos);  // ZRINIT
  EXPECT_EQ(row(3, 2, 30).find('*'), std::string::npos);
}

TEST_F(StartWatchTest, OffTheStartIsText) {
  transfer_options.autostart = false;
  receive("**\x18" "B00");
  EXPECT_EQ(first_row().substr(0, 6), "**.B00");
  EXPECT_EQ(line().sent_text(), "");
}

}  // namespace
}  // namespace transfer::testing
