#include "platform/posix/serial_devices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first line of a small sysfs file, without its line end; empty when it cannot be read.
std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (line.size() > 200) line.resize(200);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// The kernel's UART types (serial_core.h's PORT_*), as far as PCs have them.
constexpr const char* kUartTypes[] = {"unknown", "8250",  "16450",   "16550",    "16550A",
                                      "Cirrus",  "16650", "16650V2", "16750",    "Startech",
                                      "16C950",  "16654", "16850",   "RSA",      "NS16550A",
                                      "XScale",  "RM9000", "OCTEON", "AR7",      "U6_16550A"};

// "16550A UART at 0x3F8, IRQ 4" for a ttyS the kernel found a UART for; empty for one it did
// not (type 0), which is no device at all.
std::string uart_description(const fs::path& tty) {
  const std::string type = first_line(tty / "type");
  if (!all_digits(type) || type.size() > 4) return {};
  const int n = std::stoi(type);
  if (n == 0) return {};
  std::string d = n < int(std::size(kUartTypes)) ? std::string(kUartTypes[n]) + " UART"
                                                 : "UART of type " + type;
  if (const std::string port = first_line(tty / "port"); !port.empty() && port != "0x0")
    d += " at " + port;
  if (const std::string irq = first_line(tty / "irq"); !irq.empty() && irq != "0")
    d += ", IRQ " + irq;
  return d;
}

// "FTDI FT232R USB UART (0403:6001)" from the USB device above the tty in sysfs.
std::string usb_description(const fs::path& tty) {
  std::error_code ec;
  fs::path p = fs::canonical(tty / "device", ec);
  if (ec) return {};
  for (int up = 0; up < 6 && !p.empty() && p != p.root_path(); ++up, p = p.parent_path()) {
    const std::string vendor = first_line(p / "idVendor");
    if (vendor.empty()) continue;
    std::string d = first_line(p / "manufacturer");
    const std::string product = first_line(p / "product");
    if (!product.empty()) d += (d.empty() ? "" : " ") + product;
    d += (d.empty() ? "(" : " (") + vendor + ":" + first_line(p / "idProduct") + ")";
    return d;
  }
  return {};
}

// Orders "ttyS2" before "ttyS10": the name's letters, then its number.
bool counted_before(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    const std::string digits = s.substr(i);
    return std::make_pair(s.substr(0, i), digits.empty() || digits.size() > 9 ? -1L
                                                                               : std::stol(digits));
  };
  return split(a) < split(b);
}

}  // namespace

std::vector<SerialDevice> list_serial_devices(const std::string& dev, const std::string& sys) {
  std::error_code ec;
  std::map<std::string, SerialDevice> found;  // by name below dev
  const fs::path dev_root(dev), tty_class = fs::path(sys) / "class" / "tty";

  for (const fs::directory_entry& e : fs::directory_iterator(dev_root, ec)) {
    const std::string name = e.path().filename().string();
    for (const char* prefix : kPrefixes) {
      if (!name.starts_with(prefix)) continue;
      const std::string rest = name.substr(std::strlen(prefix));
      if (!all_digits(rest)) continue;
      const fs::path tty = tty_class / name;
      std::string d = name.starts_with("ttyS") ? uart_description(tty) : usb_description(tty);
      if (name.starts_with("ttyS") && d.empty()) continue;  // no UART behind it
      found[name] = {e.path().string(), d, {}};
    }
  }

  // The by-id names lead to a device above, or to one of a kind not named there.
  const fs::path by_id = dev_root / "serial" / "by-id";
  for (const fs::directory_entry& e : fs::directory_iterator(by_id, ec)) {
    std::error_code link_ec;
    const fs::path target = fs::canonical(e.path(), link_ec);
    if (link_ec) continue;
    const std::string name = target.filename().string();
    auto it = found.find(name);
    if (it == found.end())
      it = found.emplace(name, SerialDevice{(dev_root / name).string(),
                                            usb_description(tty_class / name), {}}).first;
    it->second.by_id.push_back(e.path().string());
  }

  std::vector<std::string> names;
  for (const auto& [name, device] : found) names.push_back(name);
  std::sort(names.begin(), names.end(), counted_before);
  std::vector<SerialDevice> out;
  for (const std::string& name : names) {
    SerialDevice d = found[name];
    std::sort(d.by_id.begin(), d.by_id.end());
    out.push_back(std::move(d));
  }
  return out;
}

std::string format_serial_devices(const std::vector<SerialDevice>& devices) {
  if (devices.empty()) return "No serial devices found (no ttyUSB, ttyACM or ttyS with a UART).\n";
  size_t width = 0;
  for (const SerialDevice& d : devices) width = std::max(width, d.path.size());
  std::string out;
  for (const SerialDevice& d : devices) {
    out += d.path;
    if (!d.description.empty()) out += std::string(width + 2 - d.path.size(), ' ') + d.description;
    out += '\n';
    for (const std::string& link : d.by_id) out += std::string(width + 2, ' ') + link + '\n';
  }
  return out;
}

}  // namespace platform::posix
