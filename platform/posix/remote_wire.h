// The bytes of one call of the built-in modem between the network and the modem: raw TCP, or
// telnet (libtelnet parses the host's negotiations and answers them, CR travels as CR NUL
// outside BINARY, the window's size is told by NAWS). No sockets here: modem_line.h reads and writes the descriptor; this turns
// the bytes read into the modem's data and the modem's data into the bytes to send.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform::posix {

class RemoteWire {
 public:
  // What goes to the network (our data, our offers, the answers to negotiations) is appended
  // to `to_network`, which the caller sends and empties.
  explicit RemoteWire(std::string& to_network);
  ~RemoteWire();
  RemoteWire(const RemoteWire&) = delete;
  RemoteWire& operator=(const RemoteWire&) = delete;

  // The size a telnet started from then on tells the host (NAWS); 0 columns: none to tell. A
  // telnet under way whose host asked for the size (DO NAWS) is told the new one at once; a
  // telnet that started without a size has not offered one and stays without.
  void set_window_size(int columns, int rows);

  // A call has come up. A call to the telnet port speaks telnet from the start (our offers are
  // queued at once); on other ports the remote's first byte decides: IAC means telnet.
  void start(bool telnet_port);
  // The call is over: undecided again.
  void reset();

  // Bytes the remote sent; the data in them for the modem, valid until the next call.
  std::string_view receive(const char* bytes, size_t n);
  // The modem's data for the remote.
  void send(std::string_view data);

  bool telnet() const { return wire_ == Wire::kTelnet; }
  // Whether we transmit in BINARY (telnet only).
  bool binary_out() const;

 private:
  class Telnet;
  enum class Wire : unsigned char { kUndecided, kRaw, kTelnet };
  void start_telnet();

  std::string& to_network_;
  Wire wire_ = Wire::kUndecided;
  std::unique_ptr<Telnet> telnet_;
  std::string data_;  // what receive returned, on telnet
  int columns_ = 0, rows_ = 0;  // the program's terminal; 0: none to tell
};

}  // namespace platform::posix
