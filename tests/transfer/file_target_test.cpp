// Where a download is written: only a scratch file, which takes the name on a complete
// transfer and is kept under its own name otherwise; the named file never touched before
// then; links followed to where they lead; the names no download may have refused.
#include "transfer/file_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/terminal/fixture.h"

namespace transfer::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = FileTarget::Outcome;

// Each test works with relative names in its own directory. files() sorts what it finds because a
// directory is listed in no particular order, and the tests compare whole listings to catch stray
// scratch files.
class FileTargetTest : public terminal::testing::TerminalTest {
 protected:
  // The list is global, so it is emptied here and not at the end of a test: a failed ASSERT
  // returns early, and the names would then be refused in later tests too.
  ~FileTargetTest() override { reserved_files.clear(); }
  std::vector<std::string> files(const fs::path& in = ".") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(in)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The text goes into the stream without a flush, so complete() and abandon() also have to deal
  // with bytes that are still buffered.
  void put(FileTarget& d, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), d.file());
  }
};

// How a transfer ends, with an old file "f.txt" holding "old" or none.
struct EndCase {
  const char* name;
  bool old_file;
  std::string arrived;
  bool complete;
  // afterwards
  std::string named;  // what f.txt holds; "-" for no such file
  // The whole directory afterwards, in sorted order, so a scratch file left behind by mistake
  // fails the case.
  std::vector<std::string> files;
  Outcome outcome;
  std::string note;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FileTargetEnds : public FileTargetTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FileTargetEnds, LeaveTheFilesSo) {
  const EndCase& c = GetParam();
  if (c.old_file) write_file("f.txt", "old");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, c.arrived);
  // A missing file also reads as an empty string here, so the next line checks for its existence
  // separately.
  EXPECT_EQ(read_file("f.txt"), c.old_file ? "old" : "");  // nothing before the end
  EXPECT_EQ(fs::exists("f.txt"), c.old_file);
  if (c.complete)
    EXPECT_EQ(d.complete(), true);
  else
    d.abandon();
  EXPECT_EQ(d.outcome(), c.outcome);
  EXPECT_EQ(fs::exists("f.txt") ? read_file("f.txt") : "-", c.named);
  EXPECT_EQ(files(), c.files);
  EXPECT_EQ(d.note(), c.note);
  if (c.outcome == Outcome::kKept) {
    EXPECT_EQ(read_file(".f.txt.part"), c.arrived);
  }
}

