// The editor's state record and its text grid: one block of line_count lines of exactly 78
// characters (Char), no terminators, padded with blanks. Offsets count characters from the block's
// start (line L, column C is L * 78 + C); lines and columns from 0 here, line numbers shown to
// the user and kept in the block marks from 1. Drawing is display.h, the keys edit_loop.h.
#pragma once

#include <cstdint>
#include <string>

namespace editor {

constexpr int kLineWidth = 78;
constexpr int kBlank = ' ';
// Buffer lines in the two programs.
constexpr int kVarnoketLines = 200;
constexpr int kKeldLines = 800;

// One character of the grid: a code page 437 byte, or kForeign + the code point of a
// character the code page lacks, which only a text read or typed as UTF-8 holds. Such a
// character is one character like any other (a word's letter, moved and deleted whole), and
// goes back to its file as it came.
using Char = uint32_t;
constexpr Char kForeign = 0x1000000;
constexpr Char foreign(char32_t c) { return kForeign + Char(c); }
constexpr bool is_foreign(Char c) { return c >= kForeign; }
constexpr char32_t code_point_of(Char c) { return char32_t(c - kForeign); }

struct EditorState {
  Char* text = nullptr;  // the grid; owned by edit_file while the editor is open
  int line_count = 0;
  int line_width = kLineWidth;
  int window_rows = 0;  // text rows of the editor window
  int screen_size = 0;  // window_rows * line_width
  int buffer_end = 0;   // line_count * line_width
  // First character of the line on the window's first text row: a multiple of 78, never past
  // buffer_end - screen_size.
  int view_top = 0;
  int view_row = 0;     // 0 .. window_rows - 1
  int view_column = 0;  // 0 .. 77
  // view_top + view_row * 78 + view_column, set by the loop before every key; the stepping
  // operations move it ahead of the view for a moment.
  int cursor_offset = 0;
  // One past the last non-blank character (0 for an all-blank grid), as the editing loop
  // measured it before the current key; the keys' edits do not keep it up.
  int text_end = 0;
  int mark_first = 0, mark_last = 0;  // the block's lines from 1; 0 = unset
  int changed = 0;
  int insert_on = 1;
  int auto_reformat = 0;
  int screen_updates = 1;  // 0 while a command moves many lines: no per-line scrolling
  int pending_key = 0;     // taken by the loop instead of the keyboard; 0 = none
  // The text is UTF-8 (text_file.h): a typed character the code page lacks is kept as it is.
  int utf8 = 0;
  // Shown once by the status line in place of its text (a typed character refused).
  std::string status_note;
  void (*status_hook)() = nullptr;
  void (*command_hook)(int key) = nullptr;
  int initialised = 0;
};

extern EditorState editor_state;

// Everything the editor keeps back to its values at program start (the state record, the
// fields of the prompts, the search string), freeing nothing: the grid belongs to edit_file.
void reset_editor();

// --- The grid, for the editor's own operations ----------------------------------------------

inline Char* line_text(int line) { return editor_state.text + line * kLineWidth; }
inline int cursor_line() { return editor_state.view_top / kLineWidth + editor_state.view_row; }
inline Char* cursor_line_text() { return line_text(cursor_line()); }
inline int cursor_line_start() { return cursor_line() * kLineWidth; }
inline int current_cursor_offset() {
  const EditorState& e = editor_state;
  return e.view_top + e.view_row * kLineWidth + e.view_column;
}

bool line_blank(int line);
// Whether the last `count` characters of the grid are blanks (what opening a gap drops).
bool tail_blank(int count);
// Everything from `offset` on moves down by `count`; the last `count` characters fall off the
// end and the gap is blanked.
void open_gap(int offset, int count);
// Everything from `offset + count` on moves up to `offset`; the last `count` characters of the
// grid are blanked.
void close_gap(int offset, int count);
// Measures of a line: blanks back from column 77 to the last non-blank; the length of the
// first word (leading blanks skipped, both scans stopping before column 77); whether its
// first four characters are blanks (a line that starts a new paragraph).
int trailing_blanks(const Char* line);
int first_word_length(const Char* line);
bool starts_indented(const Char* line);

}  // namespace editor
