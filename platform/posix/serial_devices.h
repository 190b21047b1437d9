// The serial devices present, for `varnoket --list`: /dev/ttyUSB*, /dev/ttyACM*, the
// /dev/ttyS* whose UART the kernel found (sysfs type not 0) and whatever /dev/serial/by-id
// leads to, each with its by-id names and what sysfs says of it (a USB adapter's maker,
// product and ids; a UART's type and port). Nothing is opened. The roots are parameters so
// that a test can give a tree of its own.
#pragma once

#include <string>
#include <vector>

namespace platform::posix {

struct SerialDevice {
  std::string path;                // /dev/ttyUSB0
  std::string description;         // "FTDI FT232R USB UART (0403:6001)"; empty when unknown
  std::vector<std::string> by_id;  // the /dev/serial/by-id links to it
};

// In the order a person counts them (ttyS2 before ttyS10).
std::vector<SerialDevice> list_serial_devices(const std::string& dev = "/dev",
                                              const std::string& sys = "/sys");
// The listing as --list prints it: a device a line, its by-id names below it; one line saying
// so when there is none.
std::string format_serial_devices(const std::vector<SerialDevice>& devices);

}  // namespace platform::posix
