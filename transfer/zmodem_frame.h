// The bytes of ZMODEM: frame types and flags, the escaping of what the line must not see raw,
// headers in their three forms (hex, binary with CRC-16, binary with CRC-32), data subpackets
// and their endings, and a decoder pushed one received byte at a time that gives whole
// headers and subpackets (checked), or a cancel. Pure; the engines that wait on the line are
// in zmodem.h, the file information a ZFILE carries in file_info.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace transfer::zmodem {

constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;  // the escape; also CAN
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kZbin = 'A';    // binary header, CRC-16
constexpr uint8_t kZhex = 'B';    // hex header, CRC-16
constexpr uint8_t kZbin32 = 'C';  // binary header, CRC-32
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// How a data subpacket ends, after ZDLE: what the sender wants next.
constexpr uint8_t kZcrce = 'h';  // end of frame: a header follows
constexpr uint8_t kZcrcg = 'i';  // more data follows, no answer wanted
constexpr uint8_t kZcrcq = 'j';  // more data follows, ZACK wanted
constexpr uint8_t kZcrcw = 'k';  // end of frame, ZACK wanted
constexpr uint8_t kZrub0 = 'l';  // ZDLE l stands for 7Fh
constexpr uint8_t kZrub1 = 'm';  // ZDLE m stands for FFh

enum FrameType : uint8_t {
  kZrqinit = 0,  // the sender asks for the receiver's ZRINIT
  kZrinit,       // the receiver's capabilities; also "ready for the next file"
  kZsinit,       // the sender's escaping wishes and attention string
  kZack,
  kZfile,   // a file's name and information follow
  kZskip,   // the receiver does not want this file
  kZnak,    // the last header was damaged
  kZabort,
  kZfin,    // end of the session
  kZrpos,   // resume sending from this offset
  kZdata,   // data from this offset follows
  kZeof,    // the file ends at this offset
  kZferr,   // a file error at the receiver
  kZcrc,    // a file's CRC asked for, or given
  kZchallenge,
  kZcompl,
  kZcan,     // stands for a cancel seen on the line (never sent as a header)
  kZfreecnt,
  kZcommand,
  kZstderr,
};
constexpr int kFrameTypeCount = 20;
// The headers a data subpacket follows.
constexpr bool carries_data(uint8_t type) {
  return type == kZsinit || type == kZfile || type == kZdata || type == kZcommand ||
         type == kZstderr;
}

// ZRINIT's flags (ZF0).
constexpr uint8_t kCanFdx = 0x01;   // full duplex
constexpr uint8_t kCanOvio = 0x02;  // receives while writing its file
constexpr uint8_t kCanBrk = 0x04;
constexpr uint8_t kCanFc32 = 0x20;  // takes CRC-32 frames
constexpr uint8_t kEscCtl = 0x40;   // wants every control character escaped
constexpr uint8_t kEsc8 = 0x80;
// ZSINIT's flags (ZF0).
constexpr uint8_t kTescCtl = 0x40;
// ZFILE's conversion option (ZF0) asking to resume a file begun before.
constexpr uint8_t kZcresum = 3;

// A header: its type and four bytes, ZP0 first. As a position ZP0 is the low byte; as flags
// ZF0 is ZP3.
struct Header {
  uint8_t type = 0;
  uint8_t p[4] = {};

  uint32_t position() const {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint8_t zf0() const { return p[3]; }
  uint8_t zf1() const { return p[2]; }
  bool operator==(const Header&) const = default;
};
Header position_header(uint8_t type, uint32_t position);
Header flags_header(uint8_t type, uint8_t zf0, uint8_t zf1 = 0);

// What is escaped on the way out: ZDLE, DLE, XON and XOFF with and without bit 7 always; CR
// after '@' (a packet network's escape); with `controls`, every control character (00h-1Fh,
// 80h-9Fh). Escaped, a byte goes as ZDLE and the byte with bit 6 flipped.
class Escaper {
 public:
  explicit Escaper(bool controls = false) { set_controls(controls); }
  void set_controls(bool controls);
  bool controls() const { return controls_; }

  // Writes the n bytes as they go on the line at `out` (at most 2 * n); returns the end.
  // Runs that need no escape are copied whole.
  uint8_t* put(const uint8_t* data, size_t n, uint8_t* out);
  // Writes `c` as it goes on the line at `out`, one byte or two; returns the end.
  uint8_t* put(uint8_t c, uint8_t* out) {
    if (escape_[c] || ((c & 0x7F) == '\r' && (last_ & 0x7F) == '@')) {
      *out++ = kZdle;
      c ^= 0x40;
    }
    *out++ = c;
    last_ = c;
    return out;
  }

