// A HayesModem driven in virtual time: the DTE types at the current time, time passes with
// every deadline that falls inside it served, and the output and network actions are taken
// for checking.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem/hayes_modem.h"

namespace platform::modem {

class ModemTest : public ::testing::Test {
 protected:
  using Kind = NetAction::Kind;
  using State = HayesModem::State;

  void type(std::string_view bytes) { modem.from_dte(bytes, now); }
  // Lets time pass, serving each deadline when it falls.
  void pass_ms(int64_t ms) { pass_us(ms * 1000); }
  void pass_us(int64_t us) {
    const int64_t end = now + us;
    for (int64_t d = modem.deadline(); d >= 0 && d <= end; d = modem.deadline()) {
      if (d > now) now = d;
      modem.advance(now);
      if (modem.deadline() == d) break;  // a machine that does not move its deadline on
    }
    now = end;
    modem.advance(now);
  }
  std::string dte() { return modem.take_to_dte(); }
  std::vector<NetAction> actions() { return modem.take_actions(); }

  // Echo off and the output so far dropped: most tests read results only.
  void quiet_echo() {
    type("ATE0\r");
    dte();
  }
  // Dials and connects; the call is up at the current time.
  void go_online() {
    quiet_echo();
    type("ATDThost:2323\r");
    modem.connected(now);
    dte();
    actions();
  }

  HayesModem modem;
  int64_t now = 5'000'000;
};

inline NetAction act(NetAction::Kind kind, std::string data = {}) {
  return {kind, std::move(data)};
}

inline void PrintTo(const NetAction& a, std::ostream* os) {
  static const char* const kNames[] = {"Dial", "Answer", "HangUp", "Send", "RefuseCaller"};
  *os << kNames[int(a.kind)] << "(\"" << a.data << "\")";
}

}  // namespace platform::modem
