#include "transfer/ymodem.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "transfer/cancel.h"
#include "transfer/engine_line.h"
#include "transfer/outgoing_file.h"
#include "transfer/ymodem_block.h"

namespace transfer {

using namespace ymodem;

namespace {

constexpr uint8_t kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kCrcStart = 'C';
constexpr uint8_t kFill = 0x1A;
constexpr int kMaxTries = 10;
constexpr int kStartSeconds = 10;   // a start signal awaited, each of kMaxTries times
constexpr int kAnswerSeconds = 10;  // an answer to a block, or the next block
constexpr int kByteSeconds = 1;     // each byte inside a block
constexpr int kLastAnswerSeconds = 2;  // the answer to the end of a batch
constexpr int64_t kQuietUs = 100'000;
constexpr int64_t kMostDrainUs = 3'000'000;
constexpr int64_t kAfterAckUs = 1'000;

// Reads what is left of a garbled exchange until the line has been quiet for a moment, so
// that it is not taken for the next block or answer. False when it ended on Esc or on the far
// end's cancel (`why` says which).
bool drain_until_quiet(std::string& why) {
  const Drained d = await_quiet(kQuietUs, kMostDrainUs, 2);
  if (d.escaped) why = "Cancelled";
  else if (d.longest_can_run >= 2) why = "Cancelled by the other side";
  return why.empty();
}

const char* line_reason(int c) {
  switch (c) {
    case kEscaped: return "Cancelled";
    case kCarrierLost: return "Carrier lost";
    default: return "No answer";
  }
}

// A CAN just read: a second within a second makes it the far end's cancel.
bool second_can() { return read_line_byte(kByteSeconds) == kCan; }

// --- Sending -----------------------------------------------------------------------------

class BlockSender {
 public:
  BlockSender(BatchIo& io, bool batch) : io_(io), batch_(batch) {}

  // The receiver's start signal: 'C' for CRC-16, NAK for the checksum (XMODEM-1K only).
  bool await_start();
  // One block, sent until it is acknowledged. `last`: the batch's empty block 0, to which
  // silence is an answer too: lrzsz's rb leaves as soon as it has it, emptying the line as it
  // goes and its ACK now and then with it (every file before it was acknowledged whole).
  bool send_block(uint8_t number, const uint8_t* data, int length, bool last = false);
  // A file's data from its current position, then EOT until acknowledged.
  bool send_data(std::FILE* file, const std::string& name);
  bool fail(const std::string& why, bool cancel) {
    if (cancel) send_cancel();
    if (why_.empty()) why_ = why;
    return false;
  }
  const std::string& why() const { return why_; }

