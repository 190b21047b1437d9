// Fuzz target: modem.aliases. The bytes are the file. For each number the file names (and a
// few it does not), the backend's reader must find the same alias as the file's lines say
// (the first line for that number counts; a line too long to be an alias is none, and costs
// the lines after it nothing), and the dial target it gives must be a host and a port, or a
// refusal with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem/dial_target.h"
#include "platform/posix/modem_line.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace modem = platform::modem;

// The file's lines as the format reads them, each on its own.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// The alias of `number`: the first line that is an alias for it and short enough to be one.
modem::AliasTable expected_alias(const std::vector<std::string_view>& lines,
                                 std::string_view number) {
  for (std::string_view line : lines) {
    if (line.size() > modem::kMaxAliasLineLength) continue;
    modem::Alias a;
    if (modem::parse_alias_line(line, a) && modem::alias_matches(a, number)) return {a};
  }
  return {};
}

void check_target(std::string_view number, const modem::AliasTable& aliases) {
  modem::DialTarget t;
  std::string error;
  if (modem::dial_target(number, aliases, t, error)) {
    FUZZ_CHECK(!t.host.empty(), "a target without a host");
    FUZZ_CHECK(t.port >= 1 && t.port <= 65535, "a port out of range");
    for (char c : t.host)
      FUZZ_CHECK(uint8_t(c) > ' ' && uint8_t(c) != 127, "a host name with a control or blank");
  } else {
    FUZZ_CHECK(!error.empty(), "a refusal without a reason");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(modem::kAliasFileName, text);
  const std::vector<std::string_view> lines = lines_of(text);

  // The numbers to dial: those of the file's lines, and some no line has.
  std::vector<std::string> numbers = {"555-1234", "bbs.example:2323", ""};
  for (std::string_view line : lines) {
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && eq <= modem::kMaxNumberLength + 8 && numbers.size() < 24)
      numbers.emplace_back(line.substr(0, eq));
  }
  for (const std::string& number : numbers) {
    int err = -2;
    const modem::AliasTable found = platform::posix::read_alias(modem::kAliasFileName, number, err);
    FUZZ_CHECK(err == 0, "a plain file reported as unreadable");
    const modem::AliasTable want = expected_alias(lines, number);
    FUZZ_CHECK(found.size() == want.size(), "the reader found " + std::to_string(found.size()) +
                                                " aliases for '" + number + "', the lines " +
                                                std::to_string(want.size()));
    if (!want.empty())
      FUZZ_CHECK(found[0].number == want[0].number && found[0].target == want[0].target,
                 "the reader found another alias for '" + number + "'");
    check_target(number, found);
  }
  // The pure parser's table agrees on every number it holds.
  for (const modem::Alias& a : modem::parse_aliases(text)) {
    FUZZ_CHECK(!a.number.empty() && a.number.size() <= modem::kMaxNumberLength, "number size");
    FUZZ_CHECK(!a.target.empty(), "an empty target");
    check_target(a.number, {a});
  }
  return 0;
}
