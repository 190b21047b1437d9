// The keyboard decoder's tables and state machine. Escape sequences are cut by the CSI/SS3
// grammar (parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E); a completed
// sequence is looked up whole, then as an xterm-modified form of a table entry. Whatever is
// not in a table decodes to nothing.
#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/keys.h"

namespace platform {
namespace {

constexpr uint8_t kEscByte = 0x1B;

// The unmodified sequences of xterm (normal and application modes), tmux and screen, and
// the linux console's and rxvt's variants. Keys whose code is beyond 255 (F11, F12), the
// keypad's centre key, bracketed-paste markers, focus and mouse reports and the terminal's
// answers are absent on purpose: they decode to nothing.
struct Sequence {
  std::string_view bytes;
  int key;
};
constexpr Sequence kSequences[] = {
    // Cursor keys: normal mode (CSI) and application mode (SS3).
    {"\033[A", keys::kUp}, {"\033[B", keys::kDown}, {"\033[C", keys::kRight},
    {"\033[D", keys::kLeft}, {"\033[H", keys::kHome}, {"\033[F", keys::kEnd},
    {"\033OA", keys::kUp}, {"\033OB", keys::kDown}, {"\033OC", keys::kRight},
    {"\033OD", keys::kLeft}, {"\033OH", keys::kHome}, {"\033OF", keys::kEnd},
    {"\033[Z", keys::kShiftTab},
    // Editing keypad, vt220 numbering (1 and 4 are tmux's and the console's Home and End,
    // 7 and 8 rxvt's).
    {"\033[1~", keys::kHome}, {"\033[2~", keys::kIns}, {"\033[3~", keys::kDel},
    {"\033[4~", keys::kEnd}, {"\033[5~", keys::kPgUp}, {"\033[6~", keys::kPgDn},
    {"\033[7~", keys::kHome}, {"\033[8~", keys::kEnd},
    // F1-F4: SS3 unmodified; the CSI letter forms are the base of xterm's "CSI 1 ; m P".
    {"\033OP", keys::kF1}, {"\033OQ", keys::kF2}, {"\033OR", keys::kF3}, {"\033OS", keys::kF4},
    {"\033[P", keys::kF1}, {"\033[Q", keys::kF2}, {"\033[R", keys::kF3}, {"\033[S", keys::kF4},
    // F1-F10, vt220 numbering (16 is skipped).
    {"\033[11~", keys::kF1}, {"\033[12~", keys::kF2}, {"\033[13~", keys::kF3},
    {"\033[14~", keys::kF4}, {"\033[15~", keys::kF5}, {"\033[17~", keys::kF6},
    {"\033[18~", keys::kF7}, {"\033[19~", keys::kF8}, {"\033[20~", keys::kF9},
    {"\033[21~", keys::kF10},
    // Linux console F1-F5.
    {"\033[[A", keys::kF1}, {"\033[[B", keys::kF2}, {"\033[[C", keys::kF3},
    {"\033[[D", keys::kF4}, {"\033[[E", keys::kF5},
    // rxvt: Shift-arrows (CSI), Ctrl-arrows (SS3).
    {"\033[a", keys::kUp}, {"\033[b", keys::kDown}, {"\033[c", keys::kRight},
    {"\033[d", keys::kLeft},
    {"\033Oa", keys::kUp}, {"\033Ob", keys::kDown}, {"\033Oc", keys::kCtrlRight},
    {"\033Od", keys::kCtrlLeft},
    // Numeric keypad in application mode: the characters its keys carry.
    {"\033Op", '0'}, {"\033Oq", '1'}, {"\033Or", '2'}, {"\033Os", '3'}, {"\033Ot", '4'},
    {"\033Ou", '5'}, {"\033Ov", '6'}, {"\033Ow", '7'}, {"\033Ox", '8'}, {"\033Oy", '9'},
    {"\033OM", keys::kEnter}, {"\033Oj", '*'}, {"\033Ok", '+'}, {"\033Ol", ','},
    {"\033Om", '-'}, {"\033On", '.'}, {"\033Oo", '/'}, {"\033OX", '='},
};

// Modifier bits as xterm numbers them (its parameter is 1 + these); Meta counts as Alt.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// The modified keys the PC has codes for; any other modifier gives the plain key. Shift with
// another modifier is ignored (the PC's Ctrl-Shift-Left is Ctrl-Left), and alone it counts
// only on PgUp and PgDn (the scrollback's keys); Ctrl with Alt has no code.
struct ModifiedKey {
  int base;
  int modifier;
  int key;
};
constexpr ModifiedKey kModifiedKeys[] = {
    {keys::kLeft, kCtrl, keys::kCtrlLeft}, {keys::kRight, kCtrl, keys::kCtrlRight},
    {keys::kHome, kCtrl, keys::kCtrlHome}, {keys::kEnd, kCtrl, keys::kCtrlEnd},
    {keys::kPgUp, kCtrl, keys::kCtrlPgUp}, {keys::kPgDn, kCtrl, keys::kCtrlPgDn},
    {keys::kF7, kAlt, keys::kAltF7},
    {keys::kPgUp, kShift, keys::kShiftPgUp}, {keys::kPgDn, kShift, keys::kShiftPgDn},
    {keys::kF5, kCtrl, keys::kCtrlF5},     {keys::kF6, kCtrl, keys::kCtrlF6},
    {keys::kF7, kCtrl, keys::kCtrlF7},
};

int with_modifiers(int key, int mods) {
  const bool ctrl = mods & kCtrl, alt = mods & (kAlt | kMeta);
  const int which = ctrl && !alt   ? kCtrl
                    : alt && !ctrl ? kAlt
                    : !ctrl && !alt && (mods & kShift) ? kShift
                                                       : 0;
  if (which == 0) return key;
  for (const ModifiedKey& m : kModifiedKeys)
    if (m.base == key && m.modifier == which) return m.key;
  return key;
}

// xterm's modifier parameter (2-16) as bits; -1 when it is not one.
int modifier_bits(int param) { return param >= 1 && param <= 16 ? param - 1 : -1; }

// Numeric parameters of a sequence body: "n;n;...", digits and ';' only. An empty number
// counts as 0, which no form below accepts.
struct Params {
  static constexpr int kMax = 4;
  int count = 0;
  int value[kMax] = {};
};

bool parse_params(std::string_view body, Params& p) {
  if (body.empty()) return true;
  p.count = 1;
  for (char c : body) {
    if (c == ';') {
      if (p.count == Params::kMax) return false;
      ++p.count;
    } else if (c >= '0' && c <= '9') {
      int& v = p.value[p.count - 1];
      v = std::min(v * 10 + (c - '0'), 100'000);
    } else {
      return false;  // private markers (< = > ?) and intermediates: not a key
    }
  }
  return true;
}

bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter_or_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

}  // namespace

KeyDecoder::KeyDecoder() { pending_.reserve(kMaxSequence); }

void KeyDecoder::feed(const uint8_t* bytes, size_t n, int64_t now_us, std::vector<int>& out) {
  advance(now_us, out);
  for (size_t i = 0; i < n; ++i) step(bytes[i], out);
  if (state_ != State::kGround) pending_since_ = now_us;
}

void KeyDecoder::advance(int64_t now_us, std::vector<int>& out) {
  const int64_t deadline = deadline_us();
  if (deadline < 0 || now_us < deadline) return;
  switch (state_) {
    case State::kEsc:
      out.push_back(keys::kEsc);
      break;
    case State::kEscEsc:
      out.push_back(keys::kEsc);
      out.push_back(keys::kEsc);
      break;
    case State::kSs3:
      if (pending_.size() == 2) out.push_back(keys::alt_letter('o'));
      break;
    case State::kDcsEntry:
      out.push_back(keys::alt_letter('p'));
      break;
    default:
      break;  // an incomplete sequence or terminal string: dropped
  }
  reset();
}

int64_t KeyDecoder::deadline_us() const {
  return state_ == State::kGround ? -1 : pending_since_ + kEscDelayUs;
}

void KeyDecoder::add_sequence(std::string_view sequence, int key) {
  if (sequence.size() < 2 || uint8_t(sequence[0]) != kEscByte || key < 1 || key > 255) return;
  for (auto& [bytes, k] : extra_)
    if (bytes == sequence) {
      k = key;
      return;
    }
  extra_.emplace_back(sequence, key);
}

void KeyDecoder::step(uint8_t b, std::vector<int>& out) {
  switch (state_) {
    case State::kGround:
      ground(b, out);
      break;
    case State::kEsc:
      after_esc(b, out);
      break;
    case State::kEscEsc:
      if (b == '[' || b == 'O') {
        begin(b == '[' ? State::kCsi : State::kSs3, "\033");
        append(b);
        alt_prefix_ = true;
      } else {
        out.push_back(keys::kEsc);
        begin(State::kEsc, "\033");
        after_esc(b, out);
      }
      break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxF:
      in_sequence(b, out);
      break;
    case State::kDcsEntry:
      if (is_parameter_or_intermediate(b)) {
        string_is_osc_ = false;
        state_ = State::kString;
      } else {
        out.push_back(keys::alt_letter('p'));
        reset();
        ground(b, out);
      }
      break;
    case State::kString:
      if (b == kEscByte)
        state_ = State::kStringEsc;
      else if (b == 0x07 && string_is_osc_)
        reset();
      break;
    case State::kStringEsc:
      if (b == '\\') {
        reset();
      } else {
        // Esc inside a string that is not its terminator aborts it and starts afresh.
        begin(State::kEsc, "\033");
        after_esc(b, out);
      }
      break;
    case State::kMouse:
      if (--mouse_left_ == 0) reset();
      break;
  }
}

void KeyDecoder::ground(uint8_t b, std::vector<int>& out) {
  if (utf8_.pending() || b >= 0x80) {
    const int32_t c = utf8_.feed(b);
    if (c >= 0) {
      out.push_back(keys::character(char32_t(c)));
    } else if (c == Utf8Decoder::kCutShort) {
      ground(b, out);  // the character cut short is dropped; this byte stands on its own
    }
    return;  // malformed UTF-8 is dropped
  }
  if (b == kEscByte) {
    begin(State::kEsc, "\033");
  } else if (b == 0x7F) {
    out.push_back(keys::kBackspace);
  } else if (b != 0x00) {
    out.push_back(b);
  }
  // NUL: dropped.
}

void KeyDecoder::after_esc(uint8_t b, std::vector<int>& out) {
  switch (b) {
    case '[':
      begin(State::kCsi, "\033[");
      return;
    case 'O':
      begin(State::kSs3, "\033O");
      return;
    case 'P':
      begin(State::kDcsEntry, "\033P");
      return;
    case ']':
      begin(State::kString, "\033]");
      string_is_osc_ = true;
      return;
    case kEscByte:
      begin(State::kEscEsc, "\033\033");
      return;
  }
  const char pair[2] = {char(kEscByte), char(b)};
  int key = lookup(std::string_view(pair, 2));
  if (key == 0 && is_letter(b)) key = keys::alt_letter(char(b));
  // Alt-1..Alt-9, Alt-0 stand in for F1..F10, which host terminals often keep for themselves.
  if (key == 0 && is_digit(b)) key = b == '0' ? keys::kF10 : keys::kF1 + (b - '1');
  if (key != 0) {
    out.push_back(key);
    reset();
    return;
  }
  out.push_back(keys::kEsc);
  reset();
  ground(b, out);
}

void KeyDecoder::in_sequence(uint8_t b, std::vector<int>& out) {
  const std::string_view body =
      std::string_view(pending_).substr(std::min<size_t>(pending_.size(), 2));
  if (b == kEscByte) {
    if (state_ == State::kSs3 && body.empty()) out.push_back(keys::alt_letter('o'));
    begin(State::kEsc, "\033");  // a new sequence cuts this one short
    return;
  }
  if (state_ == State::kLinuxF) {
    if (is_final(b)) {
      append(b);
      complete(out);
    } else {
      reset();
      ground(b, out);
    }
    return;
  }
  if (state_ == State::kCsi) {
    // rxvt's Shift, Ctrl and Ctrl-Shift editing keys end in $, ^ and @ ("CSI 5 ^").
    const bool rxvt_final = b == '$' && all_digits(body);
    if (is_parameter_or_intermediate(b) && !rxvt_final) {
      append(b);
      return;
    }
    if (is_final(b) || rxvt_final) {
      if (body.empty() && b == '[') {
        append(b);
        state_ = State::kLinuxF;
      } else if (body.empty() && b == 'M') {
        state_ = State::kMouse;  // X10 mouse report: three raw bytes follow
        mouse_left_ = 3;
      } else {
        append(b);
        complete(out);
      }
      return;
    }
  } else {  // SS3: its own parameters (old xterm's "SS3 5 D"), then one final byte
    if (b >= 0x30 && b <= 0x3F) {
      append(b);
      return;
    }
    if (is_final(b)) {
      append(b);
      complete(out);
      return;
    }
    if (body.empty()) {
      // Esc O then something no sequence has: it was Alt-O.
      out.push_back(keys::alt_letter('o'));
      reset();
      ground(b, out);
      return;
    }
  }
  reset();
  ground(b, out);
}

void KeyDecoder::begin(State state, std::string_view bytes) {
  reset();
  state_ = state;
  pending_.assign(bytes);
}

void KeyDecoder::append(uint8_t b) {
  if (pending_.size() >= kMaxSequence)
    overflow_ = true;
  else
    pending_.push_back(char(b));
}

void KeyDecoder::complete(std::vector<int>& out) {
  int key = 0;
  if (!overflow_) {
    key = lookup(pending_);
    if (key == 0) key = decode_modified(pending_);
  }
  if (key > 0 && alt_prefix_) key = with_modifiers(key, kAlt);
  if (key > 0) out.push_back(key);
  reset();
}

void KeyDecoder::reset() {
  state_ = State::kGround;
  pending_.clear();
  alt_prefix_ = overflow_ = string_is_osc_ = false;
  mouse_left_ = 0;
  utf8_.reset();
}

int KeyDecoder::lookup(std::string_view sequence) const {
  for (const auto& [bytes, key] : extra_)
    if (bytes == sequence) return key;
  for (const Sequence& s : kSequences)
    if (s.bytes == sequence) return s.key;
  return 0;
}

// The xterm-modified forms, each reduced to its unmodified table entry:
//   CSI n ; m ~      CSI 1 ; m X      SS3 m X      SS3 1 ; m X      CSI n $ ^ @ (rxvt)
int KeyDecoder::decode_modified(std::string_view sequence) const {
  if (sequence.size() < 3) return 0;
  const char intro = sequence[1], final = sequence.back();
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  Params p;
  if (!parse_params(body, p)) return 0;
  std::string base(sequence.substr(0, 2));
  int mods = -1;
  if (intro == '[' && final == '~') {
    if (p.count != 2) return 0;
    base.append(body.substr(0, body.find(';')));
    base.push_back('~');
    mods = modifier_bits(p.value[1]);
  } else if (intro == '[' && (final == '$' || final == '^' || final == '@')) {
    if (p.count != 1) return 0;
    base.append(body);
    base.push_back('~');
    mods = final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift;
  } else if (intro == '[') {
    if (p.count != 2 || p.value[0] != 1) return 0;
    // A cursor position report for row 1 has the same shape; only a modifier that xterm
    // sends (2-8) makes it F3.
    if (final == 'R' && (p.value[1] < 2 || p.value[1] > 8)) return 0;
    base.push_back(final);
    mods = modifier_bits(p.value[1]);
  } else {
    if (p.count == 1)
      mods = modifier_bits(p.value[0]);
    else if (p.count == 2 && p.value[0] == 1)
      mods = modifier_bits(p.value[1]);
    else
      return 0;
    base.push_back(final);
  }
  if (mods < 0) return 0;
  const int key = lookup(base);
  return key > 0 ? with_modifiers(key, mods) : 0;
}

}  // namespace platform
