// What a dialled number reaches: an alias from the alias file (`number=host:port` lines) or
// the number itself read as HOST:PORT, HOST (the telnet port) or [IPv6]:PORT. Pure text work:
// reading the file and looking the host up belong to the line backend (posix/modem_line.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::modem {

// In the current directory, beside varnoket.cfg and phone.dir.
inline constexpr const char* kAliasFileName = "modem.aliases";
// The program's phone numbers hold at most this many characters.
inline constexpr size_t kMaxNumberLength = 20;
inline constexpr int kTelnetPort = 23;

struct DialTarget {
  std::string host;
  int port = kTelnetPort;
  bool operator==(const DialTarget&) const = default;
};

struct Alias {
  std::string number;  // without blanks
  std::string target;  // "host:port" as written
};
using AliasTable = std::vector<Alias>;

// The alias file is read line by line, at most this much of it: a huge file (or one that
// grows while read) costs a bounded time and no memory to speak of.
inline constexpr size_t kMaxAliasFileBytes = 1 << 20;
inline constexpr int kMaxAliasFileLines = 10'000;
// A longer line is no alias (the number and an address fit many times over).
inline constexpr size_t kMaxAliasLineLength = 1024;

// One alias line, "number=host:port", with blanks allowed around either side and a '#' after
// the '=' starting a comment. False for an empty line, a line starting with '#', a line
// without '=', and a number longer than kMaxNumberLength or a target that is empty.
bool parse_alias_line(std::string_view line, Alias& alias);
// Whether the alias is for `number` (compared without blanks, case ignored).
bool alias_matches(const Alias& alias, std::string_view number);

// A whole text of alias lines, as parse_alias_line reads each; of two lines for one number
// the first counts.
AliasTable parse_aliases(std::string_view text);

// The target `number` names: its alias (numbers compared without blanks, case ignored) or
// the number read as an address. A number of digits and dashes only, without an alias, is a
// telephone number this modem cannot call. False with a reason in `error`.
bool dial_target(std::string_view number, const AliasTable& aliases, DialTarget& target,
                 std::string& error);

}  // namespace platform::modem
