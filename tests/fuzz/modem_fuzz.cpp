// Fuzz target: the built-in modem, its Hayes command parser and its telnet side. The input is
// a run of events, each a byte naming it and its arguments: bytes from the DTE (command lines,
// or data on line), bytes from the remote (a dialled host or a caller, raw or telnet), time
// passing, the network's answers (connected, busy, no such host, no answer, the remote gone,
// a caller ringing or leaving), DTR, the UART's speed and the terminal's size (told to
// telnet hosts). This stands where the line backend stands (its sockets replaced by the
// harness) and checks, beyond no crash:
// - on line, the DTE's bytes reach the remote exactly, and the remote's reach the DTE exactly;
// - what goes to a telnet remote decodes to exactly the modem's data (IAC doubled, CR NUL
//   outside BINARY), and answering its negotiations never sends much more than it sent;
// - the modem and the network agree whether a call is up, and DCD is on while it is;
// - once time has been given, no deadline is left in the past (a backend would spin on it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/modem/dial_target.h"
#include "platform/modem/hayes_modem.h"
#include "platform/posix/modem_line.h"
#include "platform/posix/remote_wire.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::modem::HayesModem;
using platform::modem::NetAction;
using State = HayesModem::State;

constexpr size_t kEarlyCap = platform::posix::ModemLine::kEarlyCap;

// The bytes a telnet remote gets, as data: IAC IAC is one 255, negotiations and other
// commands are not data.
std::string telnet_data(std::string_view wire) {
  std::string data;
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto b = uint8_t(wire[i]);
    if (b != 255) {
      data += wire[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < wire.size(), "an IAC cut at the end of what was sent");
    const auto c = uint8_t(wire[++i]);
    if (c == 255) {
      data += char(255);
    } else if (c >= 251) {
      FUZZ_CHECK(i + 1 < wire.size(), "a negotiation cut short");
      ++i;
    } else if (c == 250) {  // a subnegotiation (the window's size), to IAC SE
      const size_t end = wire.find("\xFF\xF0", i + 1);
      FUZZ_CHECK(end != std::string_view::npos, "a subnegotiation cut short");
      i = end + 1;
    }
  }
  return data;
}

class Harness {
 public:
  void run(const uint8_t* data, size_t size) {
    in_ = data;
    size_ = size;
    while (pos_ < size_) {
      const uint8_t op = next();
      switch (op % 10) {
        case 0: from_dte(); break;
        case 1: from_remote(); break;
        case 2: time_passes(); break;
        case 3: connect(); break;
        case 4: fail_dial(); break;
        case 5: remote_hangs_up(); break;
        case 6: modem_.drop_call(); break;
        case 7: caller_arrives(); break;
        case 8: caller_leaves(); break;
        case 9: line_settings(); break;
      }
      settle();
    }
  }

 private:
  uint8_t next() { return pos_ < size_ ? in_[pos_++] : 0; }
  std::string bytes() {
    const size_t n = std::min<size_t>(next(), size_ - pos_);
    std::string s(reinterpret_cast<const char*>(in_ + pos_), n);
    pos_ += n;
    return s;
  }

  void from_dte() {
    const std::string b = bytes();
    modem_.advance(now_);
    const bool online = modem_.state() == State::kOnline;
    modem_.from_dte(b, now_);
    std::string sent;
    take_actions(&sent);
    if (online) FUZZ_CHECK(sent == b, "on line, the DTE's bytes did not reach the remote as sent");
  }

  void from_remote() {
    const std::string b = bytes();
    if (b.empty()) return;
    if (call_up_) {
      // The backend stops reading while the DTE has this much to take.
      if (modem_.dte_backlog() < platform::posix::ModemLine::kBacklogCap) deliver(b);
    } else if (caller_) {
      early_.append(b.substr(0, kEarlyCap - std::min(kEarlyCap, early_.size())));
    }
  }

  void deliver(const std::string& b) {
    check_network();  // what was sent before, in the wire's mode until now
    const std::string_view data = wire_.receive(b.data(), b.size());
    // Each negotiation is answered by a few bytes at most (the window's size, 11, to a DO).
    FUZZ_CHECK(to_network_.size() <= 4 * b.size() + 32, "telnet answers outgrow what came");
    std::string to_dte = modem_.take_to_dte();
    const State state = modem_.state();
    modem_.remote_data(data);
    if (state == State::kOnline)
      FUZZ_CHECK(modem_.take_to_dte() == data, "on line, the remote's bytes did not reach the DTE");
    if (!wire_.telnet())
      FUZZ_CHECK(data == b, "raw bytes changed on their way");
  }

  void time_passes() {
    const int64_t b = next();
    now_ += b * b * 1000;  // up to 65 s: past the guard times and S7
    modem_.advance(now_);
  }

  void connect() {
    if (!dialing_) return;
    dialing_ = false;
    call_up_ = true;
    wire_.start(telnet_port_);
    modem_.connected(now_);
  }

