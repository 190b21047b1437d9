// Reading keys: one key code per call (extended keys as 128 + scan code, characters beyond
// ASCII as keys::character, keys.h), with the hot key that runs the key hook (the help display,
// once its index is loaded) from anywhere; and what a typed character is in code page 437.
#pragma once

#include <string>

namespace ui {

struct KeyState {
  void (*hook)() = nullptr;
  int hot_key = 0;
};

extern KeyState key_state;

void set_key_hook(void (*hook)(), int hot_key);
void reset_key_state();

// Waits for a key. While a hook is installed its hot key runs the hook and is never returned.
int get_key();

// The code page 437 byte a character key stands for; -1 when the code page lacks the
// character, or the key is no character key (ordinary keys are their own bytes already).
int character_byte(int key);
// The status line's note for a character key refused, `what` saying what did not happen:
// "U+20AC is not in code page 437: not sent".
std::string refused_character_note(int key, const char* what);

}  // namespace ui
