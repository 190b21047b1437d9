// Keeping prose inside the 78-column lines: word wrap while typing, the paragraph (or marked
// block) reformat of F2 and the automatic reformat after deletions and splits. A word is a
// run of non-blanks within one line; reformatted words keep to columns 0-76. Columns from 0.
#pragma once

#include "editor/editor_state.h"

namespace editor {

// After a character typed in column c0 left a character in column 77: the line's last word
// goes to the front of the next line, or to a new line below, and the cursor follows the
// typed character. The caller has made sure it can (can_wrap_last_word).
void wrap_last_word(int c0);
// Whether wrap_last_word could move the last word of `line`, were it grid line `line_index`
// holding these 78 characters, without pushing text off the grid's end.
bool can_wrap_last_word(const Char* line, int line_index);
// Insert mode at a line whose column 77 holds a character: before the typed character
// pushes it out of the line, the word it ends is moved on to the next line as word wrap
// moves words (a word filling the whole line gives up only its last character); the cursor
// follows when it stood in that word. False, with nothing changed, when there is no room.
bool carry_line_end(int c0);

// Re-flows the paragraph from the cursor line, or the marked block, from column `start` of
// its first line; clears the marks. A re-flow that would need more lines than the grid has
// free is refused with "End of buffer..." and changes nothing.
void reformat_paragraph(int start);
// With automatic reformat on, reformats the paragraph from the cursor line when the next
// line's first word would fit at its end; the block marks survive it.
void reformat_after_edit(int start);

}  // namespace editor
