#include "ui/get_key.h"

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
    int key = platform::pc().read_key_byte();
    if (key == 0) key = platform::pc().read_key_byte() | keys::kExtended;
    if (key_state.hook && key == key_state.hot_key) {
      key_state.hook();
      continue;
    }
    return key;
  }
}

}  // namespace ui
