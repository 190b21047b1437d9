#include "transfer/xmodem_block.h"

#include <cstring>

namespace transfer::xmodem {

uint16_t crc16(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

uint8_t checksum(const uint8_t* data, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + data[i]);
  return sum;
}

int frame_block(uint8_t number, const uint8_t data[kBlockData], bool crc, uint8_t out[kMaxFrame]) {
  out[0] = kSoh;
  out[1] = number;
  out[2] = uint8_t(255 - number);
  std::memcpy(out + 3, data, kBlockData);
  if (!crc) {
    out[3 + kBlockData] = checksum(data, kBlockData);
    return 3 + kBlockData + 1;
  }
  const uint16_t c = crc16(data, kBlockData);
  out[3 + kBlockData] = uint8_t(c >> 8);
  out[4 + kBlockData] = uint8_t(c & 0xFF);
  return 3 + kBlockData + 2;
}

Verdict judge_block(const ReceivedBlock& b, bool crc, uint8_t last_accepted) {
  if (b.first != kSoh) return Verdict::kBadStart;
  // The complement and the check before the sequence: a block damaged on the line is one to
  // be sent again, whatever its number reads; only a whole block says where the sender is.
  if (b.complement != uint8_t(255 - b.number)) return Verdict::kBadNumber;
  const uint16_t expected = crc ? crc16(b.data, kBlockData) : checksum(b.data, kBlockData);
  if (b.check != expected) return Verdict::kBadCheck;
  const uint8_t step = uint8_t(b.number - last_accepted);
  if (step == 0) return Verdict::kRepeat;
  if (step == 1) return Verdict::kAccept;
  return step < 128 ? Verdict::kAhead : Verdict::kOutOfOrder;
}

}  // namespace transfer::xmodem
