/*
 * Resets terminal state kept across several modules in one call.
 */
#include "terminal/comm_state.h"

#include "terminal/config.h"
#include "terminal/echo_guard.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "terminal/terminal_window.h"

namespace terminal {

void reset_terminal() {
  // Comes before the assignment, which nulls log_file and would lose the open handle.
  close_log();
  comm_state = CommState{};
  reset_log_state();
  reset_scrollback();
  reset_terminal_window_state();
  reset_caller_echo();
  // Formats serial::comm_params as it stands, so default texts need reset_serial first.
  update_parameter_texts();
}

}  // namespace terminal
