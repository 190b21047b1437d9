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

// One alias per line, "number=host:port". Blanks around either side, empty lines, lines
// starting with '#', lines without '=' and numbers longer than kMaxNumberLength are skipped;
// of two lines for one number the first counts.
AliasTable parse_aliases(std::string_view text);

// The target `number` names: its alias (numbers compared without blanks, case ignored) or
// the number read as an address. A number of digits and dashes only, without an alias, is a
// telephone number this modem cannot call. False with a reason in `error`.
bool dial_target(std::string_view number, const AliasTable& aliases, DialTarget& target,
                 std::string& error);

}  // namespace platform::modem
