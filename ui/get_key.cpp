/*
 * Passes on the machine's keys, runs the hook kept in key_state on its hot key, and converts
 * character keys to code page 437.
 */
#include "ui/get_key.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace ui {

KeyState key_state;

void set_key_hook(void (*hook)(), int hot_key) {
  key_state.hook = hook;
  key_state.hot_key = hot_key;
}

void reset_key_state() { key_state = KeyState{}; }

int get_key() {
  for (;;) {
    const int key = platform::pc().read_key();
    if (key_state.hook && key == key_state.hot_key) {
      // The hook may call get_key itself, as show_help does, so the hot key can re-enter it;
      // show_help's `showing` flag makes that second call return at once.
      key_state.hook();
      continue;
    }
    return key;
  }
}

int character_byte(int key) {
  if (!keys::is_character(key)) return -1;
  const auto byte = platform::unicode_to_cp437(keys::code_point(key));
  return byte ? *byte : -1;
}

std::string refused_character_note(int key, const char* what) {
  char text[80];
  std::snprintf(text, sizeof text, "U+%04X is not in code page 437: %s",
                unsigned(keys::code_point(key)), what);
  return text;
}

}  // namespace ui
