/*
 * Both readers drain one queue; an extended key half taken by read_byte leaves its scan code in
 * pending_scan_, which either reader serves before the queue.
 */
#include "platform/keyboard.h"

#include "platform/cp437.h"
#include "platform/keys.h"

namespace platform {

void Keyboard::push_word(uint8_t ch, uint8_t scan) {
  push_key(ch == 0 ? keys::extended(scan) : ch);
}

void Keyboard::push_key(int code) {
  // Ctrl-PgUp's scan code (132) puts it past 255: dropped, as the programs give it no meaning.
  const bool key = (code > 0 && code <= 255) ||
                   (keys::is_character(code) && keys::code_point(code) <= 0x10FFFF);
  if (!key || keys_.size() >= kCapacity) return;
  keys_.push_back(code);
}

void Keyboard::replace(std::initializer_list<std::pair<uint8_t, uint8_t>> words) {
  clear();
  for (auto w : words) push_word(w.first, w.second);
}

int Keyboard::read_key() {
  // read_byte has already returned this key's 0, so the whole code is rebuilt from the scan code.
  if (pending_scan_ >= 0) {
    const int s = pending_scan_;
    pending_scan_ = -1;
    return keys::extended(s);
  }
  if (keys_.empty()) return -1;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

int Keyboard::read_byte() {
  if (pending_scan_ >= 0) {
    const int s = pending_scan_;
    pending_scan_ = -1;
    return s;
  }
  if (keys_.empty()) return -1;
  const int k = keys_.front();
  keys_.pop_front();
  // Tested before kExtended, since a character code above 255 would pass that test too and be
  // split as a scan code.
  if (keys::is_character(k)) {
    return unicode_to_cp437(keys::code_point(k)).value_or('?');
  }
  if (k >= keys::kExtended) {
    pending_scan_ = k - keys::kExtended;
    return 0;
  }
  return k;
}

void Keyboard::clear() {
  keys_.clear();
  // A scan code left here would be read ahead of the keys queued next.
  pending_scan_ = -1;
}

}  // namespace platform
