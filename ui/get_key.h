// Reading keys: one key code per call (extended keys as 128 + scan code, keys.h), with the
// hot key that runs the key hook (the help display, once its index is loaded) from anywhere.
#pragma once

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

}  // namespace ui
