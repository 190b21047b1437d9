// Entering and leaving the editor (edit_file), the file commands Load, Merge, Save and New
// with their prompts and confirmations, and the emergency copy of unsaved text kept when the
// program is ended from outside. The file format is text_file.h's; the menus and the command
// keys are editor_menus.h's. Window positions are the window library's (border = 1).
#pragma once

#include <string>

namespace editor {

constexpr int kFileNameLength = 64;

// Runs the editor on `name` (may be empty) until the user leaves it; editor_state.line_count
// must be set first (a value below the window's 21 text rows counts as 21). When the host
// asks the program to end (platform::EndRequested) while the text has unsaved changes, the
// text is written to an emergency copy first (emergency_copy_note says where); the screen is
// given back either way and the exception goes on.
void edit_file(const char* name);

// The prompt on screen rows 23-25 for the current file name; `keep` edits the name as it is
// instead of blanking it. Returns the key that ended it (Esc cancels).
int prompt_file_name(const char* title, int keep);
// "Text has changed, WORD? (y/n)" while the text has unsaved changes; true for y (at once
// when there are none).
bool confirm_discard(const char* word);
// A message window the caller closes with ui::close_window.
void show_progress(const char* message);
// Reads the file of the current name into the grid from `first_line`, replacing or inserting
// lines; tells the user what could not be read (`report` off keeps quiet only about a file
// that does not exist). True when the file was read.
bool load_text(const char* message, int first_line, int insert, int report);
// Writes the grid under the current name; " Can't write that file! " with the reason.
bool save_text();

void cmd_load();
void cmd_merge();
void cmd_save();
void cmd_new();

// The current file name without its trailing blanks; and set (cut to the field's length).
std::string current_file_name();
void set_current_file_name(const std::string& name);

// How a new text is written, and whether files are read as UTF-8: the program's command
// line (--lf, --charset utf-8). A text read from a file is written as that file was.
void set_text_defaults(bool utf8, bool lf);

// What the emergency copy is called when the text has no name ("keld.save", in the current
// directory); the program sets its own.
void set_emergency_name(const std::string& name);
// Writes the unsaved text at once (NAME.save beside the file, else the emergency name, else
// in the temporary directory; an existing copy is never replaced: .1, .2, ... are added).
// Returns where it went; empty when there was nothing to keep, or when no place would take
// it (then `reason` says where the first attempt failed and why).
std::string write_emergency_copy(std::string& reason);
// After an end from outside: one line for standard error saying where the unsaved text went
// (or that it could not be kept, and why); empty when there was nothing to keep.
const std::string& emergency_copy_note();

void reset_file_commands();

}  // namespace editor
