/*
 * Runs data-entry forms: run_form picks a field, edit_field works the keys within it, and the key
 * it returns tells run_form which field comes next or that the form is over. Both share
 * form_state, whose `active_field` must be set before editing. The movers keep three positions in
 * step: `edit` counts buffer characters, `place` counts template characters from 0, and the
 * field's `cursor` is `place` + 1. In the template "__/__" the third input has `edit` 2, `place` 3
 * and `cursor` 4.
 */
#include "ui/form.h"

#include <cstring>

#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/window.h"
#include "platform/colours.h"

namespace ui {

FormState form_state;

namespace {

using namespace platform::colour;
constexpr char kInput = '_';

FormState& st() { return form_state; }
Field& active() { return *form_state.active_field; }
const char* tpl() { return form_state.active_field->template_text; }
char* buf() { return form_state.active_field->buffer; }

int input_count(const Field& f) {
  int n = 0;
  for (const char* t = f.template_text; *t; ++t) n += *t == kInput;
  return n;
}

// Past the last input position: the template position stands on the template's end.
bool past_end() { return tpl()[st().place] == '\0'; }
bool blank_here() { return buf()[st().edit] == ' '; }

void place_cursor() {
  platform::console().go_to(active().column + active().cursor - 1, active().row);
}

// The scan starts at `cursor` but `edit` at 0, so `cursor` must be 1 here, or a later input
// position could be paired with the first buffer character.
void first_input() {
  st().edit = 0;
  st().place = active().cursor - 1;
  while (tpl()[st().place] != kInput && tpl()[st().place] != '\0') ++st().place;
  active().cursor = st().place + 1;
}

// Steps before it looks, so from the last input it lands on the template's NUL with `edit` equal
// to the input count. Calling it again from there would scan beyond the string.
void next_input() {
  do ++st().place;
  while (tpl()[st().place] != kInput && tpl()[st().place] != '\0');
  active().cursor = st().place + 1;
  ++st().edit;
}

bool previous_input() {
  if (st().edit == 0) return false;
  --st().edit;
  do --st().place;
  while (tpl()[st().place] != kInput);
  active().cursor = st().place + 1;
  return true;
}

void go_to_end() {
  const int n = input_count(active());
  while (st().edit < n - 1) next_input();
  // Back over trailing blanks, then one step on: with "AB  " `edit` goes from 3 to 1 and ends at
  // 2.
  while (blank_here() && previous_input()) {
  }
  next_input();
}

// Fails when the field's end is reached.
bool word_right() {
  // From a word, passes its end and then the blanks; from a blank, the first loop already stops on
  // the next word. In "AB CD" `edit` 0 goes to 2, then 3.
  const bool blank = blank_here();
  while (!past_end() && blank_here() == blank) next_input();
  if (past_end()) return false;
  if (blank) return true;
  while (!past_end() && blank_here()) next_input();
  return !past_end();
}

bool word_left() {
  if (st().edit == 0) return false;
  // At a word's start, steps onto the blank before it so that the previous word is found: in "AB
  // CD" `edit` goes from 3 to 2, then 1, then 0.
  if (buf()[st().edit - 1] == ' ') previous_input();
  const bool blank = blank_here();
  while (blank_here() == blank && previous_input()) {
  }
  if (blank)
    while (!blank_here() && previous_input()) {
    }
  if (blank_here()) next_input();
  return true;
}

void delete_char() {
  char* b = buf();
  const int n = input_count(active());
  // The NUL after the text stays put: for "ABCD" at `edit` 1 two bytes move, and a blank fills the
  // last place, giving "ACD ".
  std::memmove(b + st().edit, b + st().edit + 1, n - st().edit - 1);
  b[n - 1] = ' ';
}

void delete_word() {
  const bool blank = blank_here();
  // Deleting pulls blanks in from the right, so a run of blanks may never end by itself; `left`
  // bounds the loop.
  for (int left = input_count(active()) - st().edit; left > 0 && blank_here() == blank; --left)
    delete_char();
  if (!blank) delete_char();
}

void redraw_from_edit() { draw_field_from(&active(), st().edit, st().place); }

int count_fields(const Field* f) {
  int n = 0;
  while (f[n].row != 0) ++n;
  return n;
}

}  // namespace

void reset_form_state() { form_state = FormState{}; }

bool is_form_key(int key) {
  switch (key) {
    case keys::kTab:
    case keys::kCtrlEnter:
    case keys::kEnter:
    case keys::kEsc:
    case keys::kHome:
    case keys::kUp:
    case keys::kPgUp:
    case keys::kEnd:
    case keys::kDown:
    case keys::kPgDn:
    case keys::kCtrlLeft:
    case keys::kCtrlRight:
    case keys::kCtrlEnd:
    case keys::kCtrlHome:
      return true;
    default:
      return key >= keys::kF1 && key <= keys::kF10;
  }
}

void draw_field_from(Field* field, int edit, int place) {
  constexpr int kLongest = 80;  // a template's characters at most, and then some
  char text[kLongest + 1];
  int n = 0;
  for (const char* t = field->template_text + place; *t && n < kLongest; ++t)
    text[n++] = *t == kInput ? field->buffer[edit++] : *t;
  text[n] = '\0';
  put_text_at(field->column + field->cursor - 1, field->row, text);
}

void draw_field(Field* field) {
  platform::console().go_to(field->column, field->row);
  field->cursor = 1;
  draw_field_from(field, 0, 0);
}

void draw_all_fields() {
  // `first` and `end` stay set after run_form returns, so the field array must still exist if this
  // is called then. With `first` null nothing is drawn.
  for (Field* f = form_state.first; f && f != form_state.end; ++f) draw_field(f);
}

void clear_all_fields() {
  for (Field* f = form_state.first; f && f != form_state.end; ++f) {
    const int n = input_count(*f);
    std::memset(f->buffer, ' ', n);
    f->buffer[n] = '\0';
  }
  draw_all_fields();
}

int edit_field() {
  first_input();
  int k = 0;
  for (;;) {
    place_cursor();
    k = get_key();
    switch (k) {
      case keys::kCtrlD:
        delete_word();
        redraw_from_edit();
        break;
      case keys::kBackspace:
        if (previous_input()) {
          place_cursor();
          delete_char();
          redraw_from_edit();
        }
        break;
      case keys::kDel:
        delete_char();
        redraw_from_edit();
        break;
      case keys::kHome:
        active().cursor = 1;
        first_input();
        break;
      case keys::kLeft:
        previous_input();
        break;
      case keys::kRight:
        next_input();
        break;
      case keys::kEnd:
        go_to_end();
        break;
      case keys::kIns:
        insert_mode = !insert_mode;
        show_insert_mode();
        break;
      case keys::kCtrlLeft:
        if (!word_left()) return k;
        break;
      case keys::kCtrlRight:
        if (!word_right()) return k;
        break;
      default: {
        if (is_form_key(k)) return k;
        // Anything else is typed, control characters and unhandled extended keys included; a
        // character beyond ASCII as its code page 437 byte, and one the code page lacks is
        // refused with the bell.
        if (keys::is_character(k)) {
          const int byte = character_byte(k);
          if (byte < 0) {
            platform::console().put_char(7);
            break;
          }
          k = byte;
        }
        char* b = buf();
        if (insert_mode) {
          const int n = input_count(active());
          // The last character falls off: typing X at `edit` 1 of "ABCD" makes "ABBC" here, then
          // "AXBC".
          std::memmove(b + st().edit + 1, b + st().edit, n - st().edit - 1);
          redraw_from_edit();
          place_cursor();
        }
        b[st().edit] = char(k);
        platform::console().put_char(uint8_t(k));
        next_input();
        // run_form gets Right instead of the typed character, and so moves on to the next field.
        if (past_end()) k = keys::kRight;
        break;
      }
    }
    if (past_end()) return k;
  }
}

int run_form(Field* form, int clear, int start) {
  show_insert_mode();
  FormState& s = form_state;
  const int fields = count_fields(form);
  s.first = form;
  s.end = form + fields;
  const int last = fields - 1;
  int current = 0;
  // `start` 3 gives index 2; a number past the last field stops at `last`, and 1 or less gives 0.
  for (int i = 1; i < start && current < last; ++i) ++current;
  s.active_field = form + current;
  if (clear)
    clear_all_fields();
  else
    draw_all_fields();

  platform::Console& con = platform::console();
  int k = 0;
  for (;;) {
    Field& f = *s.active_field;
    con.go_to(f.column, f.row);
    // show_topic in help.cpp sets this same pair when help closes over a field; change both
    // together.
    con.set_foreground(kLightCyan);
    con.set_background(kBlue);
    draw_field(&f);
    con.go_to(f.column, f.row);
    f.cursor = 1;
    k = edit_field();
    con.set_foreground(kWhite);
    con.set_background(kBlack);
    draw_field(&f);

    bool ends = false;
    switch (k) {
      case keys::kTab:
      case keys::kEnter:
      case keys::kRight:
      case keys::kDown:
      case keys::kCtrlRight:
        if (fields == 1)
          ends = true;
        else
          current = current == last ? 0 : current + 1;
        break;
      case keys::kUp:
      case keys::kCtrlLeft:
        current = current == 0 ? last : current - 1;
        break;
      case keys::kCtrlEnd:
        current = last;
        break;
      case keys::kCtrlHome:
        current = 0;
        break;
      default:
        ends = is_form_key(k);
        break;
    }
    if (ends) break;
    s.active_field = form + current;
  }
  s.last_field = current + 1;
  // chosen_help_key prefers the active field, so a pointer left here would keep F1 on this form's
  // topic.
  s.active_field = nullptr;
  return k;
}

}  // namespace ui