// Two things decide the result: whether the transfer was complete and whether any bytes came. A
// complete but empty transfer does not wipe out an old file, and makes an empty one only where
// there was none. A broken-off transfer keeps its scratch file only if something is in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTargetEnds,
    ::testing::Values(
        EndCase{"CompleteReplaces", true, "new", true, "new", {"f.txt"}, Outcome::kDone, ""},
        EndCase{"CompleteMakes", false, "new", true, "new", {"f.txt"}, Outcome::kDone, ""},
        EndCase{"CompleteEmptyKeepsTheOld", true, "", true, "old", {"f.txt"}, Outcome::kEmpty,
                "Nothing sent: file kept"},
        EndCase{"CompleteEmptyMakesOne", false, "", true, "", {"f.txt"}, Outcome::kEmpty,
                "Nothing sent: empty file"},
        EndCase{"AbortedKeepsWhatArrivedAside", true, "partial", false, "old",
                {".f.txt.part", "f.txt"}, Outcome::kKept, "Kept in .f.txt.part"},
        EndCase{"AbortedWithoutAnOldFile", false, "partial", false, "-", {".f.txt.part"},
                Outcome::kKept, "Kept in .f.txt.part"},
        EndCase{"AbortedWithNothing", true, "", false, "old", {"f.txt"}, Outcome::kNothing, ""},
        EndCase{"AbortedWithNothingMakesNothing", false, "", false, "-", {}, Outcome::kNothing,
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTargetTest, AReplacedFileKeepsItsPermissions) {
  write_file("f.txt", "old");
  // Mode 0604 is unusual enough that a newly made file would hardly get it by default. The scratch
  // file is a new file that replaces the old one, so the old permissions have to be carried over
  // to it.
  fs::permissions("f.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new data");
  EXPECT_TRUE(d.complete());
  EXPECT_EQ(fs::status("f.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// The link has to be resolved before the scratch file is placed and renamed. A rename onto the
// link's own name would replace the link with a plain file and leave the file it leads to
// unchanged.
TEST_F(FileTargetTest, LinksAreFollowedAndKept) {
  fs::create_directory("real");
  write_file("real/f.txt", "old");
  fs::create_symlink("real/f.txt", "link");
  fs::create_symlink("real/new.txt", "dangling");
  fs::create_symlink("link", "link-to-link");
  // The order matters for the contents checked below: "link" and "link-to-link" both end at
  // real/f.txt, so the last one written is what remains there.
  for (const char* name : {"link", "dangling", "link-to-link"}) {
    FileTarget d;
    ASSERT_TRUE(d.open(name)) << name;
    put(d, std::string("via ") + name);
    EXPECT_TRUE(d.complete()) << name;
  }
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_TRUE(fs::is_symlink("dangling"));
  EXPECT_EQ(read_file("real/f.txt"), "via link-to-link");
  EXPECT_EQ(read_file("real/new.txt"), "via dangling");
  // The listing also proves that no scratch file stays behind in the directory the links lead to.
  EXPECT_EQ(files("real"), (std::vector<std::string>{"f.txt", "new.txt"}));
  // A link into a directory that is not there leads nowhere a file can be made.
  fs::create_symlink("nodir/x.txt", "nowhere");
  FileTarget d;
  EXPECT_FALSE(d.open("nowhere"));
  EXPECT_FALSE(fs::exists("nodir"));
}

TEST_F(FileTargetTest, AFileThatCannotTakeTheNameStaysAside) {
  write_file("f.txt", "old");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new");
  // Meanwhile the name has become a directory with something in it: the rename must fail.
  fs::remove("f.txt");
  // A plain file cannot be renamed over a directory, so complete() fails at its very last step,
  // after all the data has been written.
  fs::create_directory("f.txt");
  write_file("f.txt/inside", "x");
  EXPECT_FALSE(d.complete());
  // This outcome is apart from kKept: the transfer itself was whole and only the name could not be
  // taken. The note's wording differs accordingly.
  EXPECT_EQ(d.outcome(), Outcome::kLeftAside);
  EXPECT_EQ(d.kept().filename(), ".f.txt.part");
  EXPECT_EQ(read_file(".f.txt.part"), "new");
  EXPECT_EQ(d.note(), "Not renamed; in .f.txt.part");
}

TEST_F(FileTargetTest, AFailedWriteIsNeverCompleteAndKeepsWhatWasWritten) {
  write_file("f.txt", "old");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "part of it");
  // A read of the write-only stream fails and sets its error flag, as a failed write does.
  std::fgetc(d.file());
  // Makes sure the error flag is really set; without it, complete() would be tried on a healthy
  // stream and the test would prove nothing.
  ASSERT_TRUE(std::ferror(d.file()));
  // The flag alone must make complete() fail, even though the caller believes everything arrived.
  // Renaming now could put a damaged file in place of the old one.
  EXPECT_FALSE(d.complete());
  EXPECT_EQ(d.outcome(), Outcome::kKept);
  EXPECT_EQ(read_file("f.txt"), "old");
}

TEST_F(FileTargetTest, NamesThatAreRefusedLeaveEverythingAsItWas) {
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for writing would wait for a reader
  write_file("readonly.txt", "mine");
  fs::permissions("readonly.txt", fs::perms::owner_read);
  write_file("phone.dir", "entries");
  // A second name for the same file, with nothing in its path to give that away. Comparing names
  // is not enough to refuse it; the files themselves have to be compared.
  fs::create_hard_link("phone.dir", "also-phone.dir");
  reserved_files = {"phone.dir", "varnoket.cfg"};
  // Opening for append creates session.log. It is not in reserved_files, so the refusal has to
  // come from the open log stream, also when reached through the link made next.
  ASSERT_TRUE(terminal::comm_state.log_file = std::fopen("session.log", "ab"));
  fs::create_symlink("session.log", "log-link");
  // Taken after everything is set up, so any difference at the end comes from the refused opens: a
  // scratch file left over, or a reserved name created.
  const auto before = files();
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"adir", "not a regular file"},
      {"", "no name"},
      {"missing/f.txt", "no scratch file can be made beside it"},
      {"fifo", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"readonly.txt", "may not be written"},
      {"phone.dir", "the program's own file"},
      {"./phone.dir", "the program's own file"},
      {"also-phone.dir", "the program's own file"},
      {"varnoket.cfg", "the program's own file"},  // reserved though not there yet
      {"session.log", "the program's own file"},
      {"log-link", "the program's own file"},
  };
  for (const Case& c : cases) {
    // Permission bits do not hold root back, so this one case would open without trouble there and
    // is passed over.
    if (c.why == std::string("may not be written") && ::geteuid() == 0) continue;  // root may
    FileTarget d;
    EXPECT_FALSE(d.open(c.name)) << c.name;
    EXPECT_EQ(d.why(), c.why) << c.name;
  }
  std::fclose(terminal::comm_state.log_file);
  // The state is shared with other tests, which must not find a pointer to a closed stream.
  terminal::comm_state.log_file = nullptr;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(read_file("phone.dir"), "entries");
}

// The claim is on the file and not on the name used: the second attempt through the link resolves
// to the same f.txt and is refused as well. It lasts until the first target completes, after which
// the name can be opened again.
TEST_F(FileTargetTest, AFileAnotherDownloadIsWritingIsRefused) {
  write_file("f.txt", "old");
  fs::create_symlink("f.txt", "link");
  FileTarget first;
  ASSERT_TRUE(first.open("f.txt"));
  for (const char* name : {"f.txt", "link"}) {
    FileTarget second;
    EXPECT_FALSE(second.open(name)) << name;
    EXPECT_EQ(second.why(), kFileInUse);
  }
  put(first, "new");
  EXPECT_TRUE(first.complete());
  FileTarget later;  // once it is done, the name is free again
  EXPECT_TRUE(later.open("f.txt"));
}

// The scratch name moves on to the next free number instead of reusing the file found there, since
// that one may hold the kept part of an earlier download. The order is ".part", then ".part1".
TEST_F(FileTargetTest, ALeftoverScratchFileIsLeftAlone) {
  write_file(".f.txt.part", "kept from before");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new");
  d.abandon();
  EXPECT_EQ(d.kept().filename(), ".f.txt.part1");
  EXPECT_EQ(read_file(".f.txt.part"), "kept from before");
  EXPECT_EQ(read_file(".f.txt.part1"), "new");
}

TEST_F(FileTargetTest, ATargetOpenWhenTheProgramEndsKeepsWhatArrivedAndSaysWhere) {
  write_file("f.txt", "old");
  {
    // The inner braces end the target's life without complete() or abandon(), so its destructor
    // has to settle the file: the part is kept and a note is left for later.
    FileTarget d;
    ASSERT_TRUE(d.open("f.txt"));
    put(d, "partial");
  }
  EXPECT_EQ(read_file("f.txt"), "old");
  EXPECT_EQ(read_file(".f.txt.part"), "partial");
  // Taking the notes also empties the list, so each is told once; the second call finds nothing.
  EXPECT_EQ(take_end_notes(), std::vector<std::string>{"f.txt: what arrived is in .f.txt.part"});
  EXPECT_TRUE(take_end_notes().empty());
}

}  // namespace
}  // namespace transfer::testing
