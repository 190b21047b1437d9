// The bytes of XMODEM: control characters, the 128-byte block as it goes on the line, the
// one-byte checksum and CRC-16, and the receiver's verdict on a block it has read with what
// it does about it. Pure functions of their arguments and tables; the engines that wait on
// the line are in xmodem.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace transfer::xmodem {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kCrcStart = 'C';  // the receiver's start signal for CRC mode
constexpr uint8_t kFill = 0x1A;     // pads the last block

constexpr int kBlockData = 128;
constexpr int kMaxTries = 12;
// SOH, number, complement, data, then one checksum byte or two CRC bytes.
constexpr int kMaxFrame = 3 + kBlockData + 2;

// CRC-16/XMODEM: polynomial 1021h, initial 0, not reflected, no final exclusive-or.
uint16_t crc16(const uint8_t* data, size_t n);
// The sum of the bytes modulo 256.
uint8_t checksum(const uint8_t* data, size_t n);

// The block as sent: returns its length, 132 (checksum) or 133 (CRC, high byte first).
int frame_block(uint8_t number, const uint8_t data[kBlockData], bool crc, uint8_t out[kMaxFrame]);

// What a receiver makes of a block (judge_block's, in the order the checks are made), or of
// a wait for one that ran out.
enum class Verdict {
  kAccept,       // the next block: write it
  kRepeat,       // the last accepted block again (its ACK was lost): write it over itself
  kBadStart,     // the character before the block was not SOH
  kBadNumber,    // number and complement disagree: damaged, ask again
  kBadCheck,     // checksum or CRC mismatch
  kOutOfOrder,   // a whole block behind the last accepted one: ask again
  kAhead,        // a whole block past the next: the sender took a block for acknowledged
                 // that never was, and will not send it again
  kTimedOut,     // a wait ran out: for the block's first character, or inside the block
};

// What the receiver does about each verdict: the error text it shows (all of one length, so
// that each covers the one before; none for a block it takes), the answer it sends, and
// whether the run ends there.
struct VerdictRow {
  Verdict verdict;
  const char* error_text;
  uint8_t answer;
  bool ends_run;
};
constexpr VerdictRow kVerdictRows[] = {
    {Verdict::kAccept, nullptr, kAck, false},
    {Verdict::kRepeat, nullptr, kAck, false},
    {Verdict::kBadStart, "Invalid SOH       ", kNak, false},
    {Verdict::kBadNumber, "Invalid block #   ", kNak, false},
    {Verdict::kBadCheck, "Invalid chksum/crc", kNak, false},
    {Verdict::kOutOfOrder, "Invalid block #   ", kNak, false},
    {Verdict::kAhead, "Invalid block #   ", kCan, true},
    {Verdict::kTimedOut, "Timed Out         ", kNak, false},
};
constexpr const VerdictRow& verdict_row(Verdict v) { return kVerdictRows[int(v)]; }
constexpr bool verdict_rows_in_order() {
  for (int i = 0; i < int(std::size(kVerdictRows)); ++i)
    if (int(kVerdictRows[i].verdict) != i) return false;
  return true;
}
static_assert(std::size(kVerdictRows) == int(Verdict::kTimedOut) + 1 && verdict_rows_in_order());

struct ReceivedBlock {
  int first = 0;          // the character that started it
  uint8_t number = 0;
  uint8_t complement = 0;
  const uint8_t* data = nullptr;  // kBlockData bytes
  uint16_t check = 0;     // the checksum byte, or the CRC as received (high byte first)
};

// `last_accepted` is the number of the last block accepted (0 before any).
Verdict judge_block(const ReceivedBlock& block, bool crc, uint8_t last_accepted);

}  // namespace transfer::xmodem
