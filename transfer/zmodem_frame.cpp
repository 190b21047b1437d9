/*
 * Builds ZMODEM headers and data subpackets into a caller's buffer, and takes them apart again
 * from the received stream. On the way out the CRC is computed over the unescaped bytes; the
 * binary forms then pass payload and CRC through an Escaper, whose memory of the last byte runs on
 * from call to call. On the way in, Decoder::push moves a state machine from hunting through a
 * header to data and its check, collecting header bytes and CRCs in raw_. Damage found in a header
 * or subpacket sends the decoder back to hunting.
 */
#include "transfer/zmodem_frame.h"

#include <array>
#include <bit>
#include <cstring>

#include "transfer/crc.h"

namespace transfer::zmodem {

Header position_header(uint8_t type, uint32_t position) {
  // Low byte first: position 12345h becomes 45h, 23h, 01h, 00h.
  return {type,
          {uint8_t(position), uint8_t(position >> 8), uint8_t(position >> 16),
           uint8_t(position >> 24)}};
}

Header flags_header(uint8_t type, uint8_t zf0, uint8_t zf1) {
  return {type, {0, 0, zf1, zf0}};
}

void Escaper::set_controls(bool controls) {
  controls_ = controls;
  for (int c = 0; c < 256; ++c) {
    switch (c) {
      case kZdle:
      case kXon:
      case kXoff:
      case kXon | 0x80:
      case kXoff | 0x80:
      case 0x10:  // DLE, with or without parity: some networks take it for their own escape
      case 0x90:
        escape_[c] = true;
        break;
      default:
        // The mask ignores bit 7, so 0Dh and 8Dh both give 0 and are escaped, while A0h gives 20h
        // and is not.
        escape_[c] = controls && (c & 0x60) == 0;
    }
    // CR is kept out of the plain runs even when it needs no escape, because only the one-byte put
    // looks at the byte before it.
    plain_[c] = !escape_[c] && (c & 0x7F) != '\r';
  }
}

uint8_t* Escaper::put(const uint8_t* data, size_t n, uint8_t* out) {
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && plain_[data[j]]) ++j;
    if (j > i) {
      std::memcpy(out, data + i, j - i);
      out += j - i;
      // Without this a CR that opens the next run or the next call would miss an '@' that ended
      // this one.
      last_ = data[j - 1];
      i = j;
      continue;
    }
    out = put(data[i++], out);
  }
  return out;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

uint8_t* put_hex(uint8_t b, uint8_t* out) {
  *out++ = uint8_t(kHexDigits[b >> 4]);
  *out++ = uint8_t(kHexDigits[b & 15]);
  return out;
}

// A header's five bytes (type, ZP0-ZP3) as the CRCs cover them.
void header_bytes(const Header& h, uint8_t out[5]) {
  out[0] = h.type;
  for (int i = 0; i < 4; ++i) out[1 + i] = h.p[i];
}

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_flow_control(uint8_t b) { return (b & 0x7F) == kXon || (b & 0x7F) == kXoff; }

}  // namespace

// The longest case fills the buffer exactly: 4 bytes of start, 14 digits, CR, LF and XON make 21.
int build_hex_header(const Header& h, uint8_t out[kMaxHeaderBytes]) {
  uint8_t* o = out;
  *o++ = kZpad;
  *o++ = kZpad;
  *o++ = kZdle;
  *o++ = kZhex;
  uint8_t b[5];
  header_bytes(h, b);
  for (uint8_t x : b) o = put_hex(x, o);
  const uint16_t crc = crc16_of(b, 5);
  o = put_hex(uint8_t(crc >> 8), o);
  o = put_hex(uint8_t(crc), o);
  *o++ = '\r';
  *o++ = '\n' | 0x80;
  // The XON frees a receiver held by noise that looked like XOFF; the two headers that end
  // an exchange do without it.
  if (h.type != kZack && h.type != kZfin) *o++ = kXon;
  return int(o - out);
}

int build_binary_header(const Header& h, bool crc32, Escaper& escaper,
                        uint8_t out[kMaxHeaderBytes]) {
  uint8_t* o = out;
  *o++ = kZpad;
  *o++ = kZdle;
  *o++ = crc32 ? kZbin32 : kZbin;
  uint8_t b[5];
  header_bytes(h, b);
  // At worst all five bytes and a four-byte CRC are doubled: 3 + 2 * 9 = 21, again
  // kMaxHeaderBytes.
  for (uint8_t x : b) o = escaper.put(x, o);
  if (crc32) {
    const uint32_t crc = crc32_of(b, 5);
    for (int i = 0; i < 4; ++i) o = escaper.put(uint8_t(crc >> (8 * i)), o);
  } else {
    const uint16_t crc = crc16_of(b, 5);
    o = escaper.put(uint8_t(crc >> 8), o);
    o = escaper.put(uint8_t(crc), o);
  }
  return int(o - out);
}

