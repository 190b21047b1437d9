// A fresh varnoket on the fake platform for each test: the whole program back to its load
// values (varnoket::reset_program), in a scratch directory, with verbs that run the terminal
// loop until the program ends or waits for input the test never gives.
#pragma once

#include "platform/fake/fake_host.h"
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
};

}  // namespace varnoket::testing
