// varnoket: a serial communications program. main() makes the PC the program runs on (the
// host terminal, the clock and the COM lines), then runs start-up, the terminal loop and
// shut-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/data_dirs.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_line.h"
#include "terminal/terminal_window.h"
#include "ui/help.h"
#include "varnoket/program.h"

namespace {

const char kUsage[] =
    "Usage: varnoket [--help] [--version]\n"
    "\n"
    "A serial communications program: a terminal window, Hayes modem dialling and\n"
    "answering, line parameters, logging, a telephone directory and file transfers.\n"
    "Press F10 for the menus, F1 for help, Esc to quit.\n"
    "\n"
    "The COM ports are chosen by environment variables:\n"
    "  VARNOKET_COM1, VARNOKET_COM2   one of\n"
    "    /dev/ttyUSB0      a serial device (any path)\n"
    "    pty:PATH          a pseudo-terminal; PATH becomes a link to its far end\n"
    "    tcp:HOST:PORT     a null-modem cable to a TCP peer\n"
    "    modem[:PORT]      the built-in modem: dials host:port, answers on PORT\n"
    "  COM1 defaults to the built-in modem; COM2 to no line.\n"
    "\n"
    "Files in the current directory: varnoket.cfg (line parameters), phone.dir\n"
    "(telephone directory), varnoket.log (the log).\n";

// The setting of one COM port: the variable, else the built-in default.
std::string port_setting(int port) {
  const char* v = std::getenv(port == 1 ? "VARNOKET_COM1" : "VARNOKET_COM2");
  if (v) return v;
  return port == 1 ? "modem" : "";
}

// What could not be opened is told on the terminal area, once the screen is up.
void show_line_errors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) {
    for (unsigned char c : e) terminal::terminal_put_char(c);
    terminal::terminal_put_char('\r');
    terminal::terminal_put_char('\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("varnoket %s\n", VARNOKET_VERSION);
      return 0;
    }
    std::fprintf(stderr, "varnoket: unknown argument '%s'\n%s", argv[i], kUsage);
    return 2;
  }

  // The host terminal, with the COM lines behind the UARTs.
  platform::posix::PosixHost host("varnoket");
  std::vector<std::string> line_errors;
  for (int port = 1; port <= 2; ++port) {
    const std::string setting = port_setting(port);
    if (setting.empty()) continue;
    std::string error;
    if (auto line = platform::posix::open_line(setting, error))
      host.set_line(port, std::move(line));
    else
      line_errors.push_back("COM" + std::to_string(port) + ": " + error);
  }
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "varnoket: %s\n", error.c_str());
    return 1;
  }

  // The PC over it.
  platform::Machine machine(host);
  platform::set_pc(&machine);
  host.register_keys([&](std::string_view s, int k) { machine.add_key_sequence(s, k); });
  ui::set_help_dirs(platform::posix::data_search_dirs(VARNOKET_DATADIR));

  // Start-up and the terminal loop; an end signal (SIGTERM, SIGHUP) leaves them at the next
  // wait point and goes on to the shut-down, which skips only the modem's timed strings.
  try {
    varnoket::startup();
    show_line_errors(line_errors);
    varnoket::terminal_loop();
  } catch (const platform::EndRequested&) {
  }
  try {
    varnoket::shutdown();
  } catch (const platform::EndRequested&) {
  }
  machine.present();
  // The terminal back, the lines' links and locks removed.
  const int status = host.end_status();
  host.close();
  return status;
}
