// CommState: varnoket's line state flags and handles, one instance for the run, and the
// three optional hooks the program fills at start-up; and the terminal core's one reset.
#pragma once

#include <cstdio>

namespace terminal {

struct CommState {
  int running = 1;
  int connected = 0;
  int direct = 0;
  int answer_mode = 0;
  std::FILE* log_file = nullptr;
  std::FILE* upload_file = nullptr;
  std::FILE* download_file = nullptr;
  char transfer_file_name[65] = "";
  int transfer_count = 0;
  char phone_number[21] = "";
  int saved_baud = 2400;
  char script_file_name[13] = "";

  // Optional steps; a caller skips an empty one.
  int (*directory_hook)(int menu, int item) = nullptr;
  void (*script_hook)() = nullptr;
  int (*protocol_hook)() = nullptr;
};

inline CommState comm_state;

// The terminal core back to the values the program is loaded with: CommState (an open log is
// closed), the log's and the scrollback's state, the terminal window's and the Parameters
// texts.
void reset_terminal();

}  // namespace terminal
