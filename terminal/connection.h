// The commands of the File and Connect menus that change the state of the line, and the two
// operations under them: hanging up and watching the carrier. Menu commands take the menu and
// item numbers and return 1 (the menu bar closes).
#pragma once

namespace terminal {

constexpr const char* kLogFile = "varnoket.log";

// Dials the configured or chosen number; without one it asks for the number to dial.
int cmd_place_call(int menu, int item);
// Place Call to `number`: dials it, waits for the connection, runs the script hook on one.
int place_call(const char* number);
int cmd_answer_call(int menu, int item);
int cmd_hang_up(int menu, int item);
int cmd_direct_connection(int menu, int item);
int cmd_quit(int menu, int item);
int cmd_log(int menu, int item);

// The modem command mode, while off line: what is typed goes to the modem, its answers show
// in the terminal window, and a CONNECT brings the line up as Place Call does. Esc or
// `leave_key` leaves it.
void talk_to_modem(int leave_key);

void hang_up_line();
// Connected by a modem whose carrier has gone: what check_carrier hangs up on.
bool carrier_lost();
int check_carrier();

}  // namespace terminal
