// Line blocks: the marked lines (editor_state.mark_first .. mark_last, from 1) and what the
// block keys do with them. The marks are line numbers and do not follow the text.
#pragma once

namespace editor {

void mark_begin();
void mark_end();
void hide_block();
void delete_block();
// The block in front of the cursor line; `move` removes it from where it was.
void move_copy_block(int move);

inline constexpr char kNoBlock[] = "No block marked ...";
inline constexpr char kIntoItself[] = "Don't move/copy a block into itself";
inline constexpr char kNoRoom[] = "Not enough room...";

}  // namespace editor
