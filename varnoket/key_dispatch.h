// What a key typed in the terminal window does, in either mode: the menu keys open the menu
// bar, and the rest is the teletype's or the ANSI screen's (sent down the line, shown, or a
// command of the window's own). The terminal loop (program.cpp) reads the key and calls this.
#pragma once

namespace varnoket {

void dispatch_key(int k);
// Runs the script a user named (Alt-G, --script): NAME or NAME.scr; "Cannot open file" when
// neither is there.
void run_named_script(const char* name);
// Runs the menu bar with pop-down `menu` open (0: the bar alone), then puts the terminal
// window's status line and cursor back.
void open_menu_bar(int menu);

}  // namespace varnoket