  void fail_dial() {
    const uint8_t how = next();
    if (!dialing_) return;
    dialing_ = false;
    const std::string reason = how & 4 ? "" : "bbs.example:23: no such host";
    if (how % 3 == 0) modem_.refused(reason);
    else if (how % 3 == 1) modem_.not_found(reason);
    else modem_.timed_out(reason);
  }

  void remote_hangs_up() {
    if (!call_up_) return;
    close_call();
    modem_.remote_closed();
  }

  // As the backend accepts a caller: the modem rings, answers or refuses it; one left ringing
  // takes the place of one that rang before.
  void caller_arrives() {
    arriving_ = true;
    modem_.incoming_call(now_);
    take_actions(nullptr);
    if (arriving_) {
      arriving_ = false;
      caller_ = true;
      early_.clear();
    }
  }

  void caller_leaves() {
    if (!caller_) return;
    caller_ = false;
    early_.clear();
    modem_.caller_hung_up();
  }

  void line_settings() {
    const uint8_t b = next();
    if ((b & 0xC0) == 0x40) {
      // The program's terminal size, for telnets from now on (NAWS); 255 columns: an IAC in it.
      static constexpr int kColumns[] = {0, 78, 80, 255};
      wire_.set_window_size(kColumns[b & 3], 21);
    } else if (b & 0x80) {
      static constexpr int kSpeeds[] = {300, 1200, 2400, 9600, 19200, 57600, 115200, 0};
      modem_.set_speed(kSpeeds[b & 7]);
    } else {
      modem_.set_dtr(b & 1, now_);
    }
  }

  void close_call() {
    check_network();
    call_up_ = false;
    dialing_ = false;
    wire_.reset();
    to_network_.clear();
    expected_.clear();
  }

  // What the line backend does with the modem's actions.
  void take_actions(std::string* sent) {
    for (auto actions = modem_.take_actions(); !actions.empty(); actions = modem_.take_actions()) {
      for (const NetAction& a : actions) {
        switch (a.kind) {
          case NetAction::Kind::kDial: {
            close_call();
            platform::modem::DialTarget target;
            std::string error;
            if (platform::modem::dial_target(a.data, {}, target, error)) {
              FUZZ_CHECK(!target.host.empty() && target.port >= 1 && target.port <= 65535,
                         "a dial target without a host or port");
              dialing_ = true;
              telnet_port_ = target.port == platform::modem::kTelnetPort;
            } else {
              FUZZ_CHECK(!error.empty(), "a dial refused without a reason");
              modem_.not_found(error);
            }
            break;
          }
          case NetAction::Kind::kAnswer: {
            std::string early;
            if (arriving_) {
              arriving_ = false;
            } else if (caller_) {
              caller_ = false;
              early.swap(early_);
            } else {
              modem_.caller_hung_up();
              break;
            }
            close_call();
            call_up_ = true;
            wire_.start(false);  // a caller's first byte decides
            modem_.connected(now_);
            if (!early.empty()) deliver(early);
            break;
          }
          case NetAction::Kind::kHangUp:
            close_call();
            break;
          case NetAction::Kind::kSend:
            if (sent) *sent += a.data;
            if (!call_up_) break;
            // Outside BINARY a telnet CR travels as CR NUL, which the remote sees as data.
            if (wire_.telnet() && !wire_.binary_out()) {
              for (char c : a.data) {
                expected_ += c;
                if (c == '\r') expected_ += '\0';
              }
            } else {
              expected_ += a.data;
            }
            wire_.send(a.data);
            break;
          case NetAction::Kind::kRefuseCaller:
            if (arriving_) {
              arriving_ = false;
            } else {
              caller_ = false;
              early_.clear();
            }
            break;
        }
      }
    }
  }

  // The bytes sent so far, as the remote reads them, are the modem's data.
  void check_network() {
    const std::string got = wire_.telnet() ? telnet_data(to_network_) : to_network_;
    FUZZ_CHECK(got == expected_, "the remote did not get the modem's data as sent");
    to_network_.clear();
    expected_.clear();
  }

  void settle() {
    take_actions(nullptr);
    for (int round = 0;; ++round) {
      const int64_t due = modem_.deadline();
      if (due < 0 || due > now_) break;
      FUZZ_CHECK(round < 3, "a deadline stays in the past");
      modem_.advance(now_);
      take_actions(nullptr);
    }
    const State s = modem_.state();
    const bool up = s == State::kOnline || s == State::kOnlineCommand;
    FUZZ_CHECK(up == call_up_, up ? "the modem is on line without a call" : "a call the modem forgot");
    FUZZ_CHECK(!up || modem_.dcd(), "no DCD during a call");
    modem_.take_to_dte();
    check_network();
  }

  const uint8_t* in_ = nullptr;
  size_t size_ = 0, pos_ = 0;
  int64_t now_ = 1'000'000;
  HayesModem modem_;
  std::string to_network_;
  platform::posix::RemoteWire wire_{to_network_};
  std::string expected_;  // the modem's data sent since the last check, as the remote reads it
  bool call_up_ = false, dialing_ = false, telnet_port_ = false;
  bool caller_ = false, arriving_ = false;  // a caller ringing; one being accepted
  std::string early_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  h.run(data, size);
  return 0;
}
