#include "editor/edit_loop.h"

#include <algorithm>

#include "editor/blocks.h"
#include "editor/display.h"
#include "editor/editor_state.h"
#include "editor/reformat.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/error_box.h"
#include "ui/get_key.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kLast = kLineWidth - 1;  // column 77
constexpr int kTabStop = 4;

constexpr int kCtrlB = 2, kCtrlT = 20;
constexpr int kAltQ = keys::alt_letter('q'), kAltR = keys::alt_letter('r'),
              kAltD = keys::alt_letter('d');

struct LoopState {
  int tab_blanks = 0;  // blanks still to type for a Tab; taken before pending_key
};
LoopState loop_state;

EditorState& st() { return editor_state; }

void ring() { platform::console().put_char(7); }

void set_up(Char* buffer, int line_count, int line_width) {
  EditorState& e = st();
  e.text = buffer;
  e.line_count = line_count;
  e.line_width = line_width;
  e.window_rows = text_rows();
  e.screen_size = e.window_rows * kLineWidth;
  e.buffer_end = line_count * kLineWidth;
  e.view_top = 0;
  e.insert_on = 1;
  e.auto_reformat = 0;
  e.initialised = 1;
  // The cursor keeps its window position from the last use, inside this window.
  if (e.view_row >= e.window_rows) e.view_row = e.window_rows - 1;
  if (e.view_row < 0) e.view_row = 0;
  if (e.view_column < 0 || e.view_column > kLast) e.view_column = 0;
  // Marks kept from a use with a larger grid would point past this one.
  if (e.mark_first > line_count || e.mark_last > line_count) e.mark_first = e.mark_last = 0;
}

// Left and Backspace: nothing in column 0 of the top row, else one position back, to just
// after the previous line's text from column 0.
bool back_one_position() {
  EditorState& e = st();
  if (e.view_column == 0 && e.view_row == 0) return false;
  const bool from_column_0 = e.view_column == 0;
  cursor_left();
  if (from_column_0) line_end();
  return true;
}

void page_up() {
  EditorState& e = st();
  e.view_row = 0;
  e.screen_updates = 0;
  for (int i = 0; i < e.window_rows; ++i) line_up();
  e.screen_updates = 1;
  redraw_from(0);
}

void page_down() {
  EditorState& e = st();
  e.view_row = e.window_rows - 1;
  e.screen_updates = 0;
  for (int i = 0; i < e.window_rows; ++i) line_down();
  e.screen_updates = 1;
  redraw_from(0);
  e.view_row = 0;
}

void to_text_end() {
  EditorState& e = st();
  e.screen_updates = 0;
  e.view_column = 0;
  while (line_down() && cursor_line_start() < e.text_end) {
  }
  e.screen_updates = 1;
  redraw_from(0);
}

void to_top() {
  EditorState& e = st();
  e.view_row = e.view_column = 0;
  e.view_top = 0;
  redraw_from(0);
}

void tab() {
  EditorState& e = st();
  const int t = kTabStop - e.view_column % kTabStop;
  if (e.view_column + t >= kLineWidth) {
    split_line(e.insert_on);
  } else if (e.insert_on) {
    loop_state.tab_blanks = t;
  } else {
    e.view_column += t;
  }
}

void back_tab() {
  EditorState& e = st();
  if (e.view_column >= kTabStop) {
    e.view_column -= (e.view_column - 1) % kTabStop + 1;
  } else {
    line_up();
    e.view_column = kLineWidth / kTabStop * kTabStop;  // 76, the last tab stop
  }
}

// The typing refused: the message, and the rest of a Tab's blanks dropped with the key.
void end_of_buffer() {
  loop_state.tab_blanks = 0;
  ui::show_error(kEndOfBuffer);
}

int next_key() {
  EditorState& e = st();
  int key;
  if (loop_state.tab_blanks > 0) {
    --loop_state.tab_blanks;
    key = kBlank;
  } else if (e.pending_key != 0) {
    key = e.pending_key;
  } else {
    key = ui::get_key();
  }
  e.pending_key = 0;
  return key;
}

// A character beyond ASCII: its code page 437 byte; in a UTF-8 text one the code page lacks
// stays itself; elsewhere that one is refused, with the bell and a note, never dropped unsaid.
void type_character_key(int key) {
  EditorState& e = st();
  const int byte = ui::character_byte(key);
  if (byte >= 0) {
    type_char(Char(byte));
  } else if (e.utf8) {
    type_char(foreign(keys::code_point(key)));
  } else {
    ring();
    e.status_note = ui::refused_character_note(key, "not entered");
  }
}

