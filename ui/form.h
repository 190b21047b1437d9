// Data-entry forms: fixed-length fields drawn over a template in the current window, the field
// editor with its keys, and the form driver that moves between fields and returns the key that
// ended the form. Rows and columns are window-relative (the border is row and column 1); the
// `cursor` of a field counts template characters from 1. The help display reads the active
// field (help.h); insert_mode lives with the window state (window.h).
#pragma once

namespace ui {

struct Field {
  int row = 0;     // 0 ends a form
  int column = 0;  // window column of the template's first character
  int cursor = 0;  // working: place in the template, from 1
  // One character for each "_" of the template, then a NUL; blank-padded, edited in place.
  // The caller's.
  char* buffer = nullptr;
  // Each "_" is an input position; every other character is shown as it stands and skipped by
  // the cursor. At least one "_", at most 79 characters. (The name `template` is a keyword.)
  const char* template_text = nullptr;
  const char* help_key = nullptr;  // for F1 while the field is edited, or null
};

struct FormState {
  Field* active_field = nullptr;  // the field being edited; null when no form runs
  Field* first = nullptr;         // the running form's first field
  Field* end = nullptr;           // its end record (row 0)
  // While a field is edited: the edit position in its buffer and the template position, always
  // on the same input position (or both just past the last one).
  int edit = 0;
  int place = 0;
  // The number (from 1) of the field the last run_form ended on, for a caller that goes on
  // where the form was.
  int last_field = 0;
};

extern FormState form_state;

void reset_form_state();

// Runs the form (ended by a Field whose row is 0) from field `start` (from 1; past the last
// field means the last), blanking every field first when `clear` is set. Returns the key that
// ended the form; the buffers hold whatever was typed, also after Esc.
int run_form(Field* form, int clear, int start);
// Edits the active field until an ending key; returns that key (Right when the edit ran past
// the last input position).
int edit_field();
// Cursor to the field's start, `cursor` = 1, the whole field drawn.
void draw_field(Field* field);
// Draws the field from template position `place` (0-based) with the buffer from `edit`
// (0-based) to the template's end, at window column `column` + `cursor` - 1.
void draw_field_from(Field* field, int edit, int place);
void draw_all_fields();
void clear_all_fields();
// The keys that end a field: Tab, Ctrl-Enter, Enter, Esc, F1-F10, Home, Up, PgUp, End, Down,
// PgDn, Ctrl-Left, Ctrl-Right, Ctrl-End, Ctrl-Home.
bool is_form_key(int key);

}  // namespace ui
