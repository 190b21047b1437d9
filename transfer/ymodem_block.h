// The bytes of the 1024-byte block protocols: XMODEM-1K's blocks (STX and 1024 bytes, or SOH
// and 128 for a short tail) and YMODEM's block 0, which names the file (file_info.h) and,
// empty, ends a batch. Pure; the engines are in ymodem.h. The 128-byte block and its CRC are
// XMODEM's (xmodem_block.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/file_info.h"

namespace transfer::ymodem {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr int kShortBlock = 128;
constexpr int kLongBlock = 1024;
// STX, number, complement, 1024 bytes, two CRC bytes.
constexpr int kMaxFrame = 3 + kLongBlock + 2;

// A block as sent: `length` is 128 or 1024; the check is the checksum or CRC-16 (high byte
// first). Returns the frame's length.
int frame_block(uint8_t number, const uint8_t* data, int length, bool crc, uint8_t* out);

// Block 0's data for a file (name, size, time): 128 bytes of NUL-padded text, or 1024 when
// that does not hold it. The end of a batch is block 0 with an empty name. Returns the length.
int build_block0(const FileInfo& info, uint8_t out[kLongBlock]);

// What a receiver makes of a block it has read whole, in the order the checks are made.
enum class Verdict {
  kAccept,      // the next block
  kRepeat,      // the last accepted block again (its ACK was lost)
  kBadNumber,   // number and complement disagree
  kOutOfOrder,  // neither the next block nor the last
  kBadCheck,    // checksum or CRC mismatch
};
struct Block {
  uint8_t number = 0;
  uint8_t complement = 0;
  const uint8_t* data = nullptr;
  int length = 0;       // 128 or 1024
  uint16_t check = 0;   // as received
};
// `expected` is the number of the block wanted next.
Verdict judge_block(const Block& block, bool crc, uint8_t expected);

}  // namespace transfer::ymodem