 private:
  BatchIo& io_;
  bool batch_;
  bool crc_ = true;
  bool mode_shown_ = false;
  bool after_ack_ = false;        // the block about to go follows an ACK at once
  bool pause_after_ack_ = false;
  std::string why_;
  uint8_t frame_[kMaxFrame];
};

bool BlockSender::await_start() {
  for (int tries = 0; tries < kMaxTries;) {
    const int c = read_line_byte(kStartSeconds);
    if (c == kTimedOut) {
      ++tries;
      continue;
    }
    if (c < 0) return fail(line_reason(c), c == kEscaped);
    if (c == kCan && second_can()) return fail("Cancelled by the other side", false);
    if (c == kCrcStart || (c == kNak && !batch_)) {
      crc_ = c == kCrcStart;
      if (!mode_shown_) io_.mode(crc_ ? "CRC" : "CHKSUM");
      mode_shown_ = true;
      // The receiver may empty its input just after its signal; and signals it repeated
      // while no one listened must not read as answers.
      std::string why;
      if (!drain_until_quiet(why)) return fail(why, why == "Cancelled");
      return true;
    }
  }
  return fail("No answer", true);
}

bool BlockSender::send_block(uint8_t number, const uint8_t* data, int length, bool last) {
  const int n = frame_block(number, data, length, crc_, frame_);
  const bool followed_ack = after_ack_;
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (esc_typed()) return fail("Cancelled", true);
    // A receiver that empties its input just after its ACK (lrzsz's rx and rb do) loses a
    // block sent at once: once that has happened, each block waits a moment after the ACK.
    if (tries > 0 && followed_ack) pause_after_ack_ = true;
    if (tries == 0 && followed_ack && pause_after_ack_) platform::pc().pause_us(kAfterAckUs);
    const Sent sent = send_line_bytes(frame_, n);
    if (sent == Sent::kEscaped) return fail("Cancelled", true);
    if (sent == Sent::kTimedOut) return fail("The other side stopped reading", true);
    after_ack_ = false;
    for (;;) {
      const int c = read_line_byte(last ? kLastAnswerSeconds : kAnswerSeconds);
      if (c == kAck || (last && c == kTimedOut)) {
        after_ack_ = true;
        return true;
      }
      if (c == kCan) {
        if (second_can()) return fail("Cancelled by the other side", false);
        continue;
      }
      if (c == kEscaped || c == kCarrierLost) return fail(line_reason(c), c == kEscaped);
      // NAK, noise in its place, or silence: the block again, once the line is quiet. A
      // receiver's 'C' repeated for block 0 or the data that follows counts the same.
      io_.note("Block " + std::to_string(number) + ": try " + std::to_string(tries + 2));
      std::string why;
      if (!drain_until_quiet(why)) return fail(why, why == "Cancelled");
      break;
    }
  }
  return fail("Too many tries", true);
}

bool BlockSender::send_data(std::FILE* file, const std::string& name) {
  uint8_t data[kLongBlock];
  uint8_t number = 1;
  uint64_t done = 0;
  for (;;) {
    std::memset(data, kFill, sizeof data);
    const size_t n = std::fread(data, 1, kLongBlock, file);
    if (std::ferror(file)) return fail("Cannot read " + name, true);
    if (n == 0) break;
    // A tail that fits in 128 bytes goes in short blocks: less fill for a receiver that
    // keeps it (XMODEM-1K's) and less to send again.
    if (n <= size_t(kShortBlock) * 7) {
      for (size_t at = 0; at < n; at += kShortBlock) {
        if (!send_block(number++, data + at, kShortBlock)) return false;
        done += std::min<size_t>(kShortBlock, n - at);
        io_.bytes(done);
      }
    } else {
      if (!send_block(number++, data, kLongBlock)) return false;
      done += n;
      io_.bytes(done);
    }
    if (n < size_t(kLongBlock)) break;
  }
  // EOT until the receiver takes it; lrzsz's receivers answer the first with NAK.
  for (int tries = 0; tries < kMaxTries; ++tries) {
    serial::send_char(kEot);
    const int c = read_line_byte(kAnswerSeconds);
    if (c == kAck) return true;
    if (c == kCan && second_can()) return fail("Cancelled by the other side", false);
    if (c == kEscaped || c == kCarrierLost) return fail(line_reason(c), c == kEscaped);
  }
  return fail("The end was not acknowledged", true);
}

// --- Receiving ---------------------------------------------------------------------------

class BlockReceiver {
 public:
  BlockReceiver(BatchIo& io, bool batch) : io_(io), batch_(batch) {}

  enum class Got { kBlock, kRepeat, kEot, kFailed };
  // Asks with `signal` (C, or ACK then C) until the block `expected` comes or the tries run
  // out; damaged blocks are asked for again. `first_signal` is sent before the first wait.
  Got receive(uint8_t expected, uint8_t first_signal);
  bool fail(const std::string& why, bool cancel) {
    if (cancel) send_cancel();
    if (why_.empty()) why_ = why;
    return false;
  }
  const std::string& why() const { return why_; }
  const uint8_t* data() const { return data_; }
  int length() const { return length_; }

 private:
  // Reads a block's body after its first byte; false when a byte did not come in time.
  bool read_body(int length, Block& b);

