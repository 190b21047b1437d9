// Files opened by name: what is not a regular file is refused at once, without blocking and
// without being created or emptied; regular files open as fopen opens them.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct FilesTest : ::testing::Test {
  FilesTest() {
    dir = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~FilesTest() override { fs::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(FilesTest, NotRegularFilesAreRefusedInEveryMode) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  for (const char* name : {"fifo", "/dev/null", "/dev/tty"}) {
    const std::string p = name[0] == '/' ? name : path(name);
    for (const char* mode : {"r", "rb", "w", "wb", "ab", "r+b"}) {
      int err = 0;
      std::FILE* f = platform::open_regular_file(p.c_str(), mode, err);
      EXPECT_EQ(f, nullptr) << p << " " << mode;
      if (f) std::fclose(f);
      // /dev/tty without a controlling terminal fails to open at all; either way, refused.
      if (std::string(name) != "/dev/tty") {
        EXPECT_EQ(err, platform::kNotRegularFile) << p;
      }
    }
  }
  int err = 0;
  EXPECT_EQ(platform::open_regular_file(dir.c_str(), "ab", err), nullptr);
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(platform::file_error_text(platform::kNotRegularFile), "not a regular file");
}

TEST_F(FilesTest, RegularFilesOpenAsFopenWould) {
  const std::string p = path("plain");
  int err = 0;
  EXPECT_EQ(platform::open_regular_file(p.c_str(), "rb", err), nullptr);
  EXPECT_EQ(err, ENOENT);
  std::FILE* f = platform::open_regular_file(p.c_str(), "ab", err);
  ASSERT_NE(f, nullptr) << "a mode that creates takes a new name";
  std::fputs("one", f);
  std::fclose(f);
  f = platform::open_regular_file(p.c_str(), "ab", err);
  std::fputs("two", f);
  std::fclose(f);
  f = platform::open_regular_file(p.c_str(), "r", err);
  char buf[16] = {};
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 6u);
  std::fclose(f);
  EXPECT_STREQ(buf, "onetwo");
  f = platform::open_regular_file(p.c_str(), "wb", err);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(p), 0u) << "w empties a regular file";
}

}  // namespace
