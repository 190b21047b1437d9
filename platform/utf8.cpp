/*
 * Turns code points into UTF-8 bytes and back. The decoder holds a partly read character between
 * calls, and decode_utf8 runs a fresh decoder over a buffer until it gives a character or fails.
 */
#include "platform/utf8.h"

namespace platform {

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    // The lead byte carries the top bits and the next byte the low six: U+00E9 becomes C3 A9.
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

int32_t Utf8Decoder::feed_multibyte(uint8_t b) {
  if (left_ != 0) {
    if ((b & 0xC0) != 0x80) {
      // Clearing the count makes the same byte, fed again, count as the start of a character.
      left_ = 0;
      return kCutShort;
    }
    code_ = (code_ << 6) | (b & 0x3F);
    if (--left_ != 0) return kMore;
    // min_ catches overlong forms: E0 80 80 decodes to 0, below the 0x800 set by its lead byte.
    const bool bad = code_ < min_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF);
    return bad ? kInvalid : int32_t(code_);
  }
  if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F, left_ = 1, min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F, left_ = 2, min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07, left_ = 3, min_ = 0x10000;
  } else {
    return kInvalid;
  }
  return kMore;
}

int decode_utf8(const uint8_t* bytes, size_t n, char32_t& c) {
  Utf8Decoder d;
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = d.feed(bytes[i]);
    if (r >= 0) {
      c = char32_t(r);
      return int(i + 1);
    }
    if (r != Utf8Decoder::kMore) return 0;
  }
  return 0;  // cut short by `n`
}

}  // namespace platform
