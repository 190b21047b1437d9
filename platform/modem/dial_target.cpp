/*
 * Turns a dialled number into a host and port, using alias lines as a phone book. Text passes
 * through parse_aliases into a table, one line at a time by way of parse_alias_line. dial_target
 * then searches that table and hands either the alias's target or the number itself to
 * parse_address. Nothing is kept between calls, and a failed parse leaves the caller's target or
 * alias as it was.
 */
#include "platform/modem/dial_target.h"

#include <algorithm>
#include <cctype>

namespace platform::modem {

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool same_number(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal also compares lengths, so a number that is only a prefix
  // of the other does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

// port := digit {digit}, 1 to 65535
bool parse_port(std::string_view s, int& port) {
  // At most five digits keeps value within 99999, so the sum below cannot overflow; "00023" still
  // reads as 23, but "000023" is refused.
  if (s.empty() || s.size() > 5) return false;
  int value = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Hex digits, colons, an embedded IPv4 part and a zone ("%eth0").
bool ipv6_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%';
}

// address := "[" ipv6 "]" [":" port] | ipv6 | host [":" port]
bool parse_address(std::string_view s, DialTarget& target, std::string& error) {
  // Filled in locally and copied out only at the end; its port stays kTelnetPort unless the text
  // gives one.
  DialTarget t;
  std::string_view host = s;
  if (!s.empty() && s.front() == '[') {
    const size_t close = s.find(']');
    if (close == std::string_view::npos) {
      error = "no closing ] in " + std::string(s);
      return false;
    }
    // For "[::1]:2323" close is 4, so host is "::1" and rest is ":2323".
    host = s.substr(1, close - 1);
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !parse_port(rest.substr(1), t.port))) {
      error = "bad port in " + std::string(s);
      return false;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), ipv6_char)) {
      error = "bad IPv6 address in " + std::string(s);
      return false;
    }
  } else if (std::count(s.begin(), s.end(), ':') > 1) {
    // Without brackets a port cannot be told from the last group, so "fe80::1:23" is all host and
    // the port stays the default.
    if (!std::all_of(s.begin(), s.end(), ipv6_char)) {
      error = "bad IPv6 address " + std::string(s);
      return false;
    }
  } else {
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos) {
      host = s.substr(0, colon);
      if (!parse_port(s.substr(colon + 1), t.port)) {
        error = "bad port in " + std::string(s);
        return false;
      }
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) {
      error = "bad host name in " + std::string(s);
      return false;
    }
    if (std::all_of(host.begin(), host.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) || c == '-';
        })) {
      error = "no alias for the number " + std::string(host);
      return false;
    }
  }
  t.host = std::string(host);
  target = t;
  return true;
}

}  // namespace

// alias_line := number "=" target ["#" comment]
bool parse_alias_line(std::string_view raw, Alias& alias) {
  const std::string_view line = trimmed(raw);
  if (line.empty() || line.front() == '#') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string number = without_blanks(line.substr(0, eq));
  std::string_view target = line.substr(eq + 1);
  target = trimmed(target.substr(0, target.find('#')));
  if (number.empty() || number.size() > kMaxNumberLength || target.empty()) return false;
  alias = {std::move(number), std::string(target)};
  return true;
}

bool alias_matches(const Alias& alias, std::string_view number) {
  return same_number(alias.number, without_blanks(number));
}

AliasTable parse_aliases(std::string_view text) {
  AliasTable table;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the last line would be read
    // again forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    Alias alias;
    if (!parse_alias_line(line, alias)) continue;
    const bool known = std::any_of(table.begin(), table.end(), [&](const Alias& a) {
      return same_number(a.number, alias.number);
    });
    if (!known) table.push_back(std::move(alias));
  }
  return table;
}

bool dial_target(std::string_view number, const AliasTable& aliases, DialTarget& target,
                 std::string& error) {
  const std::string n = without_blanks(number);
  if (n.empty()) {
    error = "empty number";
    return false;
  }
  // A matching alias settles the result even if its target is bad. The target is not looked up as
  // an alias in turn, so one that is itself a plain telephone number fails.
  for (const Alias& a : aliases)
    if (same_number(a.number, n)) return parse_address(a.target, target, error);
  return parse_address(n, target, error);
}

}  // namespace platform::modem