  BatchIo& io_;
  bool batch_;
  std::string why_;
  uint8_t data_[kLongBlock];
  int length_ = 0;
  int last_ = 0;  // the last byte read_body read, or why it stopped
  bool eot_once_ = false;
};

bool BlockReceiver::read_body(int length, Block& b) {
  auto next = [&](uint8_t& out) {
    last_ = read_line_byte(kByteSeconds);
    out = uint8_t(last_);
    return last_ >= 0;
  };
  if (!next(b.number) || !next(b.complement)) return false;
  for (int i = 0; i < length; ++i)
    if (!next(data_[i])) return false;
  uint8_t high = 0, low = 0;
  if (!next(high) || !next(low)) return false;
  b.data = data_;
  b.length = length;
  b.check = uint16_t(high << 8 | low);
  return true;
}

BlockReceiver::Got BlockReceiver::receive(uint8_t expected, uint8_t signal) {
  serial::send_char(signal);
  for (int tries = 0;;) {
    const int c = read_line_byte(kAnswerSeconds);
    uint8_t answer = kNak;
    if (c == kSoh || c == kStx) {
      Block b;
      if (!read_body(c == kStx ? kLongBlock : kShortBlock, b)) {
        if (last_ == kEscaped || last_ == kCarrierLost) {
          fail(line_reason(last_), last_ == kEscaped);
          return Got::kFailed;
        }
        io_.note("Block " + std::to_string(expected) + ": cut short");
      } else {
        switch (judge_block(b, true, expected)) {
          case Verdict::kAccept:
            length_ = b.length;
            eot_once_ = false;
            return Got::kBlock;
          case Verdict::kRepeat:
            // Its ACK was lost: taken again, not written again.
            serial::send_char(kAck);
            if (++tries > kMaxTries) break;
            continue;
          case Verdict::kBadNumber:
          case Verdict::kOutOfOrder:
            io_.note("Block " + std::to_string(expected) + ": bad number");
            break;
          case Verdict::kBadCheck:
            io_.note("Block " + std::to_string(expected) + ": bad CRC");
            break;
        }
      }
    } else if (c == kEot) {
      // The first EOT is answered NAK: one made by noise is then followed by the block it
      // took the place of, a real one by a second EOT.
      if (eot_once_) {
        eot_once_ = false;
        return Got::kEot;
      }
      eot_once_ = true;
      serial::send_char(kNak);
      if (++tries > kMaxTries) {
        fail("Too many tries", true);
        return Got::kFailed;
      }
      continue;
    } else if (c == kCan) {
      if (second_can()) {
        fail("Cancelled by the other side", false);
        return Got::kFailed;
      }
    } else if (c == kEscaped || c == kCarrierLost) {
      fail(line_reason(c), c == kEscaped);
      return Got::kFailed;
    } else if (c == kTimedOut) {
      io_.note("Block " + std::to_string(expected) + ": timed out");
      answer = signal == kCrcStart ? kCrcStart : kNak;  // before any block, the start signal again
    }
    eot_once_ = false;
    if (++tries > kMaxTries) {
      fail(c == kTimedOut ? "No answer" : "Too many tries", true);
      return Got::kFailed;
    }
    std::string why;
    if (c != kTimedOut && !drain_until_quiet(why)) {
      fail(why, why == "Cancelled");
      return Got::kFailed;
    }
    serial::send_char(answer);
  }
  fail("Too many tries", true);
  return Got::kFailed;
}

}  // namespace

// --- XMODEM-1K ---------------------------------------------------------------------------

void xmodem1k_send(std::FILE* file, const std::string& name, BatchIo& io) {
  BlockSender s(io, false);
  FileInfo info;
  info.name = name;
  io.file(0, name, info);
  const bool ok = s.await_start() && s.send_data(file, name);
  io.finish(ok, s.why());
}

