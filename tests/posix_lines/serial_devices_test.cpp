// The serial device list over a /dev and /sys tree of the test's own: which devices count,
// what sysfs says of each, their by-id names, the order, and the listing's text.
#include "platform/posix/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

namespace fs = std::filesystem;
using platform::posix::format_serial_devices;
using platform::posix::list_serial_devices;

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A tree with a USB adapter (its sysfs tty under the USB interface, ids two levels up), an
// ACM board with no by-id name, 8250 ports with and without a UART, and a by-id name leading
// to a device of a kind not named.
struct Tree {
  Tree() {
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttySX",
                             "ttyAMA0", "tty0"})
      put(dev / name, "");
    const std::string usb = sys / "devices/pci0000:00/usb1/1-1";
    put(usb + "/idVendor", "0403\n");
    put(usb + "/idProduct", "6001\n");
    put(usb + "/manufacturer", "FTDI\n");
    put(usb + "/product", "FT232R USB UART\n");
    fs::create_directories(usb + "/1-1:1.0/ttyUSB0");
    tty_device("ttyUSB0", usb + "/1-1:1.0/ttyUSB0");
    const std::string acm = sys / "devices/pci0000:00/usb1/1-2";
    put(acm + "/idVendor", "2e8a\n");
    put(acm + "/idProduct", "000a\n");
    fs::create_directories(acm + "/1-2:1.0");
    tty_device("ttyACM0", acm + "/1-2:1.0");
    uart("ttyS0", "4", "0x3F8", "4");
    uart("ttyS1", "0", "0x2F8", "3");  // the kernel found no UART there
    uart("ttyS2", "4", "0x3E8", "0");
    uart("ttyS10", "99", "0x0", "0");
    fs::create_directories(dev / "serial/by-id");
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0");
    fs::create_symlink("../../ttyAMA0", dev / "serial/by-id/platform-uart");
    fs::create_symlink("../../gone", dev / "serial/by-id/dangling");
  }
  void tty_device(const std::string& name, const std::string& target) {
    fs::create_directories(sys / ("class/tty/" + name));
    fs::create_symlink(target, sys / ("class/tty/" + name + "/device"));
  }
  void uart(const std::string& name, const std::string& type, const std::string& port,
            const std::string& irq) {
    put(sys / ("class/tty/" + name + "/type"), type + "\n");
    put(sys / ("class/tty/" + name + "/port"), port + "\n");
    put(sys / ("class/tty/" + name + "/irq"), irq + "\n");
  }
  TempDir root;
  fs::path dev = fs::path(root.path) / "dev", sys = fs::path(root.path) / "sys";
};

TEST(SerialDevices, ListsWhatIsThereWithWhatSysfsSays) {
  Tree t;
  const std::string d = t.dev.string() + "/";
  const std::string by_id = d + "serial/by-id/";
  const std::string pad(d.size() + 9, ' ');
  EXPECT_EQ(format_serial_devices(list_serial_devices(t.dev, t.sys)),
            d + "ttyACM0  (2e8a:000a)\n" +
            d + "ttyAMA0\n" +
            pad + by_id + "platform-uart\n" +
            d + "ttyS0    16550A UART at 0x3F8, IRQ 4\n" +
            d + "ttyS2    16550A UART at 0x3E8\n" +
            d + "ttyS10   UART of type 99\n" +
            d + "ttyUSB0  FTDI FT232R USB UART (0403:6001)\n" +
            pad + by_id + "usb-FTDI_FT232R_USB_UART_A5-if00-port0\n");
}

TEST(SerialDevices, NoneIsSaid) {
  TempDir root;
  fs::create_directories(root / "dev");
  EXPECT_EQ(format_serial_devices(list_serial_devices(root / "dev", root / "sys")),
            "No serial devices found (no ttyUSB, ttyACM or ttyS with a UART).\n");
}

}  // namespace
}  // namespace posix_lines_test
