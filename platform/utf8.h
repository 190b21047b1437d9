// UTF-8 where the programs meet Linux: a character's bytes, and a character read back from
// bytes. Code points are char32_t; code page 437 is cp437.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Appends the character's UTF-8 bytes (one to four). A code point past U+10FFFF or a
// surrogate has none: U+FFFD is appended in its place.
void append_utf8(std::string& out, char32_t c);

// The UTF-8 character that starts `bytes` (`n` of them available): its length, with its code
// point in `c`; 0 when they start no character (a stray continuation byte, an overlong form,
// a surrogate, past U+10FFFF, a lead byte whose continuation is missing or cut short by `n`).
int decode_utf8(const uint8_t* bytes, size_t n, char32_t& c);

}  // namespace platform
