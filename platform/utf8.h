// UTF-8 where the programs meet Linux: a character's bytes, and characters read back from
// bytes, a byte at a time (Utf8Decoder, behind the typed keys, the terminal's received text
// and the editor's files) or from a buffer. Code points are char32_t; code page 437 is
// cp437.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Appends the character's UTF-8 bytes (one to four). A code point past U+10FFFF or a
// surrogate has none: U+FFFD is appended in its place.
void append_utf8(std::string& out, char32_t c);

// A push machine: bytes in, characters out. A lead byte says how many continuation bytes
// follow; the character they make is checked once it is whole, so an overlong form, a
// surrogate or a code point past U+10FFFF is one bad character, whatever its length.
class Utf8Decoder {
 public:
  // What feed gives besides a code point.
  static constexpr int32_t kMore = -1;  // taken: the character goes on
  // Taken: a byte no character starts with (a stray continuation, C0, C1, F5-FF), or the last
  // byte of an overlong form, a surrogate or a code point past U+10FFFF.
  static constexpr int32_t kInvalid = -2;
  // The character begun before this byte ends unfinished; the byte is not taken: feed it
  // again, on its own.
  static constexpr int32_t kCutShort = -3;

  // The code point the byte completes (an ASCII byte alone is one), or one of the above.
  int32_t feed(uint8_t b) {
    if (left_ == 0 && b < 0x80) return b;
    return feed_multibyte(b);
  }
  // Inside a character: the next byte is its continuation, or cuts it short.
  bool pending() const { return left_ != 0; }
  void reset() { left_ = 0; }

 private:
  int32_t feed_multibyte(uint8_t b);

  uint32_t code_ = 0;
  uint32_t min_ = 0;  // the smallest code point the lead byte may encode (no overlongs)
  int left_ = 0;      // continuation bytes still to come
};

// The UTF-8 character that starts `bytes` (`n` of them available): its length, with its code
// point in `c`; 0 when they start no character (a stray continuation byte, an overlong form,
// a surrogate, past U+10FFFF, a lead byte whose continuation is missing or cut short by `n`).
int decode_utf8(const uint8_t* bytes, size_t n, char32_t& c);

}  // namespace platform
