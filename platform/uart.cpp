/*
 * Keeps the registers of one serial port and moves bytes between them and the line behind it in
 * blocks. Received bytes go from fill_chunk's buffer through load_next into the receive register,
 * which a read of register 0 frees for the next one. Sent bytes gather in a buffer until it fills
 * or flush_tx is called. A new divisor only takes effect when a line control write with bit 7
 * clear reaches apply_format.
 */
#include "platform/uart.h"

#include <algorithm>
#include <cstring>

namespace platform {

uint8_t Uart::in(int reg) {
  const bool dlab = lcr_ & 0x80;
  switch (reg) {
    case 0:
      if (dlab) return uint8_t(divisor_ & 0xFF);
      // Freeing the register here is what lets load_next deliver another byte; it refuses while
      // one is unread.
      rx_full_ = false;
      return rbr_;
    case 1:
      return dlab ? uint8_t(divisor_ >> 8) : ier_;
    case 2:
      return interrupt_wanted() ? 0x04 : 0x01;
    case 3:
      return lcr_;
    case 4:
      return mcr_;
    case 5: {
      uint8_t lsr = rx_full_ ? kLsrDataReady : 0;
      if (tx_len_ < kTxCapacity) lsr |= kLsrThrEmpty;
      if (tx_len_ == 0) lsr |= kLsrTxEmpty;
      return lsr;
    }
    case 6: {
      // CTS and DSR are always reported on; only carrier detect follows the line.
      uint8_t msr = kMsrCts | kMsrDsr;
      if (line_ && line_->carrier()) msr |= kMsrDcd;
      return msr;
    }
    case 7:
      return scr_;
  }
  return 0xFF;
}

size_t Uart::out_run(const uint8_t* bytes, size_t n) {
  if (lcr_ & 0x80) {  // the divisor latch: each write is the latch's
    for (size_t i = 0; i < n; ++i) out(0, bytes[i]);
    return n;
  }
  size_t taken = 0;
  // The loop ends early only when a flush leaves the buffer full. With 4000 bytes held and 200
  // offered, 96 go in and fill it; once the line takes some, the other 104 follow.
  while (taken < n && tx_len_ < kTxCapacity) {
    const size_t k = std::min(n - taken, kTxCapacity - tx_len_);
    std::memcpy(tx_ + tx_len_, bytes + taken, k);
    tx_len_ += k;
    taken += k;
    if (tx_len_ == kTxCapacity) flush_tx();  // as the write that fills it does
  }
  return taken;
}

void Uart::out(int reg, uint8_t value) {
  const bool dlab = lcr_ & 0x80;
  switch (reg) {
    case 0:
      if (dlab) {
        divisor_ = uint16_t((divisor_ & 0xFF00) | value);
        return;
      }
      if (tx_len_ == kTxCapacity) flush_tx();
      if (tx_len_ < kTxCapacity) tx_[tx_len_++] = value;
      if (tx_len_ == kTxCapacity) flush_tx();
      return;
    case 1:
      if (dlab)
        divisor_ = uint16_t((divisor_ & 0x00FF) | (value << 8));
      else
        ier_ = value & 0x0F;
      return;
    case 2:
      // The FIFO control register of the 16550: what the transmitter still holds is dropped.
      if (value & kFcrClearTx) tx_len_ = 0;
      return;
    case 3: {
      const uint8_t old = lcr_;
      lcr_ = value;
      if ((old ^ value) & kLcrBreak) {
        const bool on = value & kLcrBreak;
        if (!(line_ && line_->set_break(on)) && on) lcr_ &= uint8_t(~kLcrBreak);
      }
      // While bit 7 is set the divisor may be half written, so the format waits for the write that
      // clears it.
      if (!(value & 0x80)) apply_format();
      return;
    }
    case 4: {
      const uint8_t old = mcr_;
      mcr_ = value & 0x3F;
      if (line_ && ((old ^ mcr_) & (kMcrDtr | kMcrRts)))
        line_->set_control(mcr_ & kMcrDtr, mcr_ & kMcrRts);
      if ((old ^ mcr_) & kMcrAutoFlow) {
        const bool on = mcr_ & kMcrAutoFlow;
        if (!(line_ && line_->set_hardware_flow(on)) && on) mcr_ &= uint8_t(~kMcrAutoFlow);
      }
      return;
    }
    case 7:
      scr_ = value;
      return;
  }
}

void Uart::apply_format() {
  LineFormat f;
  // The exact speed comes first, then the latch: divisor 12 gives 115200 / 12 = 9600. A latch of 0
  // keeps the speed in force and avoids dividing by zero.
  f.baud = exact_speed_ ? exact_speed_ : divisor_ ? kDivisorClock / divisor_ : format_.baud;
  f.data_bits = (lcr_ & 3) + 5;
  f.stop_bits = (lcr_ & 4) ? 2 : 1;
  if (!(lcr_ & 0x08))
    f.parity = 'N';
  else if (lcr_ & 0x20)
    f.parity = (lcr_ & 0x10) ? 'S' : 'M';
  else
    f.parity = (lcr_ & 0x10) ? 'E' : 'O';
  if (format_applied_ && f == format_) return;
  if (line_) {
    line_->configure(f);
    int kept = 0;
    if (line_->speed_refused(kept)) {
      speed_refused_ = true;
      // Storing the speed the line kept makes a repeated request differ from format_, so the next
      // line control write tries it again.
      if (kept > 0) f.baud = kept;
    }
  }
  format_ = f;
  format_applied_ = true;
}

bool Uart::load_next() {
  if (rx_full_ || chunk_pos_ == chunk_len_) return false;
  rbr_ = chunk_[chunk_pos_++];
  rx_full_ = true;
  return true;
}

void Uart::fill_chunk() {
  if (!line_ || chunk_pos_ != chunk_len_) return;
  chunk_pos_ = 0;
  chunk_len_ = line_->read(chunk_, kChunk);
}

bool Uart::flush_tx() {
  if (!line_) {
    tx_len_ = 0;  // a port with no line swallows what it sends, as an unconnected UART does
    return true;
  }
  if (tx_len_ == 0) return false;
  const size_t n = line_->write(tx_, tx_len_);
  if (n == 0) return false;
  // The line may take only part: of 10 bytes with 4 taken, the other 6 move to the front and keep
  // their order.
  std::memmove(tx_, tx_ + n, tx_len_ - n);
  tx_len_ -= n;
  return true;
}

void Pic::eoi() {
  // Non-specific EOI clears the highest-priority (lowest-numbered) bit in service.
  for (int i = 0; i < 8; ++i)
    if (in_service & (1 << i)) {
      in_service &= uint8_t(~(1 << i));
      return;
    }
}

}  // namespace platform
