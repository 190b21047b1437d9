// open_line: which backend a COM port's setting names (posix_line.h). The built-in modem
// lives in modem_line.h; the others in device_line.h, pty_line.h and tcp_line.h.
#include <string_view>

#include "platform/posix/device_line.h"
#include "platform/posix/modem_line.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/pty_line.h"
#include "platform/posix/tcp_line.h"

namespace platform::posix {

std::unique_ptr<PosixLine> open_line(const std::string& setting, std::string& error) {
  const std::string_view s = setting;
  if (s == "modem" || s.starts_with("modem:")) return open_modem_line(setting, error);
  if (s.starts_with("pty:")) return PtyLine::open(setting.substr(4), error);
  if (s.starts_with("tcp:")) return TcpLine::open(setting, error);
  if (s.empty()) {
    error = "no line given";
    return nullptr;
  }
  return DeviceLine::open(setting, error);
}

}  // namespace platform::posix