// One key of the table; false for the keys that leave the loop.
bool act_on(int key) {
  EditorState& e = st();
  switch (key) {
    case kCtrlB:
      e.view_row = e.window_rows - 1;
      break;
    case keys::kCtrlD:
      delete_word();
      e.changed = 1;
      reformat_after_edit(e.view_column);
      break;
    case keys::kBackspace:
      if (back_one_position()) {
        e.cursor_offset = current_cursor_offset();
        delete_char();
      }
      break;
    case keys::kTab:
      tab();
      break;
    case keys::kEnter:
      split_line(e.insert_on);
      break;
    case kCtrlT:
      e.view_row = 0;
      break;
    case keys::kEsc:
    case kAltQ:
      return false;
    case keys::kShiftTab:
      back_tab();
      break;
    case kAltR:
      redraw_from(e.view_row);
      break;
    case kAltD:
      delete_line();
      e.changed = 1;
      break;
    case keys::kF2:
      reformat_paragraph(0);
      e.changed = 1;
      break;
    case keys::kF3:
      move_copy_block(1);
      e.changed = 1;
      break;
    case keys::kF4:
      move_copy_block(0);
      e.changed = 1;
      break;
    case keys::kF5:
      mark_begin();
      break;
    case keys::kF6:
      mark_end();
      break;
    case keys::kF8:
      delete_block();
      e.changed = 1;
      redraw_from(0);
      break;
    case keys::kF9:
      hide_block();
      break;
    case keys::kHome:
      e.view_column = 0;
      break;
    case keys::kUp:
      line_up();
      break;
    case keys::kPgUp:
      page_up();
      break;
    case keys::kLeft:
      back_one_position();
      break;
    case keys::kRight:
      cursor_right();
      break;
    case keys::kEnd:
      line_end();
      break;
    case keys::kDown:
      line_down();
      break;
    case keys::kPgDn:
      page_down();
      break;
    case keys::kIns:
      e.insert_on = !e.insert_on;
      show_typing_mode();
      break;
    case keys::kDel:
      delete_char();
      break;
    case keys::kCtrlLeft:
      word_left();
      break;
    case keys::kCtrlRight:
      word_right();
      break;
    case keys::kCtrlEnd:
      to_text_end();
      break;
    case keys::kCtrlHome:
      to_top();
      break;
    default:
      if (key >= 32 && key <= 126) {
        type_char(Char(key));
      } else if (keys::is_character(key)) {
        type_character_key(key);
      } else if (e.command_hook) {
        e.command_hook(key);
        redraw_from(0);
      } else {
        ring();
      }
      break;
  }
  return true;
}

}  // namespace

void reset_edit_loop() { loop_state = LoopState{}; }

int edit_loop(Char* buffer, int line_count, int line_width) {
  EditorState& e = st();
  ui::activate_window();
  if (!e.initialised) set_up(buffer, line_count, line_width);
  show_typing_mode();
  redraw_from(0);
  recompute_text_end();
  loop_state.tab_blanks = 0;

  int key;
  for (;;) {
    e.cursor_offset = current_cursor_offset();
    if (e.status_hook) e.status_hook();
    platform::console().go_to(e.view_column + 2, e.view_row + 2);
    key = next_key();
    if (!act_on(key)) break;
    // Measured again after every key, in this one place: the keys' own edits leave it as it
    // was, and Find, Ctrl-End, word right and Alt-D read it at the start of the next key.
    recompute_text_end();
  }
  e.initialised = 0;
  return key;
}

// --- Cursor movement ---------------------------------------------------------------------

void cursor_left() {
  EditorState& e = st();
  if (e.view_column > 0) {
    --e.view_column;
    return;
  }
  if (e.view_row > 0) e.view_column = kLast;
  line_up();
}

void cursor_right() {
  EditorState& e = st();
  if (++e.view_column == kLineWidth) {
    line_down();
    e.view_column = 0;
  }
}

void line_end() {
  EditorState& e = st();
  const Char* line = cursor_line_text();
  e.view_column = kLast;
  while (e.view_column != 0 && line[e.view_column] == kBlank) --e.view_column;
  if (e.view_column != 0 && e.view_column < kLast) ++e.view_column;
}

bool step_right() {
  EditorState& e = st();
  // Also never onto buffer_end itself, which is no character.
  if (e.cursor_offset >= e.text_end || e.cursor_offset + 1 >= e.buffer_end) return false;
  ++e.cursor_offset;
  cursor_right();
  return true;
}

