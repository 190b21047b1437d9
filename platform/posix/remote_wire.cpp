#include "platform/posix/remote_wire.h"

#include <libtelnet.h>

namespace platform::posix {

// One connection's telnet: libtelnet parses and answers negotiations; this keeps track of
// BINARY in each direction, which decides how CR travels, and tells the host our window's size
// (NAWS) when the program has one to tell.
class RemoteWire::Telnet {
 public:
  Telnet(std::string& wire, int columns, int rows) : wire_(wire), columns_(columns), rows_(rows) {
    telnet_ = telnet_init(columns > 0 ? kOptionsWithNaws : kOptions, &Telnet::on_event, 0, this);
  }
  ~Telnet() { telnet_free(telnet_); }
  Telnet(const Telnet&) = delete;
  Telnet& operator=(const Telnet&) = delete;

  // Our side's opening: BINARY both ways so XMODEM passes, and no go-aheads; the window's
  // size where there is one.
  void offer() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    if (columns_ > 0) telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_NAWS);
  }

  // Negotiations are answered into the wire; the data is appended to `data`.
  void receive(const char* bytes, size_t n, std::string& data) {
    data_ = &data;
    telnet_recv(telnet_, bytes, n);
    data_ = nullptr;
  }

  // IAC doubled by libtelnet; CR goes as CR NUL unless we transmit in BINARY.
  void send(std::string_view data) {
    if (binary_out_) {
      telnet_send(telnet_, data.data(), data.size());
      return;
    }
    size_t from = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\r') continue;
      telnet_send(telnet_, data.data() + from, i + 1 - from);
      telnet_send(telnet_, "", 1);
      from = i + 1;
    }
    telnet_send(telnet_, data.data() + from, data.size() - from);
  }

  bool binary_out() const { return binary_out_; }

  // A new size, told at once where the host has asked for it.
  void resize(int columns, int rows) {
    if (columns_ <= 0) return;  // no NAWS offered, none to agree on
    columns_ = columns;
    rows_ = rows;
    if (naws_on_) send_window_size();
  }

 private:
  // What we agree to: the host's ECHO and SUPPRESS-GO-AHEAD, BINARY both ways, SGA of our
  // own, and NAWS when there is a size to tell. libtelnet refuses everything else.
  static constexpr telnet_telopt_t kOptions[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
      {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
      {-1, 0, 0},
  };
  static constexpr telnet_telopt_t kOptionsWithNaws[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
      {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
      {-1, 0, 0},
  };

  static void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* self = static_cast<Telnet*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA:
        self->data(ev->data.buffer, ev->data.size);
        break;
      case TELNET_EV_SEND:
        self->wire_.append(ev->data.buffer, ev->data.size);
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = true;
        break;
      case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = false;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = true;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
          self->naws_on_ = true;
          self->send_window_size();
        }
        break;
      case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = false;
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) self->naws_on_ = false;
        break;
      default:  // IAC commands, subnegotiations of refused options, warnings: nothing to do
        break;
    }
  }

  // IAC SB NAWS width(2) height(2) IAC SE, big-endian; libtelnet doubles an IAC in them.
  void send_window_size() {
    const char size[4] = {char(columns_ >> 8), char(columns_ & 0xFF), char(rows_ >> 8),
                          char(rows_ & 0xFF)};
    telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
  }

  // Outside BINARY the host sends a bare CR as CR NUL; the NUL is not data.
  void data(const char* bytes, size_t n) {
    if (!data_) return;
    for (size_t i = 0; i < n; ++i) {
      const bool skip = after_cr_ && bytes[i] == '\0' && !binary_in_;
      after_cr_ = bytes[i] == '\r';
      if (!skip) *data_ += bytes[i];
    }
  }

  telnet_t* telnet_;
  std::string& wire_;
  std::string* data_ = nullptr;
  int columns_, rows_;  // 0: no size to tell
  bool binary_out_ = false, binary_in_ = false;
  bool naws_on_ = false;  // the host said DO NAWS
  bool after_cr_ = false;
};

RemoteWire::RemoteWire(std::string& to_network) : to_network_(to_network) {}
RemoteWire::~RemoteWire() = default;

void RemoteWire::start(bool telnet_port) {
  reset();
  if (telnet_port) start_telnet();
}

void RemoteWire::reset() {
  telnet_.reset();
  wire_ = Wire::kUndecided;
  data_.clear();
}

void RemoteWire::start_telnet() {
  wire_ = Wire::kTelnet;
  telnet_ = std::make_unique<Telnet>(to_network_, columns_, rows_);
  telnet_->offer();
}

std::string_view RemoteWire::receive(const char* bytes, size_t n) {
  if (n == 0) return {};
  if (wire_ == Wire::kUndecided) {
    if (static_cast<unsigned char>(bytes[0]) == TELNET_IAC)
      start_telnet();
    else
      wire_ = Wire::kRaw;
  }
  if (wire_ == Wire::kRaw) return std::string_view(bytes, n);
  data_.clear();
  telnet_->receive(bytes, n, data_);
  return data_;
}

void RemoteWire::send(std::string_view data) {
  if (wire_ == Wire::kTelnet)
    telnet_->send(data);
  else
    to_network_.append(data);
}

void RemoteWire::set_window_size(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  if (telnet_) telnet_->resize(columns, rows);
}

bool RemoteWire::binary_out() const { return telnet_ && telnet_->binary_out(); }

}  // namespace platform::posix
