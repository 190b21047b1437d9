// Where a download is written: the old file replaced only when something arrived, kept when
// nothing did or the file could not be put in place, links followed, only regular files, no
// scratch file left behind.
#include "transfer/file_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/terminal/fixture.h"

namespace transfer::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = FileTarget::Outcome;

class FileTargetTest : public terminal::testing::TerminalTest {
 protected:
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void put(FileTarget& d, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), d.file());
  }
};

TEST_F(FileTargetTest, WhatArrivedReplacesTheOldFileKeepingItsPermissions) {
  write_file("f.txt", "old");
  fs::permissions("f.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new data");
  EXPECT_EQ(read_file("f.txt"), "old");  // until the download is over
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kDone);
  EXPECT_EQ(read_file("f.txt"), "new data");
  EXPECT_EQ(fs::status("f.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(files(), std::vector<std::string>{"f.txt"});
}

TEST_F(FileTargetTest, NothingArrivedLeavesTheOldFileOrCreatesAnEmptyOne) {
  write_file("f.txt", "old");
  {
    FileTarget d;
    ASSERT_TRUE(d.open("f.txt"));
    EXPECT_EQ((d.complete(), d.outcome()), Outcome::kDone);
  }
  EXPECT_EQ(read_file("f.txt"), "old");
  FileTarget d;
  ASSERT_TRUE(d.open("new.txt"));
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kDone);
  EXPECT_TRUE(fs::exists("new.txt"));
  EXPECT_EQ(files(), (std::vector<std::string>{"f.txt", "new.txt"}));
}

TEST_F(FileTargetTest, ALinkIsFollowed) {
  fs::create_directory("real");
  write_file("real/f.txt", "old");
  fs::create_symlink("real/f.txt", "link");
  FileTarget d;
  ASSERT_TRUE(d.open("link"));
  put(d, "new");
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kDone);
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(read_file("real/f.txt"), "new");
}

TEST_F(FileTargetTest, AFileThatCannotBePutInPlaceIsReportedAndWhatArrivedKept) {
  write_file("f.txt", "old");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new");
  // Meanwhile the name has become a directory with something in it: the rename must fail.
  fs::remove("f.txt");
  fs::create_directory("f.txt");
  write_file("f.txt/inside", "x");
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kLeftAside);
  EXPECT_EQ(files(), (std::vector<std::string>{".f.txt.part", "f.txt"}));
  EXPECT_EQ(d.kept().filename(), ".f.txt.part");
  EXPECT_EQ(read_file(".f.txt.part"), "new");
}

TEST_F(FileTargetTest, AFailedWriteLeavesTheOldFileAndNoScratch) {
  write_file("f.txt", "old");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "part of it");
  // A read of the write-only stream fails and sets its error flag, as a failed write does.
  std::fgetc(d.file());
  ASSERT_TRUE(std::ferror(d.file()));
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kWriteFailed);
  EXPECT_EQ(read_file("f.txt"), "old");
  EXPECT_EQ(files(), std::vector<std::string>{"f.txt"});
}

TEST_F(FileTargetTest, NamesThatCannotBeWritten) {
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for writing would wait for a reader
  for (const char* name : {"adir", "", "missing/f.txt", "fifo", "/dev/null"}) {
    FileTarget d;
    EXPECT_FALSE(d.open(name)) << name;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"adir", "fifo"}));
}

TEST_F(FileTargetTest, ALeftoverScratchFileIsLeftAlone) {
  write_file(".f.txt.part", "someone's");
  FileTarget d;
  ASSERT_TRUE(d.open("f.txt"));
  put(d, "new");
  EXPECT_EQ((d.complete(), d.outcome()), Outcome::kDone);
  EXPECT_EQ(read_file("f.txt"), "new");
  EXPECT_EQ(read_file(".f.txt.part"), "someone's");
}

TEST_F(FileTargetTest, ADownloadStillOpenWhenTheProgramEndsKeepsWhatArrived) {
  write_file("f.txt", "old");
  {
    FileTarget d;
    ASSERT_TRUE(d.open("f.txt"));
    put(d, "partial");
  }
  EXPECT_EQ(read_file("f.txt"), "partial");
  EXPECT_EQ(files(), std::vector<std::string>{"f.txt"});
}

}  // namespace
}  // namespace transfer::testing
