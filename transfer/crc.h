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

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

inline constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();
inline constexpr std::array<uint32_t, 256> kCrc32Table = make_crc32_table();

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
constexpr uint32_t crc32_of(const uint8_t* data, size_t n) {
  uint32_t crc = kCrc32Start;
  for (size_t i = 0; i < n; ++i) crc = crc32_update(crc, data[i]);
  return ~crc;
}

}  // namespace transfer
