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
  // The complement is looked at before the sequence: a number damaged on the line is a bad
  // block to be sent again, not a sender out of step (which cancels the transfer).
  if (b.complement != uint8_t(255 - b.number)) return Verdict::kBadNumber;
  const bool repeat = b.number == last_accepted;
  if (!repeat && b.number != uint8_t(last_accepted + 1)) return Verdict::kOutOfOrder;
  const uint16_t expected = crc ? crc16(b.data, kBlockData) : checksum(b.data, kBlockData);
  if (b.check != expected) return Verdict::kBadCheck;
  return repeat ? Verdict::kRepeat : Verdict::kAccept;
}

}  // namespace transfer::xmodem
