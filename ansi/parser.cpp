#include "ansi/parser.h"

#include <array>

namespace ansi {

namespace {

using State = Parser::State;

// Bytes fall into classes; a state's row says what each class does there.
enum Class : uint8_t {
  kC0,         // 00-06, 08-17, 19, 1C-1F
  kBel,        // 07: also ends an OSC string
  kCancel,     // 18 CAN, 1A SUB: abandon the sequence
  kEsc,        // 1B
  kInter,      // 20-2F intermediates
  kDigit,      // 30-39
  kColon,      // 3A sub-parameter separator
  kSemi,       // 3B parameter separator
  kPrivate,    // 3C-3F private markers < = > ?
  kBracket,    // 5B '[' : CSI after Esc
  kRBracket,   // 5D ']' : OSC after Esc
  kP,          // 50 'P' : DCS after Esc
  kSosPmApc,   // 58 'X', 5E '^', 5F '_' : strings after Esc
  kBackslash,  // 5C: ST after Esc
  kFinal,      // the rest of 40-7E
  kDel,        // 7F
  kHigh,       // 80-FF
  kClassCount
};

constexpr std::array<Class, 256> make_classes() {
  std::array<Class, 256> c{};
  for (int b = 0; b < 256; ++b) {
    Class k = kFinal;
    if (b < 0x20) k = kC0;
    else if (b < 0x30) k = kInter;
    else if (b < 0x3A) k = kDigit;
    else if (b == 0x3A) k = kColon;
    else if (b == 0x3B) k = kSemi;
    else if (b < 0x40) k = kPrivate;
    else if (b == 0x7F) k = kDel;
    else if (b >= 0x80) k = kHigh;
    c[b] = k;
  }
  c[0x07] = kBel;
  c[0x18] = c[0x1A] = kCancel;
  c[0x1B] = kEsc;
  c['['] = kBracket;
  c[']'] = kRBracket;
  c['P'] = kP;
  c['X'] = c['^'] = c['_'] = kSosPmApc;
  c['\\'] = kBackslash;
  return c;
}
constexpr std::array<Class, 256> kClass = make_classes();

enum class Action : uint8_t {
  kIgnore,
  kGround,       // ground state: print, execute or decode (ground_byte)
  kExecute,      // a C0 control inside a sequence
  kEscape,       // Esc: a new sequence starts, whatever was in progress
  kCancel,       // CAN, SUB: back to ground, nothing dispatched
  kCollect,      // an intermediate (or, in CSI entry, a private marker)
  kParam,        // a digit or separator
  kEscDispatch,  // final byte of an Esc sequence
  kCsiDispatch,  // final byte of a CSI sequence
  kCsiEnter,     // Esc [
  kStringEnter,  // Esc ] / P / X / ^ / _
  kStringPut,    // a byte of a string, dropped
  kStringEsc,    // Esc inside a string
  kStringBel,    // BEL in a string: the end of an OSC, a byte of the others
  kStringEnd,    // ST
  kReEscape,     // Esc in a string not followed by '\': that Esc starts a new sequence
  kToGround,     // end of an ignored sequence
};

struct Transition {
  Action action = Action::kIgnore;
  State next = State::kGround;
};

using Row = std::array<Transition, kClassCount>;
constexpr int kStates = int(State::kCount);

// One row per state, written out as the grammar reads (after the DEC parser's state diagram).
// A class a row does not name is ignored there, the state unchanged.
constexpr std::array<Row, kStates> make_table() {
  std::array<Row, kStates> t{};
  auto set = [&](State s, std::initializer_list<Class> classes, Action a, State next) {
    for (Class c : classes) t[int(s)][c] = {a, next};
  };
  auto stay = [&](State s) {
    for (int c = 0; c < kClassCount; ++c) t[int(s)][c] = {Action::kIgnore, s};
  };
  const auto kAllFinals = {kBracket, kRBracket, kP, kSosPmApc, kBackslash, kFinal};

  // Ground: every byte is text or a control, except Esc.
  for (int c = 0; c < kClassCount; ++c) t[int(State::kGround)][c] = {Action::kGround, State::kGround};
  set(State::kGround, {kEsc}, Action::kEscape, State::kEscape);

  // Every state but the strings: Esc starts afresh, CAN and SUB abandon, C0 executes.
  for (State s : {State::kEscape, State::kEscapeIntermediate, State::kCsiEntry,
                  State::kCsiParam, State::kCsiIntermediate, State::kCsiIgnore}) {
    stay(s);
    set(s, {kC0, kBel}, Action::kExecute, s);
    set(s, {kCancel}, Action::kCancel, State::kGround);
    set(s, {kEsc}, Action::kEscape, State::kEscape);
  }

  // Esc intermediate* final
  set(State::kEscape, {kInter}, Action::kCollect, State::kEscapeIntermediate);
  set(State::kEscape, {kDigit, kColon, kSemi, kPrivate, kFinal, kBackslash},
      Action::kEscDispatch, State::kGround);
  set(State::kEscape, {kBracket}, Action::kCsiEnter, State::kCsiEntry);
  set(State::kEscape, {kRBracket, kP, kSosPmApc}, Action::kStringEnter, State::kString);
  set(State::kEscapeIntermediate, {kInter}, Action::kCollect, State::kEscapeIntermediate);
  set(State::kEscapeIntermediate, {kDigit, kColon, kSemi, kPrivate}, Action::kEscDispatch,
      State::kGround);
  set(State::kEscapeIntermediate, kAllFinals, Action::kEscDispatch, State::kGround);

  // CSI private? params intermediate* final
  set(State::kCsiEntry, {kDigit, kColon, kSemi}, Action::kParam, State::kCsiParam);
  set(State::kCsiEntry, {kPrivate}, Action::kCollect, State::kCsiParam);
  set(State::kCsiEntry, {kInter}, Action::kCollect, State::kCsiIntermediate);
  set(State::kCsiEntry, kAllFinals, Action::kCsiDispatch, State::kGround);
  set(State::kCsiParam, {kDigit, kColon, kSemi}, Action::kParam, State::kCsiParam);
  set(State::kCsiParam, {kPrivate}, Action::kIgnore, State::kCsiIgnore);
  set(State::kCsiParam, {kInter}, Action::kCollect, State::kCsiIntermediate);
  set(State::kCsiParam, kAllFinals, Action::kCsiDispatch, State::kGround);
  set(State::kCsiIntermediate, {kInter}, Action::kCollect, State::kCsiIntermediate);
  set(State::kCsiIntermediate, {kDigit, kColon, kSemi, kPrivate}, Action::kIgnore,
      State::kCsiIgnore);
  set(State::kCsiIntermediate, kAllFinals, Action::kCsiDispatch, State::kGround);
  // A malformed sequence runs to its final byte and is dropped.
  set(State::kCsiIgnore, kAllFinals, Action::kToGround, State::kGround);

  // Strings: swallowed to ST (an OSC also to BEL); CAN and SUB abandon them.
  for (int c = 0; c < kClassCount; ++c) t[int(State::kString)][c] = {Action::kStringPut, State::kString};
  set(State::kString, {kBel}, Action::kStringBel, State::kGround);
  set(State::kString, {kCancel}, Action::kCancel, State::kGround);
  set(State::kString, {kEsc}, Action::kStringEsc, State::kStringEsc);
  for (int c = 0; c < kClassCount; ++c)
    t[int(State::kStringEsc)][c] = {Action::kReEscape, State::kEscape};
  set(State::kStringEsc, {kBackslash}, Action::kStringEnd, State::kGround);
  return t;
}
constexpr std::array<Row, kStates> kTable = make_table();

// The C0 codes that a code page 437 board's text shows as glyphs (the smileys, card suits,
// arrows of the art) rather than as controls: all but NUL, BEL, BS, HT, LF, VT, FF, CR, CAN,
// SUB and Esc. Under UTF-8 every C0 code is a control.
constexpr uint32_t kGlyphControls = ~((1u << 0x00) | (1u << 0x07) | (1u << 0x08) | (1u << 0x09) |
                                      (1u << 0x0A) | (1u << 0x0B) | (1u << 0x0C) | (1u << 0x0D) |
                                      (1u << 0x18) | (1u << 0x1A) | (1u << 0x1B));

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

Parser::Parser(Sink& sink, Charset charset) : sink_(sink), charset_(charset) {}

void Parser::reset() {
  state_ = State::kGround;
  clear();
  utf8_.reset();
  string_length_ = 0;
}

void Parser::clear() {
  seq_.param_count = 0;
  seq_.sub_mask = 0;
  seq_.private_marker = 0;
  seq_.intermediate_count = 0;
  seq_.final = 0;
  param_started_ = false;
  overflow_ = false;
}

void Parser::step(uint8_t b) {
  const Transition tr = kTable[int(state_)][kClass[b]];
  const State from = state_;
  state_ = tr.next;
  switch (tr.action) {
    case Action::kIgnore:
      break;
    case Action::kGround:
      ground_byte(b);
      break;
    case Action::kExecute:
      sink_.execute(b);
      break;
    case Action::kEscape:
      if (utf8_.pending()) [[unlikely]] {  // a character cut short by the sequence
        utf8_.reset();
        sink_.print(kReplacement);
      }
      clear();
      break;
    case Action::kCancel:
      clear();
      break;
    case Action::kCollect:
      if (from == State::kCsiEntry && b >= 0x3C) {
        seq_.private_marker = char(b);
      } else {
        collect(b);
      }
      break;
    case Action::kParam:
      param_byte(b);
      break;
    case Action::kEscDispatch:
      seq_.final = char(b);
      if (!overflow_) sink_.escape(seq_);
      break;
    case Action::kCsiDispatch:
      // A parameter that was started (even by a lone separator) counts.
      if (param_started_ && seq_.param_count < Sequence::kMaxParams) ++seq_.param_count;
      seq_.final = char(b);
      if (!overflow_) sink_.control(seq_);
      break;
    case Action::kCsiEnter:
      clear();
      break;
    case Action::kStringEnter:
      string_length_ = 0;
      string_is_osc_ = b == ']';
      break;

    case Action::kStringBel:
      if (string_is_osc_) break;
      state_ = State::kString;
      [[fallthrough]];
    case Action::kStringPut:
      if (++string_length_ > kMaxStringBytes) state_ = State::kGround;
      break;
    case Action::kStringEsc:
    case Action::kStringEnd:
    case Action::kToGround:
      break;
    case Action::kReEscape:
      clear();
      step(b);  // the byte after that Esc, in the escape state
      break;
  }
}

void Parser::collect(uint8_t b) {
  if (seq_.intermediate_count < Sequence::kMaxIntermediates)
    seq_.intermediates[seq_.intermediate_count++] = char(b);
  else
    overflow_ = true;
}

// Parameters: digits accumulate (saturating); ';' ends one, ':' ends one and marks the next
// as its sub-parameter. Those past kMaxParams are dropped.
void Parser::param_byte(uint8_t b) {
  int& n = seq_.param_count;
  if (b >= '0' && b <= '9') {
    if (!param_started_) {
      param_started_ = true;
      if (n < Sequence::kMaxParams) seq_.params[n] = 0;
    }
    if (n < Sequence::kMaxParams) {
      uint32_t v = uint32_t(seq_.params[n]) * 10 + (b - '0');
      seq_.params[n] = uint16_t(v > Sequence::kMaxValue ? Sequence::kMaxValue : v);
    }
    return;
  }
  // A separator: the parameter before it (empty if nothing was there) is done.
  if (!param_started_ && n < Sequence::kMaxParams) seq_.params[n] = 0;
  if (n < Sequence::kMaxParams) ++n;
  if (b == ':' && n < Sequence::kMaxParams && n < 32) seq_.sub_mask |= 1u << n;
  param_started_ = true;  // what follows a separator is a parameter, even if empty
  if (n < Sequence::kMaxParams) seq_.params[n] = 0;
}

void Parser::ground_byte(uint8_t b) {
  if (utf8_.pending() || (b >= 0x80 && charset_ == Charset::kUtf8)) {
    utf8_byte(b);
    return;
  }
  if (b >= 0x80) {
    sink_.print(b);  // code page 437's upper half
  } else if (b < 0x20) {
    if (charset_ == Charset::kCp437 && (kGlyphControls >> b & 1u))
      sink_.print(b);
    else if (b != 0x00 && b != 0x18 && b != 0x1A)
      sink_.execute(b);
  } else if (b == 0x7F) {
    if (charset_ == Charset::kCp437) sink_.print(b);  // the house glyph; a VT100 drops DEL
  } else {
    sink_.print(b);
  }
}

// UTF-8: a well-formed character prints as its code point; each maximal bad part prints as
// U+FFFD; a byte that cannot continue a character ends it and is then read on its own.
void Parser::utf8_byte(uint8_t b) {
  const int32_t c = utf8_.feed(b);
  if (c == platform::Utf8Decoder::kMore) return;
  if (c >= 0) {
    sink_.print(uint32_t(c));
  } else if (c == platform::Utf8Decoder::kCutShort) {
    sink_.print(kReplacement);
    ground_byte(b);
  } else {
    sink_.print(kReplacement);  // no character's start, or one refused once whole
  }
}

}  // namespace ansi
