// The bytes of ZMODEM without a line: the CRCs' check values, what the escaper lets through
// raw, headers as lrzsz sends them, and the decoder against whole, damaged, overlong and
// cancelled frames.
#include "transfer/zmodem_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/xmodem_block.h"

namespace transfer::zmodem {
namespace {

using Bytes = std::vector<uint8_t>;
using Event = Decoder::Event;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

Bytes hex_header(const Header& h) {
  uint8_t out[kMaxHeaderBytes];
  return Bytes(out, out + build_hex_header(h, out));
}
Bytes binary_header(const Header& h, bool crc32, bool controls = false) {
  Escaper e(controls);
  uint8_t out[kMaxHeaderBytes];
  return Bytes(out, out + build_binary_header(h, crc32, e, out));
}
Bytes subpacket(const Bytes& data, uint8_t end, bool crc32, bool controls = false) {
  Escaper e(controls);
  Bytes out(2 * data.size() + kMaxSubpacketTail);
  out.resize(size_t(build_subpacket(data.data(), int(data.size()), end, crc32, e, out.data())));
  return out;
}

// Every event the bytes give, in order, and the subpackets' data.
struct Fed {
  std::vector<Event> events;
  std::vector<Header> headers;
  std::vector<Bytes> data;
  std::vector<uint8_t> ends;
};
Fed feed(Decoder& d, const Bytes& in) {
  Fed f;
  for (uint8_t b : in) {
    const Event e = d.push(b);
    if (e == Event::kNone) continue;
    f.events.push_back(e);
    if (e == Event::kHeader) f.headers.push_back(d.header());
    if (e == Event::kData) {
      f.data.emplace_back(d.data(), d.data() + d.length());
      f.ends.push_back(d.frame_end());
    }
  }
  return f;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZmodemCrc, CheckValues) {
  const Bytes nine = bytes("123456789");
  EXPECT_EQ(crc16_of(nine.data(), nine.size()), 0x31C3);
  EXPECT_EQ(crc32_of(nine.data(), nine.size()), 0xCBF43926u);
  const Bytes r = random_bytes(1000, 7);
  EXPECT_EQ(crc16_of(r.data(), r.size()), xmodem::crc16(r.data(), r.size()));
  // Eight bytes at a time as one at a time, from every offset.
  for (size_t from = 0; from < 9; ++from) {
    uint32_t one = kCrc32Start;
    for (size_t i = from; i < r.size(); ++i) one = crc32_update(one, r[i]);
    EXPECT_EQ(crc32_of(r.data() + from, r.size() - from), ~one) << from;
  }
}

// The headers as lrzsz's rz and sz put them on the line.
TEST(ZmodemHeader, HexAsLrzszSendsThem) {
  EXPECT_EQ(hex_header(position_header(kZrqinit, 0)), bytes("**\x18" "B00000000000000\r\x8a\x11"));
  EXPECT_EQ(hex_header(flags_header(kZrinit, kCanFdx | kCanOvio | kCanFc32)),
            bytes("**\x18" "B0100000023be50\r\x8a\x11"));
  // No XON after the headers that end an exchange.
  EXPECT_EQ(hex_header(position_header(kZfin, 0)).back(), 0x8a);
  EXPECT_EQ(hex_header(position_header(kZack, 0)).back(), 0x8a);
}

TEST(ZmodemHeader, PositionIsLowByteFirstAndFlagsFromTheTop) {
  const Header h = position_header(kZrpos, 0x12345678);
  EXPECT_EQ(h.p[0], 0x78);
  EXPECT_EQ(h.p[3], 0x12);
  EXPECT_EQ(h.position(), 0x12345678u);
  const Header f = flags_header(kZfile, kZcresum, 7);
  EXPECT_EQ(f.p[3], kZcresum);
  EXPECT_EQ(f.zf0(), kZcresum);
  EXPECT_EQ(f.zf1(), 7);
}

// --- Escaping ----------------------------------------------------------------------------

struct EscapeCase {
  const char* name;
  bool controls;
  Bytes in, out;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
class ZmodemEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ZmodemEscape, Bytes) {
  const EscapeCase& c = GetParam();
  Escaper e(c.controls);
  Bytes out(2 * c.in.size());
  uint8_t* o = out.data();
  for (uint8_t b : c.in) o = e.put(b, o);
  out.resize(size_t(o - out.data()));
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Always, ZmodemEscape,
    ::testing::Values(
        EscapeCase{"ZdleDleXonXoff", false, {0x18, 0x10, 0x11, 0x13},
                   {0x18, 0x58, 0x18, 0x50, 0x18, 0x51, 0x18, 0x53}},
        EscapeCase{"WithBit7", false, {0x90, 0x91, 0x93},
                   {0x18, 0xD0, 0x18, 0xD1, 0x18, 0xD3}},
        // ZDLE's own value with bit 7 is no ZDLE to a receiver, and lrzsz's sz sends it raw.
        EscapeCase{"ZdleWithBit7Raw", false, {0x98}, {0x98}},
        EscapeCase{"OtherControlsRaw", false, {0x00, 0x0D, 0x1B, 0x7F, 0xFF, 0x12},
                   {0x00, 0x0D, 0x1B, 0x7F, 0xFF, 0x12}},
        EscapeCase{"CrAfterAt", false, {'@', 0x0D, '@', 0x8D, 'A', 0x0D},
                   {'@', 0x18, 0x4D, '@', 0x18, 0xCD, 'A', 0x0D}},
        EscapeCase{"ControlsAllEscaped", true, {0x00, 0x0D, 0x1F, 0x20, 0x80, 0x9F, 0xA0},
                   {0x18, 0x40, 0x18, 0x4D, 0x18, 0x5F, 0x20, 0x18, 0xC0, 0x18, 0xDF, 0xA0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes on the line that one flipped bit turns into a subpacket's end, and near misses.
TEST(ZmodemFragile, OneFlipEndsASubpacket) {
  struct Case {
    const char* what;
    Bytes line;
    bool fragile;
  } cases[] = {
      {"escaped XON before ZCRCW", {0x18, 0x51, 'k'}, true},
      {"escaped XOFF with bit 7 before ZCRCE", {0x18, 0xD3, 'h'}, true},
      {"a byte a bit from ZDLE before ZCRCG", {0x19, 'i'}, true},
      {"another, before ZCRCQ", {0x58, 'j'}, true},
      {"escaped XON before another byte", {0x18, 0xD1, 0x2A}, false},
      {"Q not after ZDLE", {0x41, 0x51, 'k'}, false},
      {"two bits from ZDLE", {0x1B, 'k'}, false},
      {"a bit from ZDLE before 'l'", {0x19, 'l'}, false},
      {"the end is last: nothing after it", {0x18, 0x51}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(one_flip_ends_a_subpacket(c.line.data(), int(c.line.size())), c.fragile) << c.what;
}

// The run-at-a-time paths (the sender's escaping, the receiver's decoding) against the byte
// ones, over data with every byte to escape and "@" before CRs.
TEST(ZmodemRuns, EscapeAsByteByByte) {
  Bytes data = random_bytes(5000, 9);
  for (size_t i = 0; i + 1 < data.size(); i += 97) {
    data[i] = '@';
    data[i + 1] = i % 2 ? 0x8D : 0x0D;
  }
  for (bool controls : {false, true}) {
    Escaper a(controls), b(controls);
    Bytes one(2 * data.size()), run(2 * data.size());
    uint8_t* o = one.data();
    for (uint8_t c : data) o = a.put(c, o);
    one.resize(size_t(o - one.data()));
    run.resize(size_t(b.put(data.data(), data.size(), run.data()) - run.data()));
    EXPECT_EQ(run, one) << controls;
  }
}

TEST(ZmodemRuns, DecodeAsByteByByte) {
  // Flow control inside a run of plain data first.
  Bytes with_flow = subpacket(Bytes(600, 'p'), kZcrcg, true);
  const Bytes flow = {0x93, 0x11, 0x91, 0x13};
  with_flow.insert(with_flow.begin() + 300, flow.begin(), flow.end());
  Bytes line = bytes("noise**") + binary_header(position_header(kZdata, 0), true) + with_flow;
  for (unsigned seed = 0; seed < 20; ++seed)
    line = line + subpacket(random_bytes(seed * 301, seed), seed == 19 ? kZcrce : kZcrcg, true);
  line = line + Bytes{0x11, 0x13, 0x91} + hex_header(position_header(kZeof, 0)) + Bytes(5, 0x18);
  line[1500] ^= 0x10;  // and a damaged subpacket among them
  Decoder a, b;
  const Fed one = feed(a, line);
  Fed run;
  for (size_t at = 0; at < line.size();) {
    size_t used = 0;
    // Pieces of every length, as the ring gives them.
    const size_t piece = std::min(line.size() - at, size_t(1 + at % 1500));
    const Event e = b.push(line.data() + at, piece, used);
    at += used;
    if (e == Event::kNone) continue;
    run.events.push_back(e);
    if (e == Event::kData) run.data.emplace_back(b.data(), b.data() + b.length());
  }
  EXPECT_EQ(run.events, one.events);
  EXPECT_EQ(run.data, one.data);
}

// --- Decoding ----------------------------------------------------------------------------

struct HeaderForm {
  const char* name;
  Bytes (*build)(const Header&);
  uint8_t form;
};
void PrintTo(const HeaderForm& c, std::ostream* os) { *os << c.name; }
class ZmodemHeaderForms : public ::testing::TestWithParam<HeaderForm> {};

// Headers whose bytes need escaping, every type, positions at the edges.
const Header kHeaders[] = {
    position_header(kZrpos, 0),          position_header(kZdata, 0x18181818),
    position_header(kZeof, 0xFFFFFFFF),  position_header(kZrpos, 0x11139091),
    flags_header(kZrinit, 0x23),         flags_header(kZfile, kZcresum),
    position_header(kZstderr, 0x0D40),   position_header(kZfin, 0x7F),
};

TEST_P(ZmodemHeaderForms, RoundTripAfterNoise) {
  const HeaderForm& f = GetParam();
  for (const Header& h : kHeaders) {
    Decoder d;
    // What a terminal shows before a transfer, with a stray '*' and ZDLE.
    const Fed fed = feed(d, bytes("login: rz\r**x*\x18z") + f.build(h));
    ASSERT_EQ(fed.events, std::vector<Event>{Event::kHeader}) << int(h.type);
    EXPECT_EQ(fed.headers[0], h);
    EXPECT_EQ(d.header_form(), f.form);
  }
}

TEST_P(ZmodemHeaderForms, AnyFlippedBitIsNeverAWrongHeader) {
  const HeaderForm& f = GetParam();
  const Header h = position_header(kZrpos, 0x00012345);
  const Bytes good = f.build(h);
  for (size_t i = 0; i < good.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = good;
      bad[i] ^= uint8_t(1 << bit);
      Decoder d;
      const Fed fed = feed(d, bad);
      for (const Header& got : fed.headers) EXPECT_EQ(got, h) << "byte " << i << " bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZmodemHeaderForms,
    ::testing::Values(HeaderForm{"Hex", hex_header, kZhex},
                      HeaderForm{"Binary16", [](const Header& h) { return binary_header(h, false); },
                                 kZbin},
                      HeaderForm{"Binary32", [](const Header& h) { return binary_header(h, true); },
                                 kZbin32},
                      HeaderForm{"Binary32Controls",
                                 [](const Header& h) { return binary_header(h, true, true); },
                                 kZbin32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZmodemDecoder, HexDigitsMayBeCapitalAndHaveBit7) {
  Bytes h = hex_header(flags_header(kZrinit, 0x23));
  for (size_t i = 4; i < 18; ++i) h[i] = uint8_t(std::toupper(h[i]) | 0x80);
  Decoder d;
  EXPECT_EQ(feed(d, h).headers, std::vector<Header>{flags_header(kZrinit, 0x23)});
}

class ZmodemFrames : public ::testing::TestWithParam<bool> {};  // CRC-32 or CRC-16

// A ZDATA frame as a sender streams it: subpackets of every byte value ending ZCRCG, one
// ending ZCRCQ, the last ZCRCE; then the next header is read.
TEST_P(ZmodemFrames, SubpacketsFollowTheirHeader) {
  const bool crc32 = GetParam();
  const Bytes a = random_bytes(1024, 1), b = random_bytes(kMaxSubpacket, 2), c;
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  const Bytes line = binary_header(position_header(kZdata, 0), crc32) +
                     subpacket(all, kZcrcg, crc32) + subpacket(a, kZcrcg, crc32) +
                     subpacket(b, kZcrcq, crc32) + subpacket(c, kZcrce, crc32) +
                     hex_header(position_header(kZeof, 9472));
  Decoder d;
  const Fed f = feed(d, line);
  EXPECT_EQ(f.events, (std::vector<Event>{Event::kHeader, Event::kData, Event::kData,
                                          Event::kData, Event::kData, Event::kHeader}));
  EXPECT_EQ(f.data, (std::vector<Bytes>{all, a, b, c}));
  EXPECT_EQ(f.ends, (Bytes{kZcrcg, kZcrcg, kZcrcq, kZcrce}));
  EXPECT_EQ(f.headers.back(), position_header(kZeof, 9472));
}

// Raw XON and XOFF are the line's flow control: passed over, in data and in its CRC; the
// escaped forms of 7Fh and FFh that an 8-bit-escaping sender uses are taken.
TEST_P(ZmodemFrames, FlowControlIsNotData) {
  const bool crc32 = GetParam();
  const Bytes data = {1, 2, 0x7F, 0xFF, 3};
  Bytes sub = subpacket(data, kZcrcw, crc32);
  Bytes spiced;
  for (uint8_t x : sub) {
    spiced.push_back(x);
    spiced.push_back(x == 0x18 ? 0x13 : 0x91);  // even between ZDLE and what it escapes
  }
  Bytes rub = {0x01, 0x02, 0x18, kZrub0, 0x18, kZrub1, 0x03};
  Bytes sub2 = subpacket(data, kZcrce, crc32);
  sub2.erase(sub2.begin(), sub2.begin() + 5);  // the raw 7Fh and FFh written escaped instead
  Decoder d;
  const Fed f = feed(d, binary_header(position_header(kZdata, 0), crc32) + spiced +
                            binary_header(position_header(kZdata, 5), crc32) + rub + sub2);
  EXPECT_EQ(f.data, (std::vector<Bytes>{data, data}));
}

TEST_P(ZmodemFrames, DamagedSubpacketIsNeverData) {
  const bool crc32 = GetParam();
  const Bytes data = random_bytes(64, 3);
  const Bytes head = binary_header(position_header(kZdata, 0), crc32);
  const Bytes good = subpacket(data, kZcrcg, crc32);
  for (size_t i = 0; i < good.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = good;
      bad[i] ^= uint8_t(1 << bit);
      Decoder d;
      const Fed f = feed(d, head + bad);
      for (const Bytes& got : f.data) EXPECT_EQ(got, data) << "byte " << i << " bit " << bit;
    }
}

TEST_P(ZmodemFrames, OverlongSubpacketIsRefusedAndTheNextHeaderRead) {
  const bool crc32 = GetParam();
  const Bytes head = binary_header(position_header(kZdata, 0), crc32);
  Decoder d;
  const Fed f = feed(d, head + subpacket(random_bytes(kMaxSubpacket + 1, 4), kZcrcg, crc32) +
                            hex_header(position_header(kZeof, 0)));
  EXPECT_EQ(f.events, (std::vector<Event>{Event::kHeader, Event::kBadData, Event::kHeader}));
}

INSTANTIATE_TEST_SUITE_P(Crc, ZmodemFrames, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Crc32" : "Crc16"; });

TEST(ZmodemDecoder, BadEscapeEndsTheSubpacket) {
  Decoder d;
  const Fed f = feed(d, binary_header(position_header(kZdata, 0), true) + Bytes{'a', 0x18, 0x00});
  EXPECT_EQ(f.events, (std::vector<Event>{Event::kHeader, Event::kBadData}));
  EXPECT_FALSE(d.in_data());
}

TEST(ZmodemDecoder, HuntStopsReadingData) {
  Decoder d;
  feed(d, binary_header(position_header(kZdata, 0), true));
  ASSERT_TRUE(d.in_data());
  d.hunt();
  // A subpacket that is no longer wanted is passed over whole.
  const Fed f = feed(d, subpacket(bytes("**\x18" "B"), kZcrce, true) +
                            hex_header(position_header(kZrqinit, 0)));
  EXPECT_EQ(f.headers, std::vector<Header>{position_header(kZrqinit, 0)});
  EXPECT_TRUE(f.data.empty());
}

// Five CANs in a row cancel, between frames, in a header and in data; four do not.
TEST(ZmodemDecoder, FiveCansCancel) {
  const Bytes cans5(5, 0x18), cans4(4, 0x18);
  const Bytes data_head = binary_header(position_header(kZdata, 0), true);
  struct Case {
    const char* name;
    Bytes line;
    bool cancel;
  } cases[] = {
      {"idle", cans5, true},
      {"four", cans4 + Bytes{'x'}, false},
      {"in data", data_head + bytes("abc") + cans5, true},
      {"in a header", Bytes{'*', 0x18, 'A', 0x0A} + cans5, true},
      {"lrzsz's abort", Bytes(8, 0x18) + Bytes(8, 0x08), true},
  };
  for (const Case& c : cases) {
    Decoder d;
    const Fed f = feed(d, c.line);
    const bool cancelled = !f.events.empty() && f.events.back() == Event::kCancel;
    EXPECT_EQ(cancelled, c.cancel) << c.name;
  }
}

}  // namespace
}  // namespace transfer::zmodem