bool step_left() {
  EditorState& e = st();
  if (e.cursor_offset == 0) return false;
  --e.cursor_offset;
  if (e.view_column == 0 && e.view_row == 0) {
    // In the top-left corner the view scrolls back and the cursor goes to the end of the
    // line above, where cursor_offset now is (cursor_left would leave it in column 0).
    line_up();
    e.view_column = kLast;
  } else {
    cursor_left();
  }
  return true;
}

void word_right() {
  EditorState& e = st();
  while (e.text[e.cursor_offset] != kBlank) {
    if (!step_right()) return;
    if (e.view_column == 0) break;
  }
  while (e.text[e.cursor_offset] == kBlank)
    if (!step_right()) return;
}

void word_left() {
  EditorState& e = st();
  step_left();
  while (e.text[e.cursor_offset] == kBlank)
    if (!step_left()) return;
  while (e.text[e.cursor_offset] != kBlank) {
    if (e.view_column == 0) return;
    if (!step_left()) return;
  }
  step_right();
}

// --- Splitting and deleting --------------------------------------------------------------

bool split_line(int insert) {
  EditorState& e = st();
  const int line = cursor_line();
  if (insert && line < e.line_count - 2) {
    // The new line pushes the grid's last line off: only a blank one may go.
    if (!line_blank(e.line_count - 1)) {
      end_of_buffer();
      return false;
    }
    const int start = cursor_line_start(), column = e.view_column;
    open_gap(start + kLineWidth, kLineWidth);
    std::copy_n(e.text + start + column, kLineWidth - column, e.text + start + kLineWidth);
    std::fill_n(e.text + start + column, kLineWidth - column, Char(kBlank));
  }
  e.view_column = 0;
  line_down();
  if (insert) {
    e.changed = 1;
    reformat_after_edit(0);
    redraw_from(e.view_row - 1);
  }
  return true;
}

void delete_char() {
  EditorState& e = st();
  Char* line = cursor_line_text();
  const int c = e.view_column;
  std::copy(line + c + 1, line + kLineWidth, line + c);
  line[kLast] = kBlank;
  draw_line(e.view_row);
  reformat_after_edit(c + 1);
  e.changed = 1;
}

void delete_word() {
  EditorState& e = st();
  Char* line = cursor_line_text();
  const int c = e.view_column;
  int i = c;
  if (line[i] != kBlank)
    while (i < kLineWidth && line[i] != kBlank) ++i;
  while (i < kLineWidth && line[i] == kBlank) ++i;
  const int n = i - c;
  std::copy(line + i, line + kLineWidth, line + c);
  std::fill_n(line + kLineWidth - n, n, Char(kBlank));
  draw_line(e.view_row);
}

void delete_line() {
  EditorState& e = st();
  const int start = cursor_line_start();
  if (start >= e.text_end) return;
  close_gap(start, kLineWidth);
  redraw_from(e.view_row);
}

// --- Typing ------------------------------------------------------------------------------

namespace {

void type_at_cursor(Char key, bool may_carry) {
  EditorState& e = st();
  const int line = cursor_line();
  const int c = e.view_column;
  Char* text = cursor_line_text();
  if (e.cursor_offset == e.buffer_end - 1) return end_of_buffer();
  if (line == e.line_count - 1 && e.insert_on && text[kLast - 1] != kBlank) return end_of_buffer();
  if (e.insert_on && text[kLast] != kBlank) {
    // Inserting would push the character in column 77 out of the line: it moves on first,
    // and the character is typed where the cursor is then (whose column 77 is then blank).
    if (!may_carry || !carry_line_end(c)) return end_of_buffer();
    e.changed = 1;
    e.cursor_offset = current_cursor_offset();
    return type_at_cursor(key, false);
  }

  // The line as the character leaves it: if that fills column 77, the wrap must find room.
  Char after[kLineWidth];
  std::copy_n(text, kLineWidth, after);
  if (e.insert_on && c < kLast) std::copy_backward(after + c, after + kLast, after + kLineWidth);
  after[c] = key;
  const bool blank_at_end_inserted = c == kLast && key == kBlank && e.insert_on;
  if (!blank_at_end_inserted && after[kLast] != kBlank && !can_wrap_last_word(after, line))
    return end_of_buffer();

  std::copy_n(after, kLineWidth, text);
  draw_line(e.view_row);

  if (blank_at_end_inserted) {
    e.changed = 1;
    if (line + 1 < e.line_count && starts_indented(line_text(line + 1))) {
      split_line(1);
      return;
    }
    cursor_right();
    e.changed = 1;
    return;
  }
  if (text[kLast] != kBlank) wrap_last_word(c);
  cursor_right();
  e.changed = 1;
}

}  // namespace

void type_char(Char c) { type_at_cursor(c, true); }

}  // namespace editor
