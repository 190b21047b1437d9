// Find and Find Again: the prompt for the search string (a 70-character field, blanked each
// time the editor is entered) and the forward search from just after the cursor to the end of
// the text, exact and with case significant.
#pragma once

namespace editor {

constexpr int kFindFieldLength = 70;

// The field and the search string blank again (a search string of 70 blanks, as the blank
// field gives).
void reset_find();
// The prompt on screen rows 23-25; false when Esc cancelled it.
bool prompt_find();
// Moves the cursor to the next occurrence, scrolling the view only when it lies below the
// window; "Not found ..." when there is none.
void find_again();

}  // namespace editor
