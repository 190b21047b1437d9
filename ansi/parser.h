// The ANSI/VT100 parser: a push machine that turns received bytes into screen operations
// (characters to print, controls to execute, escape and control sequences to dispatch) for a
// Sink (the screen, screen.h). It never draws and never answers: what a sequence means is
// the sink's business. Every sequence is consumed whole, known or not; strings (OSC, DCS, SOS,
// PM, APC) are swallowed. Everything it holds is bounded: parameters, intermediates, string
// lengths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/utf8.h"

namespace ansi {

// Where received bytes are decoded: code page 437 (bulletin boards: every byte is a cell, and
// the C0 codes a board's art uses show as the PC's glyphs), or UTF-8 (a Linux console: code
// points, which the screen maps to code page 437).
enum class Charset : uint8_t { kCp437, kUtf8 };

// One escape or control sequence as the sink gets it.
struct Sequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxIntermediates = 2;
  static constexpr uint16_t kMaxValue = 65535;  // larger numbers saturate here

  uint16_t params[kMaxParams];  // 0 for an empty (defaulted) parameter
  int param_count = 0;
  // Bit i set: params[i] came after a ':' (a sub-parameter of the one before, as in 38:5:n).
  uint32_t sub_mask = 0;
  char private_marker = 0;  // '<', '=', '>' or '?' before the parameters; 0 for none
  char intermediates[kMaxIntermediates];
  int intermediate_count = 0;
  char final = 0;

  // Parameter i, or `fallback` when it is absent or 0 (the VT100's "0 means default").
  int param(int i, int fallback) const {
    return i < param_count && params[i] != 0 ? params[i] : fallback;
  }
  bool is_sub(int i) const { return i < 32 && (sub_mask >> i & 1u); }
  char intermediate() const { return intermediate_count ? intermediates[0] : 0; }
};

class Sink {
 public:
  virtual ~Sink() = default;
  // A character to show: a code page 437 byte (kCp437), or a code point (kUtf8; U+FFFD for
  // what did not decode).
  virtual void print(uint32_t c) = 0;
  // A C0 control (BEL, BS, HT, LF, VT, FF, CR, SO, SI, ...), also from inside a sequence.
  virtual void execute(uint8_t c) = 0;
  // ESC [intermediates] final, e.g. ESC 7, ESC ( 0, ESC # 8.
  virtual void escape(const Sequence& s) = 0;
  // CSI [private] [params] [intermediates] final, e.g. CSI 2 J, CSI ? 25 l.
  virtual void control(const Sequence& s) = 0;
};

class Parser {
 public:
  // Bytes of a string sequence (OSC, DCS, ...) swallowed before the parser gives up on its
  // end and shows what follows: a lost terminator must not hide the session for ever.
  static constexpr size_t kMaxStringBytes = 4096;

  enum class State : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kString,     // OSC, DCS, SOS, PM, APC: swallowed up to ST (an OSC's BEL)
    kStringEsc,  // Esc inside a string: ST if a backslash follows
    kCount
  };

  Parser(Sink& sink, Charset charset);

  void feed(uint8_t b) {
    // Printable ASCII between sequences is nearly all of what arrives.
    if (state_ == State::kGround && b >= 0x20 && b < 0x7F && !utf8_.pending()) {
      sink_.print(b);
      return;
    }
    step(b);
  }
  void feed(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) feed(bytes[i]);
  }
  // Back to ground, whatever was half received (a reset of the terminal).
  void reset();
  // Whether a printable ASCII byte now would only be printed (the sink's print, nothing
  // else): for owners that print such bytes themselves, on their sink's concrete type.
  bool takes_text() const { return state_ == State::kGround && !utf8_.pending(); }

  State state() const { return state_; }
  Charset charset() const { return charset_; }

 private:
  void step(uint8_t b);
  void ground_byte(uint8_t b);
  void utf8_byte(uint8_t b);
  void clear();
  void param_byte(uint8_t b);
  void collect(uint8_t b);

  Sink& sink_;
  Charset charset_;
  State state_ = State::kGround;
  Sequence seq_{};
  bool param_started_ = false;  // a digit or separator seen for the current parameter
  bool overflow_ = false;       // too many intermediates: the sequence is dropped
  size_t string_length_ = 0;
  bool string_is_osc_ = false;  // xterm's OSC may end with BEL; DCS and the rest only with ST
  platform::Utf8Decoder utf8_;
};

}  // namespace ansi
