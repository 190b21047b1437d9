// varnoket: a serial communications program. main() makes the PC the program runs on (the
// host terminal, the clock and the COM lines), then runs start-up, the terminal loop and
// shut-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/file_commands.h"
#include "platform/pc.h"
#include "platform/machine.h"
#include "platform/posix/data_dirs.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/run_on_host.h"
#include "platform/posix/serial_devices.h"
#include "terminal/log.h"
#include "terminal/terminal_window.h"
#include "transfer/file_target.h"
#include "ui/help.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace {

// The setting of one COM port: the command line's, else the variable, else the built-in
// default.
std::string port_setting(int port, const varnoket::Options& options) {
  const std::string& given = port == 1 ? options.com1 : options.com2;
  if (!given.empty()) return given;
  const char* v = std::getenv(port == 1 ? "VARNOKET_COM1" : "VARNOKET_COM2");
  if (v) return v;
  return port == 1 ? "modem" : "";
}

// What could not be opened is told on the terminal area, once the screen is up.
void show_line_errors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) terminal::show_message_line(e.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The command line, before the screen is touched.
  varnoket::Options options;
  std::string error;
  if (!varnoket::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), options,
                                    error)) {
    std::fprintf(stderr, "varnoket: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(varnoket::kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("varnoket %s\n", VARNOKET_VERSION);
    return 0;
  }
  if (options.list) {
    std::fputs(platform::posix::format_serial_devices(platform::posix::list_serial_devices()).c_str(),
               stdout);
    return 0;
  }
  varnoket::run_options = options;

  // The host terminal, with the COM lines behind the UARTs.
  platform::posix::PosixHost host("varnoket");
  std::vector<std::string> line_errors;
  for (int port = 1; port <= 2; ++port) {
    const std::string setting = port_setting(port, options);
    if (setting.empty()) continue;
    std::string error;
    if (auto line = platform::posix::open_line(setting, error))
      host.set_line(port, std::move(line));
    else
      line_errors.push_back("COM" + std::to_string(port) + ": " + error);
  }
  // Start-up and the terminal loop; an end signal (SIGTERM, SIGHUP) leaves them at the next
  // wait point and goes on to the shut-down, which skips only the modem's timed strings.
  // The lines' links and locks go with the terminal.
  const int status = platform::posix::run_on_host(host, "varnoket", [&] {
    ui::set_help_dirs(platform::posix::data_search_dirs(VARNOKET_DATADIR));
    if (options.columns) platform::pc().set_fixed_size(options.columns, options.rows);
    try {
      varnoket::startup();
      show_line_errors(line_errors);
      varnoket::terminal_loop();
    } catch (const platform::EndRequested&) {
    }
    varnoket::shutdown();
  });
  // The log's last write, at the shut-down, failed: there is no screen left to say so on.
  if (const std::string failure = terminal::take_log_failure(); !failure.empty())
    std::fprintf(stderr, "varnoket: %s\n", failure.c_str());
  // Where the editor kept a text it had not saved when the end came.
  if (!editor::emergency_copy_note().empty())
    std::fprintf(stderr, "varnoket: %s\n", editor::emergency_copy_note().c_str());
  // Where a download the end cut short kept what had arrived.
  for (const std::string& note : transfer::take_end_notes())
    std::fprintf(stderr, "varnoket: %s\n", note.c_str());
  return status;
}
