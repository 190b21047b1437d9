// The commands of the File and Connect menus that change the state of the line, and the two
// operations under them: hanging up and watching the carrier. Menu commands take the menu and
// item numbers and return 1 (the menu bar closes).
#pragma once

namespace terminal {

constexpr const char* kLogFile = "varnoket.log";

int cmd_place_call(int menu, int item);
int cmd_answer_call(int menu, int item);
int cmd_hang_up(int menu, int item);
int cmd_direct_connection(int menu, int item);
int cmd_quit(int menu, int item);
int cmd_log(int menu, int item);

void hang_up_line();
// Connected by a modem whose carrier has gone: what check_carrier hangs up on.
bool carrier_lost();
int check_carrier();

}  // namespace terminal