bool one_flip_ends_a_subpacket(const uint8_t* bytes, int n) {
  for (int i = 0; i + 1 < n; ++i) {
    if (bytes[i + 1] < kZcrce || bytes[i + 1] > kZcrcw) continue;
    const uint8_t c = bytes[i];
    // 19h before 'h' counts, since flipping bit 0 gives 18h; ZDLE itself differs in no bit and
    // does not.
    if (std::popcount(uint8_t(c ^ kZdle)) == 1) return true;
    const bool escape = i > 0 && bytes[i - 1] == kZdle;
    // The mask drops bits 1 and 7, which is all that tells the four values apart.
    if (escape && (c & 0x7D) == 0x51) return true;  // 51h, 53h, D1h, D3h: XON, XOFF escaped
  }
  return false;
}

int build_subpacket(const uint8_t* data, int n, uint8_t end, bool crc32, Escaper& escaper,
                    uint8_t* out) {
  uint8_t* o = escaper.put(data, size_t(n), out);
  *o++ = kZdle;
  *o++ = end;
  if (crc32) {
    // The end byte goes into the running CRC before the final inversion, so an 'i' damaged into a
    // 'k' fails the check.
    const uint32_t crc = ~crc32_update(crc32_run(kCrc32Start, data, size_t(n)), end);
    for (int i = 0; i < 4; ++i) o = escaper.put(uint8_t(crc >> (8 * i)), o);
  } else {
    const uint16_t crc = crc16_update(crc16_of(data, size_t(n)), end);
    o = escaper.put(uint8_t(crc >> 8), o);
    o = escaper.put(uint8_t(crc), o);
  }
  if (end == kZcrcw) *o++ = kXon;
  return int(o - out);
}

// --- Decoder ----------------------------------------------------------------------------

void Decoder::hunt() {
  // length_ and data_ are left alone, so a subpacket that ended its frame can still be read after
  // the return to hunting.
  state_ = State::kHunt;
  escaped_ = false;
}

// Returns true once a byte is settled: plain or unescaped in `out`, a subpacket end with `end`
// set, or an invalid escape with `bad` set and `out` unwritten.
bool Decoder::unescape(uint8_t b, uint8_t& out, bool& end, bool& bad) {
  end = bad = false;
  if (!escaped_) {
    if (b == kZdle) {
      escaped_ = true;
      return false;
    }
    if (is_flow_control(b)) return false;
    out = b;
    return true;
  }
  // A CAN after ZDLE may be the start of a cancel: push counts it, the escape stays open.
  if (b == kCan || is_flow_control(b)) return false;
  escaped_ = false;
  switch (b) {
    case kZcrce:
    case kZcrcg:
    case kZcrcq:
    case kZcrcw:
      end = true;
      out = b;
      return true;
    case kZrub0:
      out = 0x7F;
      return true;
    case kZrub1:
      out = 0xFF;
      return true;
  }
  // Only 40h-5Fh and C0h-DFh remain valid here: 58h gives back 18h, while 20h is rejected.
  if ((b & 0x60) != 0x40) {
    bad = true;
    return true;
  }
  out = b ^ 0x40;
  return true;
}

Decoder::Event Decoder::header_done() {
  bool good;
  if (form_ == kZbin32) {
    const uint32_t crc = crc32_of(raw_, 5);
    const uint32_t got = uint32_t(raw_[5]) | uint32_t(raw_[6]) << 8 | uint32_t(raw_[7]) << 16 |
                         uint32_t(raw_[8]) << 24;
    good = crc == got;
  } else {
    good = crc16_of(raw_, 5) == uint16_t(raw_[5] << 8 | raw_[6]);
  }
  // Hunting is the default outcome; only a good header that carries data moves the state on below.
  hunt();
  if (!good) return Event::kBadHeader;
  header_.type = raw_[0];
  for (int i = 0; i < 4; ++i) header_.p[i] = raw_[1 + i];
  if (carries_data(header_.type)) {
    state_ = State::kData;
    crc32_ = form_ == kZbin32;
    length_ = 0;
  }
  return Event::kHeader;
}

Decoder::Event Decoder::check_done() {
  bool good;
  if (crc32_) {
    const uint32_t crc = ~crc32_update(crc32_run(kCrc32Start, data_, size_t(length_)), end_);
    good = crc == (uint32_t(raw_[0]) | uint32_t(raw_[1]) << 8 | uint32_t(raw_[2]) << 16 |
                   uint32_t(raw_[3]) << 24);
  } else {
    const uint16_t crc = crc16_update(crc16_of(data_, size_t(length_)), end_);
    good = crc == uint16_t(raw_[0] << 8 | raw_[1]);
  }
  if (!good) return bad_data();
  // ZCRCG and ZCRCQ: the frame goes on with another subpacket.
  if (end_ == kZcrcg || end_ == kZcrcq) {
    state_ = State::kData;
    // The length is not cleared yet, because the caller reads data() and length() after this
    // event. The next byte pushed clears it, so the subpacket must be used before then.
    fresh_ = true;
  } else {
    hunt();
  }
  return Event::kData;
}

