// The 8250 UART register model of one COM port, over a line backend. Register offsets are
// from the port's base (3F8h COM1, 2F8h COM2). The machine (machine.h) moves received bytes
// into the receive register and raises the interrupt; this file only keeps registers and
// turns the line control value, the divisor and MCR into the backend's format and lines.
// Two features of later UARTs are modelled where the line can do them, and read back clear
// where it cannot: LCR bit 6 holds a break, MCR bit 5 turns on RTS/CTS flow control (as the
// 16750's auto flow control). Speeds the divisor latch cannot hold are carried beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line.h"

namespace platform {

class Uart {
 public:
  static constexpr uint8_t kLsrDataReady = 0x01;
  static constexpr uint8_t kLsrThrEmpty = 0x20;
  static constexpr uint8_t kLsrTxEmpty = 0x40;
  static constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
  static constexpr uint8_t kMcrAutoFlow = 0x20;
  static constexpr uint8_t kLcrBreak = 0x40;
  // The clock the divisor latch divides: the latch holds 115200 / divisor.
  static constexpr int kDivisorClock = 115200;
  static constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrDcd = 0x80;
  static constexpr uint8_t kFcrClearTx = 0x04;
  // Bytes the transmitter holds before it reports itself busy; the line drains them at the
  // machine's wait points.
  static constexpr size_t kTxCapacity = 4096;
  // Bytes read from the line at a time (one system call a chunk), and the most one delivery
  // raises: smaller than the driver's XOFF threshold, so that a burst the program keeps up
  // with never trips flow control by itself.
  static constexpr size_t kChunk = 4096;
  static constexpr int kBurst = 512;

  void attach(Line* line) { line_ = line; }
  Line* line() const { return line_; }

  uint8_t in(int reg);
  void out(int reg, uint8_t value);
  // Writes of the transmitter holding register (register 0), a block at a time, for as long
  // as the transmitter has room: what a driver that looks at THRE before each write does.
  // Returns how many it took.
  size_t out_run(const uint8_t* bytes, size_t n);

  // A speed the divisor latch cannot hold (above 115200, or one that does not divide it),
  // programmed beside it, as the high-speed modes of later UARTs are; the latch is then
  // written 0. 0 when the latch holds the speed. Takes effect with the next line control
  // write, as the latch does.
  void set_exact_speed(int baud) { exact_speed_ = baud; }
  int exact_speed() const { return exact_speed_; }
  // Whether the line refused the speed of the last format it was given (it keeps the one in
  // format()); asking clears it.
  bool take_speed_refused() {
    const bool r = speed_refused_;
    speed_refused_ = false;
    return r;
  }

  // Machine side.
  bool rx_full() const { return rx_full_; }
  bool interrupt_wanted() const { return rx_full_ && (ier_ & 1) && (mcr_ & kMcrOut2); }
  // Whether a received byte would raise the interrupt (IER bit 0 and OUT2).
  bool rx_interrupt_enabled() const { return (ier_ & 1) && (mcr_ & kMcrOut2); }
  // Moves the next buffered byte into the receive register; false when there is none.
  bool load_next();
  bool chunk_empty() const { return chunk_pos_ == chunk_len_; }
  // The buffered bytes not yet received, and their receipt as a block (each as if it had
  // passed through the receive register and been read there).
  const uint8_t* chunk_data() const { return chunk_ + chunk_pos_; }
  size_t chunk_left() const { return chunk_len_ - chunk_pos_; }
  void chunk_taken(size_t n) {
    chunk_pos_ += n;
    rbr_ = chunk_[chunk_pos_ - 1];
  }
  // Reads the next chunk from the line into the UART's buffer (only when it is empty).
  void fill_chunk();
  // Hands what the transmitter holds to the line; true when the line took some.
  bool flush_tx();
  bool tx_pending() const { return tx_len_ > 0; }

  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint16_t divisor() const { return divisor_; }
  const LineFormat& format() const { return format_; }

 private:
  void apply_format();

  Line* line_ = nullptr;
  uint8_t rbr_ = 0;
  bool rx_full_ = false;
  uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  uint16_t divisor_ = 12;
  LineFormat format_{9600, 8, 'N', 1};
  bool format_applied_ = false;
  int exact_speed_ = 0;
  bool speed_refused_ = false;
  uint8_t chunk_[kChunk];
  size_t chunk_pos_ = 0, chunk_len_ = 0;
  uint8_t tx_[kTxCapacity];
  size_t tx_len_ = 0;
};

// The 8259's mask register (port 21h) and in-service bits (cleared by EOI at port 20h).
struct Pic {
  uint8_t mask = 0xB8;  // as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked
  uint8_t in_service = 0;
  void eoi();
};

}  // namespace platform
