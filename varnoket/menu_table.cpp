/*
 * Defines the menu bar as constant tables that tie each choice's text and letter to its command
 * function. reset_menu_table copies the bar into the writable menu_bar, which open_menu_bar runs,
 * so the copy must be made before the menus open. The order of the bar's entries is fixed by
 * kMenuKeys in key_dispatch.cpp, which opens them by position from 1.
 */
#include "varnoket/menu_table.h"

#include <algorithm>
#include <iterator>

#include "editor/varnoket_editor.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/connection.h"
#include "transfer/commands.h"

namespace varnoket {

namespace {

using terminal::cycle_parameter;
using terminal::parameter_item_texts;

// Quit is item 4 of menu 1, the pair key_dispatch.cpp passes when it calls cmd_quit(1, 4)
// directly.
const ui::MenuItem kFileItems[] = {
    {"Log Input On/Off", "log", 'l', terminal::cmd_log},
    {"Upload a File", "upload", 'u', transfer::cmd_upload},
    {"Download a File", "download", 'd', transfer::cmd_download},
    {"Quit", "quitcom", 'q', terminal::cmd_quit},
};

const ui::MenuItem kConnectItems[] = {
    {"Place Call", "call", 'p', terminal::cmd_place_call},
    {"Answer Call", "answer", 'a', terminal::cmd_answer_call},
    {"Hang up", "hangup", 'h', terminal::cmd_hang_up},
    {"Direct Connection", "direct", 'd', terminal::cmd_direct_connection},
};

// The first six texts are rewritten in place with the current values.
const ui::MenuItem kParameterItems[] = {
    {parameter_item_texts[0], "port", 'c', cycle_parameter},
    {parameter_item_texts[1], "baud", 'b', cycle_parameter},
    {parameter_item_texts[2], "wordlen", 'd', cycle_parameter},
    {parameter_item_texts[3], "stopbits", 's', cycle_parameter},
    {parameter_item_texts[4], "parity", 'p', cycle_parameter},
    {parameter_item_texts[5], "dialmode", 'm', cycle_parameter},
    {parameter_item_texts[6], "writecfg", 'w', terminal::write_config},
};
// Stops the build if a row is added here without the terminal's count following.
static_assert(std::size(kParameterItems) == terminal::kParameterItems);

// Without a hook the choice does nothing and returns 0. Otherwise the active bar is cleared before
// the hook runs.
int cmd_directory(int menu, int item) {
  if (!terminal::comm_state.directory_hook) return 0;
  ui::menu_state.active_menu_bar = nullptr;
  return terminal::comm_state.directory_hook(menu, item);
}

const ui::PopdownMenu kMenuBar[] = {
    ui::popdown("File", "Message File Operations", kFileItems),
    ui::popdown("Connect", "Connections to Remote Processor", kConnectItems),
    ui::popdown("Parameters", "Set Communications Parameters for Program Start",
                kParameterItems),
    ui::command_menu("Editor", "Edit a Text File", 'e', editor::varnoket_editor),
    ui::command_menu("Directory", "The VARNOKET Telephone Directory", 'd', cmd_directory),
    {},
};

}  // namespace

// Sized from the whole table, its empty last entry included.
ui::PopdownMenu menu_bar[std::size(kMenuBar)];

// Overwrites every entry, so changes made to menu_bar since the last copy are lost.
void reset_menu_table() {
  std::copy(std::begin(kMenuBar), std::end(kMenuBar), menu_bar);
}

}  // namespace varnoket
