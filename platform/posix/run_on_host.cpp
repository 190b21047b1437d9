/*
 * Makes the Machine current through set_pc and hooks up the key strings before the work runs;
 * afterwards, even when EndRequested cut it short, presents first and reads the status before
 * closing the host.
 */
#include "platform/posix/run_on_host.h"

#include <cstdio>
#include <string>

#include "platform/machine.h"

namespace platform::posix {

int run_on_host(PosixHost& host, const char* program, const std::function<void()>& work) {
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  Machine machine(host);
  set_pc(&machine);
  host.register_keys([&](std::string_view s, int k) { machine.add_key_sequence(s, k); });
  try {
    work();
  } catch (const EndRequested&) {
  }
  machine.present();
  const int status = host.end_status();
  host.close();
  return status;
}

}  // namespace platform::posix
