#include "transfer/ymodem_block.h"

#include <cstring>

#include "transfer/crc.h"
#include "transfer/xmodem_block.h"

namespace transfer::ymodem {

namespace {

uint16_t check_of(const uint8_t* data, int length, bool crc) {
  return crc ? crc16_of(data, size_t(length)) : xmodem::checksum(data, size_t(length));
}

}  // namespace

int frame_block(uint8_t number, const uint8_t* data, int length, bool crc, uint8_t* out) {
  out[0] = length == kLongBlock ? kStx : kSoh;
  out[1] = number;
  out[2] = uint8_t(255 - number);
  std::memcpy(out + 3, data, size_t(length));
  const uint16_t check = check_of(data, length, crc);
  int n = 3 + length;
  if (crc) out[n++] = uint8_t(check >> 8);
  out[n++] = uint8_t(check);
  return n;
}

int build_block0(const FileInfo& info, uint8_t out[kLongBlock]) {
  std::memset(out, 0, kLongBlock);
  if (info.name.empty()) return kShortBlock;
  // The text and the NUL that ends it must fit; a short block when they do.
  const size_t n = build_file_info(info, out, kLongBlock - 1);
  return n <= size_t(kShortBlock) ? kShortBlock : kLongBlock;
}

Verdict judge_block(const Block& b, bool crc, uint8_t expected) {
  // The complement first: a number damaged on the line is a block to ask for again, not a
  // sender out of step.
  if (b.complement != uint8_t(255 - b.number)) return Verdict::kBadNumber;
  const bool repeat = b.number == uint8_t(expected - 1);
  if (!repeat && b.number != expected) return Verdict::kOutOfOrder;
  if (b.check != check_of(b.data, b.length, crc)) return Verdict::kBadCheck;
  return repeat ? Verdict::kRepeat : Verdict::kAccept;
}

}  // namespace transfer::ymodem
