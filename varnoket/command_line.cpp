/*
 * Turns the command line's words into an Options, stopping at the first mistake with one message
 * in `error`. parse_command_line walks the words once, using an index that its value() helper also
 * advances; the small functions before it check numbers and formats. line_setting_problem judges a
 * line's name for LINE and --com2 alike. Rules that need two options, or the count of LINE words,
 * wait until the walk is over. Fields are written as their options are met, so after a false
 * return the Options may be partly filled.
 */
#include "varnoket/command_line.h"

#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "platform/text_screen.h"
#include "serial/serial_port.h"
#include "terminal/scrollback.h"

namespace varnoket {

// The speeds, limits and defaults here are plain text, not built from the constants the parser
// checks against, so a change to one of those needs a change here too.
const char kUsage[] =
    "Usage: varnoket [OPTION]... [LINE]\n"
    "\n"
    "A serial communications program: a terminal window, Hayes modem dialling and\n"
    "answering, line parameters, logging, a telephone directory and file transfers.\n"
    "Press F10 for the menus, F1 for help, Esc to quit.\n"
    "\n"
    "LINE is what COM1 is for this run (over VARNOKET_COM1):\n"
    "  /dev/ttyUSB0      a serial device (any path)\n"
    "  pty:PATH          a pseudo-terminal; PATH becomes a link to its far end\n"
    "  tcp:HOST:PORT     a null-modem cable to a TCP peer\n"
    "  modem[:PORT]      the built-in modem: dials HOST:PORT, answers on PORT\n"
    "\n"
    "Options:\n"
    "  -b, --baud SPEED  line speed for this run (over varnoket.cfg): 110 150 300 600\n"
    "                    1200 2400 4800 9600 19200 38400 57600 115200 230400 460800\n"
    "                    500000 576000 921600 1000000 1152000 1500000 2000000 2500000\n"
    "                    3000000 3500000 4000000 or another (50-4000000) that the\n"
    "                    device runs at\n"
    "  -f, --flow x|h|n  flow control: XON/XOFF (x, the default), RTS/CTS (h, by the\n"
    "                    device) or none (n: a binary-clean line, 11h and 13h are data)\n"
    "      --noinit      a line with no modem, such as a board's console: no modem\n"
    "                    strings at all, on line at once, the format 8N1 (unless\n"
    "                    varnoket.cfg or --line says otherwise), Enter sends CR and\n"
    "                    nothing is echoed locally\n"
    "      --line FORMAT data bits, parity and stop bits, such as 8N1, 7E1 or 8O2\n"
    "      --enter cr|lf|crlf\n"
    "                    what Enter sends (by default CR LF, CR in the ANSI mode and\n"
    "                    with --noinit)\n"
    "      --echo on|off show typed keys locally or not (by default: on a direct\n"
    "                    connection and answering, but not with --noinit)\n"
    "      --dtr on|off  DTR from the start, before anything is sent (on by default;\n"
    "                    off opens a board that resets on DTR without resetting it)\n"
    "      --rts on|off  RTS from the start, likewise\n"
    "      --list        list the serial devices present and end\n"
    "      --com2 LINE   what COM2 is for this run (over VARNOKET_COM2)\n"
    "  -e, --emulation ansi|tty\n"
    "                    the terminal window: tty (the default) a plain teletype;\n"
    "                    ansi an ANSI/VT100 screen (colours, cursor control) whose keys\n"
    "                    go to the remote: Esc, Ctrl-C and the cursor keys included;\n"
    "                    F1, F10 and the menus' Alt letters stay the program's, Alt-X\n"
    "                    quits\n"
    "      --charset cp437|utf-8\n"
    "                    what the ANSI screen's received text is: code page 437 (the\n"
    "                    default, as bulletin boards send) or UTF-8 (a Linux system);\n"
    "                    with utf-8 the editor reads and writes its files as UTF-8\n"
    "      --lf          the editor writes a new file with LF line ends (else CR LF)\n"
    "      --size WxH    keep a screen of W columns and H rows (such as 80x25, the\n"
    "                    PC's) on a larger terminal; without it the screen is the\n"
    "                    terminal's size (80x24 at least) and follows its resizes\n"
    "      --dial NUMBER place this call at start (a phone number, or HOST:PORT for\n"
    "                    the built-in modem); it is not written to varnoket.cfg\n"
    "      --script NAME run the script NAME (or NAME.scr) once the line is up: after\n"
    "                    the CONNECT of a call, at once on a direct connection\n"
    "      --scrollback N\n"
    "                    keep the last N lines that scroll off the terminal window\n"
    "                    (default 10000, 0 for none, at most 1000000); Shift-PgUp\n"
    "                    (PgUp in the teletype) looks back\n"
    "      --log FILE    the log for this run (Log Input's file, else varnoket.log),\n"
    "                    logging from the start\n"
    "      --log-time    start every logged line with the time it came,\n"
    "                    2026-12-25 14:03:07.123 (without: the bytes as they arrived)\n"
    "      --download-dir DIR\n"
    "                    where ZMODEM and YMODEM downloads store their files when no\n"
    "                    directory is named (by default the current one)\n"
    "      --no-autostart\n"
    "                    a ZMODEM sender started on the far end (sz) does not begin\n"
    "                    a download by itself\n"
    "  -h, --help        this text\n"
    "      --version     the program's version\n"
    "\n"
    "In the terminal: Ctrl-F5 sends a BREAK, Ctrl-F6 and Ctrl-F7 turn DTR and RTS off\n"
    "and on again.\n"
    "\n"
    "Environment: VARNOKET_COM1 (default: the built-in modem), VARNOKET_COM2 (default:\n"
    "no line) name the COM ports' lines when the command line does not.\n"
    "\n"
    "Files in the current directory: varnoket.cfg (line parameters), phone.dir\n"
    "(telephone directory), varnoket.log (the log), modem.aliases (the built-in\n"
    "modem's numbers).\n";

namespace {

// Both the check and the message of --scrollback use this. The seven-digit limit there must grow
// as well if this ever passes 9999999.
constexpr int kMaxScrollback = terminal::Scrollback::kMaxLines;

// Signs, spaces and the empty string are refused, so std::stoi on a passed string finds a number.
// It can still overflow: callers limit the length themselves.
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  // Unsigned, because isdigit is undefined for the negative values a plain char may give for bytes
  // above 127.
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// `low` is 0 for the built-in modem's port and 1 for a TCP peer's.
bool port_number(const std::string& s, int low) {
  // Five digits keep stoi within an int: 99999 converts and then fails the range test. Leading
  // zeros count towards the length, so 00080 is port 80 but 000080 is refused.
  if (!all_digits(s) || s.size() > 5) return false;
  const int n = std::stoi(s);
  return n >= low && n <= 65535;
}

// "8N1": data bits 5-8, parity N, E or O, stop bits 1 or 2 (letters in either case).
bool line_format(const std::string& v, Options& o) {
  // The length is tested first, so the three indexes exist. Nothing is stored until the parity has
  // passed too, so a bad format leaves `o` as it was.
  if (v.size() != 3 || v[0] < '5' || v[0] > '8' || (v[2] != '1' && v[2] != '2')) return false;
  const char p = char(std::toupper(static_cast<unsigned char>(v[1])));
  if (p != 'N' && p != 'O' && p != 'E') return false;
  o.word_length = v[0] - '0';
  // The numbers are those Options documents: "7e1" gives word length 7, parity 2 and 1 stop bit.
  o.parity = p == 'N' ? 0 : p == 'O' ? 1 : 2;
  o.stop_bits = v[2] - '0';
  return true;
}

}  // namespace

// The prefixes are tried before the path, so a file really named tcp:x has to be given as ./tcp:x.
// Nothing is opened here; only the form, or the path's existence, is checked.
std::string line_setting_problem(const std::string& setting) {
  if (setting.empty()) return "an empty LINE names no line";
  if (setting == "modem") return {};
  if (setting.starts_with("modem:")) {
    // "modem:" with nothing after it fails here, since an empty string is not a number; "modem:0"
    // passes.
    if (port_number(setting.substr(6), 0)) return {};
    return setting + ": expected modem:PORT, PORT a number up to 65535";
  }
  if (setting.starts_with("pty:")) {
    // The prefix is 4 characters long, so PATH needs at least one. PATH itself is not looked up.
    if (setting.size() > 4) return {};
    return setting + ": expected pty:PATH";
  }
  if (setting.starts_with("tcp:")) {
    const std::string rest = setting.substr(4);
    // The last colon divides host from port, so a host may hold colons itself: "tcp:::1:23" gives
    // host ::1 and port 23. A colon at position 0 means an empty host and is refused.
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && colon > 0 && port_number(rest.substr(colon + 1), 1))
      return {};
    return setting + ": expected tcp:HOST:PORT";
  }
  std::error_code ec;
  // With an error_code the test does not throw; a path that cannot be examined is reported like
  // one that is absent.
  if (std::filesystem::exists(setting, ec)) return {};
  return setting + ": no such device";
}

