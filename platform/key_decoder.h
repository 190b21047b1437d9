// The keyboard decoder: a push machine that turns the bytes a host terminal sends for typed
// keys into the PC's key codes (keys.h). It never reads a clock or a descriptor: the caller
// feeds bytes with the time they arrived and calls `advance` when `deadline_us` has passed, so
// a lone Esc is decided only once its delay is over. Times are microseconds of any monotonic
// clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class KeyDecoder {
 public:
  // How long an Esc waits for a following byte before it counts as the Esc key.
  static constexpr int64_t kEscDelayUs = 40'000;

  KeyDecoder();

  // Feeds bytes typed at `now_us`; every key completed is appended to `out`.
  void feed(const uint8_t* bytes, size_t n, int64_t now_us, std::vector<int>& out);
  // Resolves what is pending once its delay has passed (a lone Esc becomes 27; an incomplete
  // sequence is dropped, or yields what it can).
  void advance(int64_t now_us, std::vector<int>& out);
  // When `advance` must next be called; -1 when nothing is pending.
  int64_t deadline_us() const;

  // Adds (or overrides) a sequence from the host terminal's description (terminfo).
  void add_sequence(std::string_view sequence, int key);

 private:
  struct Impl;
  std::vector<std::pair<std::string, int>> extra_;
  std::string pending_;
  int64_t pending_since_ = -1;
  uint32_t utf8_code_ = 0;
  int utf8_left_ = 0;
};

}  // namespace platform
