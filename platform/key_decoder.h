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

#include "platform/utf8.h"

namespace platform {

// Decisions where terminals are ambiguous:
// - The delay runs from the last byte of what is pending, so a sequence that trickles in
//   over a slow link still decodes as long as no gap reaches kEscDelayUs.
// - Esc + letter is Alt-letter, Esc + digit is F1..F10 (Alt-1..Alt-0); Esc + any other byte is
//   Esc, then that byte. "Esc O" and "Esc P" alone at the delay are Alt-O and Alt-P; "Esc ["
//   alone is dropped (Alt-[ has no code).
// - Esc Esc: the first Esc waits for the next byte. If it opens a sequence ("[" or "O") the
//   first Esc is that key's Alt (rxvt and old tmux send Alt-F7 as Esc Esc [18~); otherwise
//   the first is Esc and the second starts afresh. At the delay both are Esc.
// - A modifier the PC has no code for gives the plain key (Shift-Up is Up, Ctrl-F1 is F1).
// - A byte that cannot continue a sequence ends it unread and is then decoded on its own.
// - Sequences longer than kMaxSequence are dropped whole: the rest is swallowed up to their
//   final byte, so none of it leaks as keys.
// - A UTF-8 character is one key, keys::character(code point), whatever code page 437 has;
//   malformed UTF-8 (cut short, overlong, a surrogate, a stray continuation byte) is dropped.
class KeyDecoder {
 public:
  // How long an Esc waits for a following byte before it counts as the Esc key.
  static constexpr int64_t kEscDelayUs = 40'000;
  // Longest escape sequence kept; terminal strings (OSC, DCS) are swallowed, not kept.
  static constexpr size_t kMaxSequence = 64;

  KeyDecoder();

  // Feeds bytes typed at `now_us`; every key completed is appended to `out`. What was pending
  // from earlier and is past its delay is resolved first, as `advance` would.
  void feed(const uint8_t* bytes, size_t n, int64_t now_us, std::vector<int>& out);
  // Resolves what is pending once its delay has passed (a lone Esc becomes 27; an incomplete
  // sequence is dropped, or yields what it can).
  void advance(int64_t now_us, std::vector<int>& out);
  // When `advance` must next be called; -1 when nothing is pending.
  int64_t deadline_us() const;

  // Adds (or overrides) a sequence from the host terminal's description (terminfo). It must
  // be a whole escape sequence (Esc plus at least one byte); others are ignored, as are keys
  // outside 1-255. An added sequence also serves as the base of its xterm-modified forms.
  void add_sequence(std::string_view sequence, int key);

 private:
  enum class State : uint8_t {
    kGround,     // between keys (possibly inside a UTF-8 character)
    kEsc,        // Esc seen
    kEscEsc,     // Esc Esc seen
    kCsi,        // Esc [ ...
    kSs3,        // Esc O ...
    kLinuxF,     // Esc [ [ : one more byte names F1..F5
    kDcsEntry,   // Esc P : a terminal string, or Alt-P
    kString,     // inside OSC or DCS, up to BEL (OSC only) or Esc backslash
    kStringEsc,  // Esc seen inside a string
    kMouse,      // the three raw bytes after Esc [ M
  };

  void step(uint8_t b, std::vector<int>& out);
  void ground(uint8_t b, std::vector<int>& out);
  void after_esc(uint8_t b, std::vector<int>& out);
  void in_sequence(uint8_t b, std::vector<int>& out);
  void begin(State state, std::string_view bytes);
  void append(uint8_t b);
  void complete(std::vector<int>& out);
  void reset();
  int lookup(std::string_view sequence) const;
  int decode_modified(std::string_view sequence) const;

  std::vector<std::pair<std::string, int>> extra_;
  std::string pending_;  // the sequence so far, from its Esc (an Alt-prefix Esc excluded)
  State state_ = State::kGround;
  bool alt_prefix_ = false;  // an extra Esc came before the sequence
  bool overflow_ = false;    // the sequence outgrew kMaxSequence: swallow it to its end
  bool string_is_osc_ = false;
  int mouse_left_ = 0;
  int64_t pending_since_ = -1;  // arrival of the last byte of what is pending
  Utf8Decoder utf8_;
};

}  // namespace platform
