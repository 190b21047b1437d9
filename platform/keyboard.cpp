#include "platform/keyboard.h"

namespace platform {

void Keyboard::push_word(uint8_t ch, uint8_t scan) {
  if (words_.size() >= kCapacity) return;
  words_.emplace_back(ch, scan);
}

void Keyboard::push_key(int code) {
  if (code <= 0 || code > 255) return;
  // Codes of 128 and up travel as extended keys; a typed character 128-255 reads the same.
  if (code >= 128)
    push_word(0, uint8_t(code - 128));
  else
    push_word(uint8_t(code), 0);
}

void Keyboard::replace(std::initializer_list<std::pair<uint8_t, uint8_t>> words) {
  clear();
  for (auto w : words) push_word(w.first, w.second);
}

int Keyboard::read_byte() {
  if (pending_scan_ >= 0) {
    const int s = pending_scan_;
    pending_scan_ = -1;
    return s;
  }
  if (words_.empty()) return -1;
  auto [ch, scan] = words_.front();
  words_.pop_front();
  if (ch == 0) pending_scan_ = scan;
  return ch;
}

void Keyboard::clear() {
  words_.clear();
  pending_scan_ = -1;
}

}  // namespace platform
