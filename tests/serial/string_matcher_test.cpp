// The matcher fed a whole stream: every place where a watched string ends, and which string
// it names there. The waits in modem_test.cpp stop at the first of these.
#include "serial/string_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using serial::StringMatcher;

namespace {

struct MatchCase {
  const char* name;
  std::vector<const char*> strings;
  std::string input;
  std::vector<std::pair<size_t, int>> matches;  // (offset of the last byte, index)
};

// One matcher takes the whole input, so state left by one match carries into the next and
// overlapping matches are found. Each byte yields at most one index; 0 is a valid one, hence the
// test for r >= 0.
std::vector<std::pair<size_t, int>> all_matches(StringMatcher& m, const std::string& input) {
  std::vector<std::pair<size_t, int>> found;
  for (size_t i = 0; i < input.size(); ++i)
    if (const int r = m.feed(uint8_t(input[i])); r >= 0) found.emplace_back(i, r);
  return found;
}

// When several strings end on one byte, the lowest index is expected: in "ushers" both "he" (0)
// and "she" (1) end at offset 3, and only 0 is listed.
TEST(StringMatcher, FindsEveryOccurrence) {
  const MatchCase cases[] = {
      {"overlapping repeats", {"aa"}, "aaaa", {{1, 0}, {2, 0}, {3, 0}}},
      {"a false start that is itself a prefix", {"aab"}, "aaab", {{3, 0}}},
      {"the classic four", {"he", "she", "his", "hers"}, "ushers", {{3, 0}, {5, 3}}},
      {"a suffix reached through the fail links", {"abcd", "c"}, "abcd", {{2, 1}, {3, 0}}},
      {"the same string twice names the first", {"ok", "ok"}, "okok", {{1, 0}, {3, 0}}},
      {"CR LF shared by two result lines", {"\r\nOK\r\n", "\r\n\r\n"}, "\r\nOK\r\n\r\n",
       {{5, 0}, {7, 1}}},
      {"a string cut at the list's empty entry", {"x", "", "y"}, "xy", {{0, 0}}},
      {"no strings", {}, "abc", {}},
  };
  for (const MatchCase& c : cases) {
    // The cases are const, so a copy takes the null pointer that ends the list.
    std::vector<const char*> list = c.strings;
    list.push_back(nullptr);
    StringMatcher m(list.data(), 15);
    EXPECT_EQ(all_matches(m, c.input), c.matches) << c.name;
  }
}

TEST(StringMatcher, WatchesNoMoreThanItIsGiven) {
  const char* list[] = {"a", "b", "c", nullptr};
  // The limit of 2 leaves "c" unwatched, so offset 0 of "cab" matches nothing.
  StringMatcher m(list, 2);
  EXPECT_EQ(m.count(), 2);
  EXPECT_EQ(all_matches(m, "cab"), (std::vector<std::pair<size_t, int>>{{1, 0}, {2, 1}}));
}

TEST(StringMatcher, ResetForgetsWhatWasFed) {
  const char* list[] = {"abc", nullptr};
  StringMatcher m(list, 15);
  m.feed('a');
  m.feed('b');
  // Without the reset, 'c' would complete "abc" and return 0.
  m.reset();
  EXPECT_EQ(m.feed('c'), -1);
}

}  // namespace