 private:
  bool escape_[256] = {};
  bool plain_[256] = {};  // never escaped, whatever came before (CR may be, after '@')
  bool controls_ = false;
  uint8_t last_ = 0;
};

// The longest header on the line, in any form, and the longest subpacket ending (ZDLE, the
// end, a CRC-32 escaped byte by byte, an XON).
constexpr int kMaxHeaderBytes = 21;
constexpr int kMaxSubpacketTail = 2 + 8 + 1;

// A header in hex: "**", ZDLE, 'B', fourteen lower-case hex digits (type, ZP0-ZP3, CRC-16
// high byte first), CR, LF with bit 7 set, then XON except after ZACK and ZFIN. Returns
// the length.
int build_hex_header(const Header& h, uint8_t out[kMaxHeaderBytes]);
// A binary header: ZPAD, ZDLE, 'A' or 'C', then type, ZP0-ZP3 and the CRC (CRC-16 high byte
// first, or CRC-32 low byte first), escaped.
int build_binary_header(const Header& h, bool crc32, Escaper& escaper,
                        uint8_t out[kMaxHeaderBytes]);
// Whether one flipped bit can make a subpacket's end (ZDLE and ZCRCE..ZCRCW) of these bytes as
// they go on the line: a byte one bit from ZDLE before ZCRCE..ZCRCW, or an escaped XON or
// XOFF whose escape loses bit 6 before one (a reader drops XON and XOFF after ZDLE, and the
// ZDLE takes the byte after). In a binary header that is no mere damage to lrzsz's rz, which
// gives up the file when a header it reads ends that way.
bool one_flip_ends_a_subpacket(const uint8_t* bytes, int n);
// A data subpacket: the bytes escaped, ZDLE and the end, the CRC over the bytes and the end
// (escaped), and XON after ZCRCW. `out` holds at least 2 * n + kMaxSubpacketTail bytes.
int build_subpacket(const uint8_t* data, int n, uint8_t end, bool crc32, Escaper& escaper,
                    uint8_t* out);

// The longest subpacket the decoder takes (a sender's frame length is 1024 by default and
// 8192 at most).
constexpr int kMaxSubpacket = 8192;

// Received bytes in, whole headers and subpackets out. Between frames it hunts for a header's
// start (ZPAD, ZDLE, the form letter) and passes over everything else; after a header that
// carries data (carries_data) it reads subpackets until one ends the frame (ZCRCE, ZCRCW).
// Raw XON and XOFF are flow control, never data (a sender escapes its own). Five CANs in a
// row are a cancel, wherever they come.
class Decoder {
 public:
  enum class Event : uint8_t {
    kNone,       // nothing whole yet
    kHeader,     // header() is a header whose CRC matched
    kBadHeader,  // a header whose CRC or hex digits were wrong; hunting again
    kData,       // data(), length() and frame_end() are a subpacket whose CRC matched
    kBadData,    // a damaged subpacket (CRC, escape, too long); hunting for a header again
    kCancel,     // five CANs
  };

  Event push(uint8_t b);
  // The same for n bytes, stopping at the first that makes an event: `used` says how many
  // were taken. Runs of plain data go in whole, not a byte at a time.
  Event push(const uint8_t* bytes, size_t n, size_t& used);
  // Stops reading subpackets (what follows is not wanted): back to hunting for a header.
  void hunt();

  const Header& header() const { return header_; }
  uint8_t header_form() const { return form_; }  // kZhex, kZbin or kZbin32
  const uint8_t* data() const { return data_; }
  int length() const { return length_; }
  uint8_t frame_end() const { return end_; }
  bool in_data() const { return state_ >= State::kData; }

 private:
  enum class State : uint8_t {
    kHunt, kPad, kPadDle, kHex, kBinary,  // between frames and in headers
    kData, kCheck,                        // in a subpacket, its data and its CRC
  };
  Event header_done();
  Event check_done();
  Event bad_data();
  // An escaped byte in a binary header or a subpacket: false while it is not whole yet,
  // `bad` set when the escape was not one.
  bool unescape(uint8_t b, uint8_t& out, bool& end, bool& bad);

  State state_ = State::kHunt;
  int cans_ = 0;
  bool escaped_ = false;
  uint8_t form_ = 0;
  uint8_t raw_[9] = {};  // a header's bytes (type, ZP0-ZP3, CRC) as they come
  int have_ = 0;
  int want_ = 0;
  bool crc32_ = false;   // the frame's subpackets carry CRC-32 (after a ZBIN32 header)
  bool fresh_ = false;   // the next data byte starts a new subpacket
  Header header_;
  uint8_t data_[kMaxSubpacket];
  int length_ = 0;
  uint8_t end_ = 0;
};

}  // namespace transfer::zmodem
