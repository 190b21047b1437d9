// What both programs do around their work on the real terminal: the host opened, the PC made
// over it with the terminal's own key strings, the work run, the last screen presented and
// the terminal given back. An end signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) reaches the work
// as platform::EndRequested at its next wait point; here it only ends the work.
#pragma once

#include <functional>

#include "platform/posix/posix_host.h"

namespace platform::posix {

// Runs `work` on a Machine over `host` (lines already set). When the terminal cannot be
// taken, says why on standard error ("PROGRAM: reason") and returns 1 without running it;
// otherwise returns the host's end status once the terminal is back.
int run_on_host(PosixHost& host, const char* program, const std::function<void()>& work);

}  // namespace platform::posix
