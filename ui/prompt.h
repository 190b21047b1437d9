// A prompt of one field on the bottom three rows (a titled window over the whole width): the
// question a command asks before it does anything, such as the number to dial or the script
// to run. The window is closed again before it returns; positions are screen rows from 1.
#pragma once

namespace ui {

constexpr int kMaxPromptLength = 64;

// Asks for up to `length` characters (at most kMaxPromptLength) under `title`, `label` in
// front of the field, F1 showing `help_key`. `text` (length + 1 bytes) gets what was typed,
// its trailing blanks cut. Returns the key that ended the prompt: Esc means no answer.
int ask_line(const char* title, const char* label, char* text, int length, const char* help_key);

}  // namespace ui
