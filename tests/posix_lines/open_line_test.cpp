/*
 * Checks open_line from both sides: a usable setting yields a line that keeps its name, an
 * unusable one yields none and fills the error text.
 */
#include <gtest/gtest.h>

#include "platform/posix/posix_line.h"
#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

using platform::posix::open_line;

// Each setting reaches its backend: the line's name is the setting as the user wrote it.
TEST(OpenLine, SettingPicksTheBackend) {
  TempDir dir;
  // The test itself starts no listener on port 9, so the tcp open has to succeed without one.
  const std::string settings[] = {"pty:" + (dir / "com1"), "tcp:127.0.0.1:9"};
  for (const std::string& setting : settings) {
    std::string error;
    auto line = open_line(setting, error);
    ASSERT_TRUE(line) << setting << ": " << error;
    EXPECT_EQ(line->name(), setting);
  }
}

TEST(OpenLine, UnusableSettingsSayWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "no line given"},
      {"pty:", "pty: no path given (pty:PATH)"},
      {"tcp:nowhere", "tcp:nowhere: expected tcp:HOST:PORT"},
      {"/dev/no-such-tty", "cannot open /dev/no-such-tty: No such file or directory"},
  };
  for (const auto& [setting, message] : cases) {
    // Fresh for each case, so a message left by the previous one cannot satisfy the exact
    // comparison.
    std::string error;
    EXPECT_FALSE(open_line(setting, error)) << setting;
    EXPECT_EQ(error, message);
  }
}

}  // namespace
}  // namespace posix_lines_test