Decoder::Event Decoder::bad_data() {
  hunt();
  return Event::kBadData;
}

namespace {

// The bytes that are not plain data inside a subpacket: ZDLE (which is CAN too) and flow
// control.
constexpr auto kNotPlain = [] {
  std::array<bool, 256> t{};
  for (int c : {int(kZdle), int(kXon), int(kXoff), kXon | 0x80, kXoff | 0x80}) t[size_t(c)] = true;
  return t;
}();

}  // namespace

Decoder::Event Decoder::push(const uint8_t* bytes, size_t n, size_t& used) {
  size_t i = 0;
  while (i < n) {
    // A byte after an open ZDLE must go through unescape, even if it looks plain.
    if (state_ == State::kData && !escaped_) {
      if (fresh_) {
        fresh_ = false;
        length_ = 0;
      }
      // A run of plain data: copied whole, as far as the subpacket has room.
      size_t j = i;
      // With a full buffer the room is 0, nothing is copied, and the one-byte push decides between
      // an end and an overlong subpacket.
      const size_t room = size_t(kMaxSubpacket - length_);
      const size_t end = n - i < room ? n : i + room;
      while (j < end && !kNotPlain[bytes[j]]) ++j;
      if (j > i) {
        std::memcpy(data_ + length_, bytes + i, j - i);
        length_ += int(j - i);
        cans_ = 0;
        i = j;
        continue;
      }
    }
    const Event e = push(bytes[i++]);
    if (e != Event::kNone) {
      used = i;
      return e;
    }
  }
  used = n;
  return Event::kNone;
}

Decoder::Event Decoder::push(uint8_t b) {
  // Counted ahead of the state switch, so a cancel is seen in the middle of a header or subpacket
  // too. Any other byte, XON included, restarts the count.
  if (b == kCan) {
    if (++cans_ >= 5) {
      cans_ = 0;
      hunt();
      return Event::kCancel;
    }
  } else {
    cans_ = 0;
  }
  uint8_t c;
  bool end, bad;
  switch (state_) {
    case State::kHunt:
      if (b == kZpad) state_ = State::kPad;
      return Event::kNone;
    case State::kPad:
      if (b == kZdle)
        state_ = State::kPadDle;
      else if (b != kZpad)
        state_ = State::kHunt;
      return Event::kNone;
    case State::kPadDle:
      form_ = b;
      have_ = 0;
      escaped_ = false;
      if (b == kZhex) {
        state_ = State::kHex;
        want_ = 14;  // digits
      } else if (b == kZbin || b == kZbin32) {
        state_ = State::kBinary;
        want_ = b == kZbin32 ? 9 : 7;
      } else if (b != kCan) {
        // A further CAN keeps the state, so the form letter may still follow repeated ZDLEs.
        state_ = State::kHunt;
      }
      return Event::kNone;
    case State::kHex: {
      // Bit 7 is dropped so that digits sent with parity still read.
      const int v = hex_value(b & 0x7F);
      if (v < 0) {
        hunt();
        return Event::kBadHeader;
      }
      // The first digit of a pair overwrites the old byte and the second fills its low half: '1'
      // then '8' gives 10h, then 18h.
      if (have_ % 2 == 0)
        raw_[have_ / 2] = uint8_t(v << 4);
      else
        raw_[have_ / 2] |= uint8_t(v);
      return ++have_ == want_ ? header_done() : Event::kNone;
    }
    case State::kBinary:
      if (!unescape(b, c, end, bad)) return Event::kNone;
      // A header has a fixed length, so a subpacket end inside it can only be damage.
      if (end || bad) {
        hunt();
        return Event::kBadHeader;
      }
      raw_[have_++] = c;
      return have_ == want_ ? header_done() : Event::kNone;
    case State::kData:
      if (fresh_) {
        fresh_ = false;
        length_ = 0;
      }
      if (!unescape(b, c, end, bad)) return Event::kNone;
      if (bad) return bad_data();
      if (end) {
        end_ = c;
        // raw_ is used again, now for the CRC alone, which is why check_done reads it from index
        // 0.
        have_ = 0;
        want_ = crc32_ ? 4 : 2;
        state_ = State::kCheck;
        return Event::kNone;
      }
      // Tested after the end, so a subpacket of exactly 8192 bytes passes and one more data byte
      // fails before it is written.
      if (length_ == kMaxSubpacket) return bad_data();
      data_[length_++] = c;
      return Event::kNone;
    case State::kCheck:
      if (!unescape(b, c, end, bad)) return Event::kNone;
      if (end || bad) return bad_data();
      raw_[have_++] = c;
      return have_ == want_ ? check_done() : Event::kNone;
  }
  return Event::kNone;
}

}  // namespace transfer::zmodem
