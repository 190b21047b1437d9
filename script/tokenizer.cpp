#include "script/tokenizer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/script_error.h"

namespace script {

namespace {

// --- Byte classes: every decision the scanner makes about a byte, in one table -----------

enum ByteClass : uint8_t {
  kOther,        // an unrecognized token of one character
  kBlank,        // blank and tab: the only white space
  kNewline,      // a token of its own: the line marker
  kLetter,       // letters and "_": start a name, continue a name or number
  kDigit,        // start a number, continue a name or number
  kOperator,     // one of the operator set
  kSingleQuote,  // starts a character constant
  kDoubleQuote,  // starts a string literal
};

constexpr std::array<ByteClass, 256> make_classes() {
  std::array<ByteClass, 256> t{};
  t[' '] = t['\t'] = kBlank;
  t['\n'] = kNewline;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  t['_'] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  for (unsigned char c : std::string_view(",{}()=!*<>&|;[]/+-")) t[c] = kOperator;
  t['\''] = kSingleQuote;
  t['"'] = kDoubleQuote;
  return t;
}
constexpr std::array<ByteClass, 256> kClass = make_classes();

bool word_char(int c) { return c >= 0 && (kClass[c] == kLetter || kClass[c] == kDigit); }

struct Keyword {
  const char* text;
  uint8_t code;
};
constexpr Keyword kKeywords[] = {
    {"for", code::kFor},   {"while", code::kWhile},   {"if", code::kIf},
    {"else", code::kElse}, {"int", code::kInt},       {"char", code::kChar},
    {"return", code::kReturn}, {"break", code::kBreak},
};

// Escape sequences: the character after a backslash to the code it stands for; any other
// character stands for itself.
int escape(int c) {
  switch (c) {
    case '0': return 0;
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return c;
  }
}

constexpr int kEof = -1;

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view s) : s_(s) {}
  size_t read(uint8_t* buf, size_t cap) override {
    const size_t n = std::min(cap, s_.size() - pos_);
    std::memcpy(buf, s_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

class Tokenizer {
 public:
  Tokenizer(ByteSource& source, TokenProgram& out) : source_(source), p_(out) {
    text_.reserve(kTokenTextMax + 2);
  }

  void run() {
    for (;;) {
      if (p_.length >= kProgramLimit) fail(kTokenOverflow, "");
      const int c = scan();
      store(uint8_t(c));
      if (c == code::kEnd) return;
    }
  }

 private:
  // --- The three readers ------------------------------------------------------------

  // The plain reader: the next byte or kEof. Carriage returns are dropped; Ctrl-Z and byte
  // 255 end the file. A newline counts once, when it first comes from the file.
  int plain() {
    if (pushed_count_ > 0) return pushed_[--pushed_count_];
    for (;;) {
      if (ended_) return kEof;
      if (chunk_pos_ == chunk_len_) {
        chunk_len_ = source_.read(chunk_, sizeof chunk_);
        chunk_pos_ = 0;
        if (chunk_len_ == 0) {
          ended_ = true;
          return kEof;
        }
      }
      const uint8_t b = chunk_[chunk_pos_++];
      if (b == 13) continue;
      if (b == 26 || b == 255) {
        ended_ = true;
        return kEof;
      }
      if (b == '\n') ++line_counter_;
      return b;
    }
  }
  // Left to be read again (at most two are ever pending: a character after "/" and the "/").
  void unread(int c) { pushed_[pushed_count_++] = c; }

  int strict() {
    const int c = plain();
    if (c == kEof) fail(kUnexpectedEnd, "");
    return c;
  }

  // Comments read as one blank; they do not nest. A "/" not followed by "*" is itself.
  int outside_comments() {
    const int c = plain();
    if (c != '/') return c;
    const int d = plain();
    if (d != '*') {
      unread(d);
      return '/';
    }
    for (;;) {
      int e = strict();
      while (e == '*') {
        e = strict();
        if (e == '/') return ' ';
      }
    }
  }

  // --- One token ------------------------------------------------------------------------

  // The code of the next token; its text, for I, C and s, in text_.
  int scan() {
    text_.clear();
    int c = outside_comments();
    while (c >= 0 && kClass[c] == kBlank) c = outside_comments();
    if (c == kEof) return code::kEnd;
    switch (kClass[c]) {
      case kSingleQuote: return character_constant();
      case kDoubleQuote: return string_literal();
      case kNewline: return code::kLine;
      case kOperator: return operator_token(c);
      case kLetter:
      case kDigit: return word(c);
      default: break;
    }
    text_.assign(1, char(c));
    fail(kUnrecognized, text_);
  }

  int character_constant() {
    int c = strict();
    if (c == '\\') c = escape(strict());
    if (strict() != '\'') fail(kMissing, "'");
    text_ = std::to_string(c);
    return code::kConstant;
  }

  int string_literal() {
    bool stored_all = true;  // a zero byte ends the stored text; reading goes on to the quote
    for (;;) {
      int c = strict();
      if (c == '"') return code::kString;
      if (c == '\\') c = escape(strict());
      if (c == 0) stored_all = false;
      if (!stored_all) continue;
      if (text_.size() == size_t(kTokenTextMax)) fail(kUnrecognized, "\"" + text_);
      text_ += char(c);
    }
  }

  int operator_token(int c) {
    const int d = strict();
    auto two = [&](int second, uint8_t both) -> int {
      if (d == second) return both;
      unread(d);
      return c;
    };
    switch (c) {
      case '&':
        if (d == '&') return code::kAnd;
        unread(d);
        return code::kAddressOf;
      case '|':
        if (d != '|') fail(kMissing, "|");
        return code::kOr;
      case '+': return two('+', code::kIncrement);
      case '-': return two('-', code::kDecrement);
      case '!': return two('=', code::kNotEqual);
      case '<': return two('=', code::kLessEqual);
      case '=': return two('=', code::kEqual);
      case '>': return two('=', code::kGreaterEqual);
      default:  // a single-character operator
        unread(d);
        return c;
    }
  }

  int word(int c) {
    text_.assign(1, char(c));
    for (;;) {
      const int d = outside_comments();
      if (!word_char(d)) {
        unread(d);
        break;
      }
      if (text_.size() == size_t(kTokenTextMax)) fail(kUnrecognized, text_);
      text_ += char(d);
    }
    for (const Keyword& k : kKeywords)
      if (text_ == k.text) return k.code;
    if (kClass[uint8_t(text_[0])] == kLetter) return code::kName;
    return number();
  }

  // A number: at most 6 characters, decimal digits only (kept as written) or "0x" and hex
  // digits (stored as the signed 16-bit value).
  int number() {
    const bool hex = text_.size() >= 2 && text_[0] == '0' && text_[1] == 'x';
    bool decimal = true;
    for (char ch : text_) decimal = decimal && kClass[uint8_t(ch)] == kDigit;
    if (text_.size() > 6 || !(decimal || hex)) fail(kUnrecognized, text_);
    if (hex) {
      uint16_t v = 0;
      for (size_t i = 2; i < text_.size(); ++i) {
        const int ch = uint8_t(text_[i]);
        // Any non-digit counts its lower-case code minus 87, so "a"-"f" count 10 to 15.
        const int digit = kClass[ch] == kDigit ? ch - '0' : (ch | 0x20) - 87;
        v = uint16_t(v * 16 + digit);
      }
      text_ = std::to_string(int16_t(v));
    }
    return code::kConstant;
  }

  // --- Storing ------------------------------------------------------------------------

  void store(uint8_t c) {
    p_.bytes[p_.length++] = c;
    if (c == code::kLine) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%03u", unsigned(line_counter_ % 1000));
      std::memcpy(p_.bytes + p_.length, digits, 3);
      p_.marker_position[p_.marker_count] = uint16_t(p_.length - 1);
      p_.marker_line[p_.marker_count] = line_counter_;
      ++p_.marker_count;
      p_.length += 3;
    } else if (c == code::kName || c == code::kConstant || c == code::kString) {
      std::memcpy(p_.bytes + p_.length, text_.data(), text_.size());
      p_.length += int(text_.size()) + 1;  // the buffer is zero: the terminator is there
    }
  }

  [[noreturn]] void fail(int code, const std::string& detail) {
    // While tokenizing the cursor is the write position: the line of the last marker.
    throw ScriptError{code, detail, p_.line_at(p_.length)};
  }

  ByteSource& source_;
  TokenProgram& p_;
  uint8_t chunk_[4096];
  size_t chunk_len_ = 0, chunk_pos_ = 0;
  bool ended_ = false;
  int pushed_[2] = {};
  int pushed_count_ = 0;
  uint32_t line_counter_ = 1;
  std::string text_;  // reserved once; at most kTokenTextMax characters
};

}  // namespace

TokenProgram tokenize_script(ByteSource& source) {
  TokenProgram program;
  Tokenizer(source, program).run();
  return program;
}

TokenProgram tokenize_script(std::string_view source) {
  StringSource s(source);
  return tokenize_script(s);
}

}  // namespace script
