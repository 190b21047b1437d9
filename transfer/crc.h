// The two CRCs the block and streaming protocols check their bytes with, kept running a byte
// at a time (the streaming receiver checks as bytes arrive): CRC-16/XMODEM (polynomial 1021h,
// from 0, not reflected, high byte first on the line) and CRC-32 (the reflected 04C11DB7h,
// from FFFFFFFFh, the result inverted, low byte first on the line). Tables built at compile
// time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace transfer {

namespace detail {

constexpr std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

// Eight tables: [0] the usual byte table, [k] a byte followed by k zero bytes, so that eight
// bytes are folded in at once (the streaming engines check megabytes).
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc32_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  return t;
}

inline constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();
inline constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32Tables = make_crc32_tables();
inline constexpr const std::array<uint32_t, 256>& kCrc32Table = kCrc32Tables[0];

}  // namespace detail

constexpr uint16_t crc16_update(uint16_t crc, uint8_t b) {
  return uint16_t(crc << 8) ^ detail::kCrc16Table[uint8_t(crc >> 8) ^ b];
}
constexpr uint16_t crc16_of(const uint8_t* data, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) crc = crc16_update(crc, data[i]);
  return crc;
}

// The running value starts at kCrc32Start; the value sent is its inverse.
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
constexpr uint32_t crc32_update(uint32_t crc, uint8_t b) {
  return detail::kCrc32Table[uint8_t(crc) ^ b] ^ (crc >> 8);
}
// The running value over n more bytes.
constexpr uint32_t crc32_run(uint32_t crc, const uint8_t* data, size_t n) {
  const auto& t = detail::kCrc32Tables;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t lo = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 |
                               uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
  }
  for (; i < n; ++i) crc = crc32_update(crc, data[i]);
  return crc;
}
constexpr uint32_t crc32_of(const uint8_t* data, size_t n) { return ~crc32_run(kCrc32Start, data, n); }

}  // namespace transfer
