// The directory screen, the Directory menu's command: the list of entries in a window over
// the terminal area with the heading on row 1 and the key line on the last row, the keys that
// insert, modify, delete and save entries, the entry form, and choosing an entry for the next
// call. The records and the file are directory_file.h's. List positions count from 1; form
// rows and columns are relative to the form's window.
#pragma once

namespace directory {

// Runs the screen until Esc or a choice; the screen under it comes back.
void directory_screen();
// The selection list's handler for F2, F3, Ins and Del on the highlighted item: 1 when the
// list has become empty (the list ends), else 0.
int directory_key(int key, int item);
// The entry form over working_entry for the item at the position; F2 with accepted values
// copies it over the item and saves the list.
void edit_entry(int position);
// F2 (188) when the form's values are accepted, else the number of the field to return to
// (the message has been shown). The parity's first letter is made upper case in the field.
int validate_entry();
// Takes the entry for the next call: its line parameters in force (the port programmed and
// the modem set up again), its number and script file for Place Call. 0, with the message
// shown, when its values cannot be put in force (a record made elsewhere); 1 otherwise.
int choose_entry(int position);

}  // namespace directory
