/*
 * Checks how the text of an alias file becomes a table of numbers and targets, and how a dialled
 * string becomes a host and port. The string is looked up in that table or read as an address
 * itself. The parsing tests look at the table alone; the dialling test parses the same sample file
 * first and resolves each string against the result.
 */
#include "platform/modem/dial_target.h"

#include <gtest/gtest.h>

namespace platform::modem {
namespace {

// Four lines give entries: 555-1234, 5550000, HOME and work. The tests below rely on that count
// and order, and the dialling cases on the targets, so a line added here can change both.
const char kAliasFile[] =
    "# numbers from the telephone directory\n"
    "555-1234 = bbs.example.org:2323\n"
    "  5550000=127.0.0.1:6400  \r\n"
    "\n"
    "HOME=[::1]:2323\n"
    "555-1234=second.example:1\n"        // the first line for a number counts
    "123456789012345678901=x.example\n"  // longer than a phone number can be
    "no equals sign here\n"
    "=nonumber.example\n"
    "empty=\n"
    "work = host.example";  // no line end at the end

TEST(DialAliases, ParseNumberEqualsTarget) {
  const AliasTable table = parse_aliases(kAliasFile);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].number, "555-1234");
  EXPECT_EQ(table[0].target, "bbs.example.org:2323");
  EXPECT_EQ(table[1].number, "5550000");
  EXPECT_EQ(table[1].target, "127.0.0.1:6400");
  EXPECT_EQ(table[2].number, "HOME");
  // The value is whole although the text stops without a line end.
  EXPECT_EQ(table[3].target, "host.example");
}

// Each line alone: what a user writes in the file by hand.
TEST(DialAliases, CommentsAndBlanksAroundTheValue) {
  struct Case {
    const char* line;
    const char* number;  // null: no alias
    const char* target;
  };
  const Case cases[] = {
      {"555-1234=bbs.example:2323 # the club's board", "555-1234", "bbs.example:2323"},
      {"555-1234=bbs.example:2323#no blank before", "555-1234", "bbs.example:2323"},
      {"\t555-1234\t=\tbbs.example:2323\t", "555-1234", "bbs.example:2323"},
      {"  home  =  [::1]:2323   # loopback  ", "home", "[::1]:2323"},
      {"555-1234 = # nothing but a comment", nullptr, nullptr},
      {"  # 555-1234=bbs.example", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const AliasTable table = parse_aliases(c.line);
    if (!c.number) {
      EXPECT_TRUE(table.empty());
      continue;
    }
    // ASSERT, not EXPECT: table[0] must not be read when the table is empty.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].number, c.number);
    EXPECT_EQ(table[0].target, c.target);
  }
}

struct TargetCase {
  const char* number;
  bool ok;
  DialTarget target;
};

// A target without a port gets 23. An address with several colons and no brackets, such as ::1, is
// all host, so its last part is not taken for a port. 65536 is one more than a 16-bit port can
// hold.
const TargetCase kTargetCases[] = {
    {"bbs.example.org:2323", true, {"bbs.example.org", 2323}},
    {"bbs.example.org", true, {"bbs.example.org", 23}},
    {"localhost:6400", true, {"localhost", 6400}},
    {"127.0.0.1:1", true, {"127.0.0.1", 1}},
    {"10.0.0.1", true, {"10.0.0.1", 23}},
    {"[::1]:2323", true, {"::1", 2323}},
    {"[fe80::1%eth0]", true, {"fe80::1%eth0", 23}},
    {"::1", true, {"::1", 23}},
    // Aliases: blanks and case do not matter.
    {"555-1234", true, {"bbs.example.org", 2323}},
    {"555 - 1234", true, {"bbs.example.org", 2323}},
    {"home", true, {"::1", 2323}},
    {"5550000", true, {"127.0.0.1", 6400}},
    // Not callable.
    {"5551111", false, {}},  // a telephone number without an alias
    {"555-1111", false, {}},
    {"host:0", false, {}},
    {"host:65536", false, {}},
    {"host:", false, {}},
    {"host:23x", false, {}},
    {":23", false, {}},
    {"bad/host", false, {}},
    {"[::1", false, {}},
    {"[::1]x", false, {}},
    {"", false, {}},
};

TEST(DialTargets, ComeFromAliasOrAddress) {
  const AliasTable aliases = parse_aliases(kAliasFile);
  for (const TargetCase& c : kTargetCases) {
    SCOPED_TRACE(c.number);
    DialTarget t;
    std::string error;
    // A wrong verdict ends the whole test here, so the cases after it do not run.
    ASSERT_EQ(dial_target(c.number, aliases, t, error), c.ok) << error;
    if (c.ok)
      EXPECT_EQ(t, c.target);
    else
      EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace platform::modem