bool parse_command_line(const std::vector<std::string>& args, Options& o, std::string& error) {
  // An option's value: the next word, present and not empty.
  size_t i = 0;
  // On success `i` is left on the value, and the loop's own step then passes it: in "-b 9600
  // pty:x" the next word looked at is pty:x. The value may begin with a dash, so "--log --list"
  // names a log file and lists nothing.
  auto value = [&](const std::string& option, std::string& out) {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = option + " needs a value";
      return false;
    }
    out = args[++i];
    return true;
  };
  // A value that must be one of a few words.
  auto one_of = [&](const std::string& option, const std::string& v,
                    std::initializer_list<std::string_view> words, const char* described) {
    for (std::string_view w : words)
      if (v == w) return true;
    // `described` is separate from `words` so that the message can leave out an accepted variant,
    // as --charset does with utf8.
    error = option + " takes " + described + ", not " + v;
    return false;
  };
  bool only_lines = false;
  std::vector<std::string> lines;
  for (; i < args.size(); ++i) {
    // This refers to the word, not to `i`, so it still names the option in messages after value()
    // has moved on.
    const std::string& a = args[i];
    std::string v;
    // An empty word counts as a LINE so that line_setting_problem can refuse it with its own
    // message.
    if (only_lines || a.empty() || a[0] != '-' || a == "-") {
      lines.push_back(a);
    } else if (a == "--") {
      // Lets a path that begins with a dash be given as LINE.
      only_lines = true;
    } else if (a == "-h" || a == "--help") {
      // The walk goes on, so a mistake in a later word is reported instead of the help.
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-b" || a == "--baud") {
      if (!value(a, v)) return false;
      // The order matters: digits, then at most seven of them, make both stoi calls safe from
      // throwing.
      if (!all_digits(v) || v.size() > 7 || !serial::is_line_speed(std::stoi(v))) {
        error = v + " is not a line speed (" + std::to_string(serial::kMinSpeed) + " to " +
                std::to_string(serial::kMaxSpeed) + ", such as 9600, 115200 or 921600)";
        return false;
      }
      o.baud = std::stoi(v);
    } else if (a == "-f" || a == "--flow") {
      if (!value(a, v) ||
          !one_of(a, v, {"x", "h", "n"}, "x (XON/XOFF), h (RTS/CTS) or n (none)"))
        return false;
      // Both flags are set every time, so a later -f fully replaces an earlier one: h gives true
      // and true, n true and false, x false and false.
      o.flow_off = v != "x";
      o.hardware_flow = v == "h";
    } else if (a == "--line") {
      if (!value(a, v)) return false;
      if (!line_format(v, o)) {
        error = "--line takes data bits (5-8), parity (N, E or O) and stop bits (1 or 2), "
                "such as 8N1, not " + v;
        return false;
      }
    } else if (a == "--enter") {
      if (!value(a, v) || !one_of(a, v, {"cr", "lf", "crlf"}, "cr, lf or crlf")) return false;
      // one_of has let only three words through, so the last branch is crlf.
      o.enter = v == "cr" ? Options::Enter::kCr
                : v == "lf" ? Options::Enter::kLf
                            : Options::Enter::kCrLf;
    } else if (a == "--echo" || a == "--dtr" || a == "--rts") {
      if (!value(a, v) || !one_of(a, v, {"on", "off"}, "on or off")) return false;
      Options::Toggle& t = a == "--echo" ? o.echo : a == "--dtr" ? o.dtr : o.rts;
      t = v == "on" ? Options::Toggle::kOn : Options::Toggle::kOff;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "-e" || a == "--emulation") {
      if (!value(a, v) || !one_of(a, v, {"ansi", "tty"}, "ansi or tty")) return false;
      o.ansi = v == "ansi";
    } else if (a == "--charset") {
      if (!value(a, v) || !one_of(a, v, {"cp437", "utf-8", "utf8"}, "cp437 or utf-8"))
        return false;
      o.utf8 = v != "cp437";
    } else if (a == "--scrollback") {
      if (!value(a, v)) return false;
      // A minus sign fails the digit test, so the -1 that marks the default cannot be typed; 0 is
      // valid.
      if (!all_digits(v) || v.size() > 7 || std::stoi(v) > kMaxScrollback) {
        error = "--scrollback takes a number of lines from 0 to " +
                std::to_string(kMaxScrollback) + ", not " + v;
        return false;
      }
      o.scrollback = std::stoi(v);
    } else if (a == "--log") {
      if (!value(a, o.log)) return false;
    } else if (a == "--log-time") {
      o.log_time = true;
    } else if (a == "--size") {
      if (!value(a, v) || !platform::parse_screen_size(v, o.columns, o.rows, error)) return false;
    } else if (a == "--lf") {
      o.lf = true;
    } else if (a == "--dial") {
      // The modem's dial command ends at a control character; the number field holds 20.
      if (!value(a, v)) return false;
      // Unsigned, so that bytes from 128 up are not taken for control characters.
      for (unsigned char c : v)
        if (c < 32 || c == 127) {
          error = "--dial: a number has no control characters";
          return false;
        }
      if (v.size() > 20) {
        error = "--dial: " + v + " is longer than a phone number's 20 characters";
        return false;
      }
      o.dial = v;
    } else if (a == "--script") {
      if (!value(a, o.script)) return false;
    } else if (a == "--noinit") {
      o.no_init = true;
    } else if (a == "--download-dir") {
      if (!value(a, v)) return false;
      std::error_code ec;
      if (!std::filesystem::is_directory(v, ec)) {
        error = "--download-dir " + v + ": not a directory";
        return false;
      }
      o.download_dir = v;
    } else if (a == "--no-autostart") {
      o.no_autostart = true;
    } else if (a == "--com2") {
      if (!value(a, v)) return false;
      if (const std::string why = line_setting_problem(v); !why.empty()) {
        error = why;
        return false;
      }
      o.com2 = v;
    } else {
      // Values joined to their option end here too: "--baud=9600" and "-b9600" match none of the
      // names above.
      error = "unknown option " + a + " (varnoket --help lists them)";
      return false;
    }
  }
  // Checked after the walk because --charset may come before -e, and a later -e may change the
  // mode.
  if (o.utf8 && !o.ansi) {
    error = "--charset utf-8 is for -e ansi (the tty window shows code page 437)";
    return false;
  }
  if (lines.size() > 1) {
    error = "one LINE only, not " + lines[0] + " and " + lines[1] + " (COM2's is --com2 LINE)";
    return false;
  }
  // With no LINE, com1 stays empty and main's port_setting falls back to VARNOKET_COM1, then to
  // the built-in modem.
  if (lines.size() == 1) {
    if (const std::string why = line_setting_problem(lines[0]); !why.empty()) {
      error = why;
      return false;
    }
    o.com1 = lines[0];
  }
  return true;
}

}  // namespace varnoket