void xmodem1k_receive(const std::string& name, BatchIo& io) {
  BlockReceiver r(io, false);
  io.mode("CRC");
  io.file(0, name, FileInfo{});
  uint8_t expected = 1;
  uint64_t done = 0;
  uint8_t signal = kCrcStart;
  bool ok = false;
  for (;;) {
    const auto got = r.receive(expected, signal);
    if (got == BlockReceiver::Got::kFailed) break;
    if (got == BlockReceiver::Got::kEot) {
      serial::send_char(kAck);
      ok = true;
      break;
    }
    std::string why;
    if (!io.write(r.data(), size_t(r.length()), why)) {
      r.fail(why, true);
      break;
    }
    done += uint64_t(r.length());
    io.bytes(done);
    ++expected;
    signal = kAck;
  }
  // The file takes its name before the run says it is complete.
  std::string why = r.why(), closing;
  if (!io.close(ok, closing) && ok) {
    ok = false;
    why = closing;
  }
  io.finish(ok, why);
}

// --- YMODEM ------------------------------------------------------------------------------

void ymodem_send(const std::vector<std::string>& paths, BatchIo& io) {
  BlockSender s(io, true);
  uint8_t block0[kLongBlock];
  bool ok = true;
  for (size_t i = 0; ok && i < paths.size(); ++i) {
    OutgoingFile f;
    std::string why;
    if (!f.open(paths[i], why)) {
      ok = s.fail(why, true);
      break;
    }
    f.info().files_left = int(paths.size() - i);
    io.file(int(i) + 1, f.info().name, f.info());
    const int n = build_block0(f.info(), block0);
    ok = s.await_start() && s.send_block(0, block0, n) && s.await_start() &&
         s.send_data(f.file(), f.info().name);
  }
  // The end of the batch: an empty block 0.
  if (ok) {
    const int n = build_block0(FileInfo{}, block0);
    ok = s.await_start() && s.send_block(0, block0, n, true);
  }
  io.finish(ok, s.why());
}

void ymodem_receive(BatchIo& io) {
  BlockReceiver r(io, true);
  io.mode("CRC");
  bool ok = false;
  uint8_t signal = kCrcStart;
  int stray_ends = 0;
  for (int number = 1;;) {
    // Block 0: the file's name, size and time; empty, the end of the batch.
    const auto got0 = r.receive(0, signal);
    if (got0 == BlockReceiver::Got::kFailed) break;
    if (got0 == BlockReceiver::Got::kEot) {
      // The last file's EOT again (our ACK was lost): taken, and block 0 asked for again.
      serial::send_char(kAck);
      if (++stray_ends > kMaxTries) {
        r.fail("Too many tries", true);
        break;
      }
      continue;
    }
    stray_ends = 0;
    const FileInfo info = parse_file_info(r.data(), size_t(r.length()));
    if (info.name.empty()) {
      serial::send_char(kAck);
      ok = true;
      break;
    }
    uint64_t offset = 0;
    std::string why;
    // YMODEM cannot skip a file: a refused one ends the batch.
    if (io.accept(info, false, offset, why) == BatchIo::Accept::kSkip) {
      r.fail(why, true);
      break;
    }
    io.file(number++, info.name, info);
    io.bytes(0);
    uint64_t done = 0;
    uint8_t expected = 1;
    bool complete = false, failed = false;
    // After block 0's ACK, a C asks for the data.
    serial::send_char(kAck);
    signal = kCrcStart;
    for (;;) {
      const auto got = r.receive(expected, signal);
      if (got == BlockReceiver::Got::kFailed) {
        failed = true;
        break;
      }
      if (got == BlockReceiver::Got::kEot) {
        serial::send_char(kAck);
        complete = true;
        break;
      }
      // The size the sender gave cuts the fill off the last block.
      uint64_t n = uint64_t(r.length());
      if (info.has_size) n = done < info.size ? std::min<uint64_t>(n, info.size - done) : 0;
      if (n && !io.write(r.data(), size_t(n), why)) {
        r.fail(why, true);
        failed = true;
        break;
      }
      done += n;
      io.bytes(done);
      ++expected;
      signal = kAck;
    }
    if (!io.close(complete, why) && !failed) {
      r.fail(why, true);
      failed = true;
    }
    if (failed) break;
    signal = kCrcStart;
  }
  io.finish(ok, r.why());
}

}  // namespace transfer
