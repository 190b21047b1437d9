// A fresh varnoket on the fake platform for each test: the whole program back to its load
// values (varnoket::reset_program), in a scratch directory, with verbs that run the terminal
// loop until the program ends or waits for input the test never gives.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/fake/fake_host.h"
#include "platform/keys.h"
#include "tests/terminal/fixture.h"
#include "varnoket/program.h"

namespace varnoket::testing {

class VarnoketTest : public terminal::testing::TerminalTest {
 protected:
  VarnoketTest() { reset_program(); }
  ~VarnoketTest() override { reset_program(); }

  void run_loop() {
    try {
      terminal_loop();
    } catch (const platform::fake::Starved&) {
    }
  }
  void run_keys(std::initializer_list<int> k) {
    pc.host.type(k);
    run_loop();
  }
  // Runs `body`; the first time the program then waits for a key, row 12 (where the error
  // box stands) is read and Esc typed to close the box. The row read, empty if no wait came.
  template <class Body>
  std::string reading_error_box(Body&& body) {
    std::string box;
    bool read = false;
    pc.host.on_idle = [&] {
      if (read) return false;
      read = true;
      box = row(12);
      pc.host.type({keys::kEsc});
      return true;
    };
    body();
    pc.host.on_idle = nullptr;
    return box;
  }
  std::string run_keys_reading_error_box(std::initializer_list<int> k) {
    return reading_error_box([&] { run_keys(k); });
  }
};

}  // namespace varnoket::testing
