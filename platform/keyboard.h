// The BIOS keyboard buffer: key words (character, scan code) in arrival order, read the way
// DOS direct console input returns them (an extended key as 0, then its scan code).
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

  // Queues a key code (1-255 ordinary, 128+scan extended: extended codes are queued as 0 +
  // scan). A full buffer drops the key, as the BIOS does.
  void push_key(int code);
  void push_word(uint8_t ch, uint8_t scan);
  // Replaces whatever is typed ahead with these words (the script's quit does this).
  void replace(std::initializer_list<std::pair<uint8_t, uint8_t>> words);

  bool waiting() const { return pending_scan_ >= 0 || !words_.empty(); }
  // DOS function 07h: one byte; -1 when nothing is waiting.
  int read_byte();
  void clear();

 private:
  std::deque<std::pair<uint8_t, uint8_t>> words_;
  int pending_scan_ = -1;
};

}  // namespace platform
