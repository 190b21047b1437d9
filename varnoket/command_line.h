// varnoket's command line: the line of COM1 (and with --com2 of COM2) for this run, the line
// speed and format over the configuration's, flow control, no modem strings (a console),
// what Enter sends and whether keys are echoed, DTR and RTS at start, the terminal window's
// emulation and character set, and the list of serial devices. Parsed before the screen is
// touched: a mistake is one line for standard error and exit status 2.
#pragma once

#include <string>
#include <vector>

namespace varnoket {

struct Options {
  std::string com1, com2;  // a line setting as VARNOKET_COM1 takes it; empty: not given
  int baud = 0;            // 0: the configuration's
  bool flow_off = false;   // -f n or -f h: XON and XOFF are data
  bool hardware_flow = false;  // -f h: RTS/CTS flow control
  bool no_init = false;    // --noinit: no modem strings at all; the line is a console
  // --line 8N1: data bits (5-8), parity (0 none, 1 odd, 2 even), stop bits; 0 data bits: not
  // given.
  int word_length = 0, parity = 0, stop_bits = 0;
  // What Enter sends and whether typed keys are shown; by mode unless given.
  enum class Enter { kByMode, kCr, kLf, kCrLf };
  Enter enter = Enter::kByMode;
  enum class Toggle { kByMode, kOn, kOff };
  Toggle echo = Toggle::kByMode;
  Toggle dtr = Toggle::kByMode, rts = Toggle::kByMode;  // by mode: held up
  bool list = false;       // --list: print the serial devices and end
  bool ansi = false;       // -e ansi: the window is an ANSI/VT100 screen (else the teletype)
  bool utf8 = false;       // --charset utf-8: the ANSI screen decodes UTF-8 (else CP437)
  int scrollback = -1;     // --scrollback N: lines kept (0 none); -1: the default
  std::string log;         // --log FILE: the log for this run, logging from the start
  bool log_time = false;   // --log-time: every logged line starts with a time stamp
  int columns = 0, rows = 0;  // --size: a screen of this size kept (0: the terminal's)
  bool lf = false;         // --lf: the editor writes a new file with LF line ends
  std::string dial;        // --dial NUMBER: the call placed at start; empty: none
  std::string script;      // --script NAME: run once the line is up; empty: none
  // --download-dir DIR: where batch downloads store with no directory named (empty: the
  // current one); --no-autostart: a ZMODEM start from the far end is shown, not obeyed.
  std::string download_dir;
  bool no_autostart = false;
  bool help = false, version = false;
};

// False with the message (without the program's name) in `error`.
bool parse_command_line(const std::vector<std::string>& args, Options& options,
                        std::string& error);

// Whether `setting` names a line: "modem", "modem:PORT", "pty:PATH", "tcp:HOST:PORT", or the
// path of something that exists. Empty when it does, else why not.
std::string line_setting_problem(const std::string& setting);

extern const char kUsage[];

// This run's options; start-up applies them over the configuration.
inline Options run_options;

}  // namespace varnoket
