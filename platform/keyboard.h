// The BIOS keyboard buffer: keys in arrival order, read whole (read_key) or the way DOS direct
// console input returns them (read_byte: an extended key as 0, then its scan code).
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <utility>

namespace platform {

class Keyboard {
 public:
  static constexpr size_t kCapacity = 256;

  // Queues a key code (keys.h). A full buffer drops the key, as the BIOS does; codes that are
  // no key are ignored.
  void push_key(int code);
  // A BIOS key word: 0 and a scan code is an extended key, anything else its character.
  void push_word(uint8_t ch, uint8_t scan);
  // Replaces whatever is typed ahead with these words (the script's quit does this).
  void replace(std::initializer_list<std::pair<uint8_t, uint8_t>> words);

  bool waiting() const { return pending_scan_ >= 0 || !keys_.empty(); }
  // The next key whole (the rest of an extended key half read by read_byte included); -1
  // when nothing is waiting.
  int read_key();
  // DOS function 07h: one byte; -1 when nothing is waiting. A character key beyond ASCII has
  // no byte of DOS's: it reads as its code page 437 byte, or '?'.
  int read_byte();
  void clear();

 private:
  std::deque<int> keys_;
  int pending_scan_ = -1;
};

}  // namespace platform
