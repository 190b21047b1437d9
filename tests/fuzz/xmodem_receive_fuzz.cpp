// Fuzz target: the XMODEM receiver (xmodem_download) against a far side that answers each of
// its signals (C, NAK, ACK) with what the input says: a block (the next one, a repeat, one of
// any number), a block damaged in its check or its complement, a block cut short, a block
// after some noise, bare bytes, EOT, CAN, or silence. The receiver runs on the fake platform
// through the real serial driver, ring and waits, in virtual time.
//
// The oracle is a model of the receiver over the same exchange: bytes arrive only as answers
// to the receiver's signals, so a read finds a byte that came or, when none is left, waits out
// its time-out, and the line rests as soon as what came is taken; blocks are judged by a check
// of the harness's own (SOH, number and complement, checksum or CRC-16, then the number's step
// from the last). The receiver must send what the model sends, its file must hold exactly the
// blocks that passed, in order (a repeat over itself), and it may report success only when the
// run ended on the end heard twice.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/xmodem_run.h"
#include "transfer/file_target.h"
#include "transfer/xmodem.h"

namespace {

using fuzz::crc16, fuzz::kAck, fuzz::kCan, fuzz::kEot, fuzz::kNak, fuzz::kSoh, fuzz::sum;
constexpr uint8_t kC = 'C';
constexpr int kTries = 12;

std::string frame(uint8_t number, const std::string& data, bool crc) {
  std::string f = {char(kSoh), char(number), char(255 - number)};
  f += data;
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  if (crc) {
    const uint16_t c = crc16(d, 128);
    f += char(c >> 8);
    f += char(c & 0xFF);
  } else {
    f += char(sum(d, 128));
  }
  return f;
}

// The far side: one unit of bytes for each signal of the receiver, made from the input.
class Sender {
 public:
  Sender(const uint8_t* data, size_t size) : in_(data), size_(size) {}

  // The answer to `signal`. Empty is silence.
  std::string answer(uint8_t signal) {
    if (!started_ && (signal == kC || signal == kNak)) crc_ = signal == kC;
    if (signal == kAck && last_was_block_) believed_last_ = last_number_;
    last_was_block_ = false;
    std::string unit = make();
    units.push_back(unit);
    return unit;
  }

  std::vector<std::string> units;

 private:
  uint8_t next() { return pos_ < size_ ? in_[pos_++] : 0; }
  bool done() const { return pos_ >= size_; }

  std::string data() {
    const uint8_t how = next();
    std::string d(128, '\0');
    if (how & 0x80) {
      for (char& c : d) c = char(next());
    } else {
      for (int i = 0; i < 128; ++i) d[i] = char(how * 7 + i * (how | 1));
    }
    return d;
  }

  std::string block(uint8_t number) {
    started_ = true;
    last_was_block_ = true;
    last_number_ = number;
    return frame(number, data(), crc_);
  }

  std::string make() {
    if (done()) return {};
    const uint8_t kind = next();
    const uint8_t next_number = uint8_t(believed_last_ + 1);
    switch (kind % 11) {
      case 0: {  // bare bytes
        const size_t n = std::min<size_t>(next(), size_ - pos_);
        std::string s(reinterpret_cast<const char*>(in_ + pos_), n);
        pos_ += n;
        return s;
      }
      case 1:
        return block(next_number);
      case 2:
        return block(believed_last_);
      case 3: {  // a bit of the check flipped
        std::string f = block(next_number);
        f.back() = char(f.back() ^ (1 << (next() & 7)));
        return f;
      }
      case 4: {  // the complement damaged
        std::string f = block(next_number);
        f[2] = char(f[2] ^ (1 << (next() & 7)));
        return f;
      }
      case 5:
        return block(next());
      case 6:
        return {char(kEot)};
      case 7:
        return {char(kCan)};
      case 8:
        return {};
      case 9: {  // cut short
        std::string f = block(next_number);
        f.resize(next() % f.size());
        return f;
      }
      default: {  // noise, then the block
        std::string noise(next() % 8, char(next()));
        return noise + block(next_number);
      }
    }
  }

  const uint8_t* in_;
  size_t size_, pos_ = 0;
  bool crc_ = true, started_ = false;
  uint8_t believed_last_ = 0, last_number_ = 0;
  bool last_was_block_ = false;
};

// The receiver as the exchange says it must behave.
struct Model {
  explicit Model(const std::vector<std::string>& units) : units_(units) {}

  std::string signals;  // what it sends
  std::string file;
  bool complete = false;

  void run() {
    const End end = exchange();
    // Where the sender may still be at it, it is told, with the cancel it honours.
    if (end == End::kAborted) {
      for (int i = 0; i < 8; ++i) send(kCan);
      for (int i = 0; i < 8; ++i) send(0x08);
    }
    complete = end == End::kComplete;
  }

 private:
  enum class End { kComplete, kAborted, kCancelledThere };

  // Takes what is queued (nothing more comes while nothing is sent), watching for a cancel:
  // false when five CANs came in a row (fewer may be block data). `came` tells whether
  // anything was there; CANs at its end make the next silence a cancel.
  bool rest(bool& came) {
    came = read_at_ < queue_.size();
    int cans = 0;
    for (int c; (c = read()) >= 0;)
      if ((cans = c == kCan ? cans + 1 : 0) >= 5) return false;
    cans_heard_ = cans >= 2;
    return true;
  }
  // The first character of a block: when nothing is there, the sender is asked once more
  // (not a try) before the wait runs out; after CANs, silence is their cancel.
  int block_start(bool& cancelled) {
    cancelled = false;
    if (cans_heard_) {
      cans_heard_ = false;
      const int c = read();
      cancelled = c < 0;
      return c;
    }
    int c = read();
    if (c >= 0) return c;
    send(kNak);
    return read();
  }
  bool cans_heard_ = false;

  End exchange() {
    int tries = 0, c = -1;
    bool crc = true, begun = false;
    while (!begun && tries < kTries) {
      crc = tries < 2;
      ++tries;
      send(crc ? kC : kNak);
      c = read();
      if (c == kSoh || c == kEot) {
        begun = true;
      } else if (c >= 0) {
        // Anything else: 6 seconds more, what comes dropped; a CAN and then silence, or two in
        // a row, is the sender's cancel.
        int cans = c == kCan;
        for (;;) {
          const int b = read();
          if (b < 0) {
            if (cans) return End::kCancelledThere;
            break;
          }
          if ((cans = b == kCan ? cans + 1 : 0) >= 2) return End::kCancelledThere;
        }
      }
    }
    if (!begun) return End::kAborted;

    tries = 0;
    uint8_t last = 0;
    size_t accepted = 0;
    bool eot_asked = false;
    int pending = c;
    for (;;) {
      if (tries >= kTries) return End::kAborted;
      bool came = false, cancelled = false;
      c = pending >= 0 ? pending : block_start(cancelled);
      pending = -1;
      if (cancelled) return End::kCancelledThere;
      if (c < 0) {
        ++tries;
        send(kNak);
        continue;
      }
      if (c == kCan) {
        const int b = read();  // a second CAN, or silence, is the cancel; anything else noise
        if (b < 0 || b == kCan) return End::kCancelledThere;
      }
      if (c == kEot) {
        if (eot_asked) {
          send(kAck);
          return End::kComplete;
        }
        if (!rest(came)) return End::kCancelledThere;
        if (came) {
          ++tries;
        } else {
          eot_asked = true;
        }
        send(kNak);
        continue;
      }
      if (c != kSoh) {
        if (!rest(came)) return End::kCancelledThere;
        ++tries;
        send(kNak);
        continue;
      }
      eot_asked = false;
      // Number, complement, 128 bytes, and the checksum or the CRC (high byte first).
      const int body = crc ? 132 : 131;
      uint8_t b[132];
      int n = 0;
      for (int r; n < body && (r = read()) >= 0; ++n) b[n] = uint8_t(r);
      const uint8_t number = b[0], complement = b[1];
      const uint8_t* data = b + 2;
      const uint16_t have = crc ? uint16_t(b[130] << 8 | b[131]) : b[130];
      const uint8_t step = uint8_t(number - last);
      const bool whole = n == body && complement == uint8_t(255 - number) &&
                         have == (crc ? crc16(data, 128) : sum(data, 128));
      if (whole && step >= 2 && step < 128) return End::kAborted;  // the sender is ahead
      if (!whole || step >= 2) {
        if (!rest(came)) return End::kCancelledThere;
        ++tries;
        send(kNak);
        continue;
      }
      // A repeat goes over the block written last; with none written yet (a block 0 before
      // block 1) there is nothing to go over.
      const bool streaming = read_at_ < queue_.size();
      if (step == 0) {
        if (accepted > 0) file.replace(file.size() - 128, 128, reinterpret_cast<const char*>(data), 128);
      } else {
        file.append(reinterpret_cast<const char*>(data), 128);
        ++accepted;
      }
      last = number;
      tries = 0;
      came = streaming;
      if (streaming || step == 0) {
        bool more = false;
        if (!rest(more)) return End::kCancelledThere;
        came = came || more;
      }
      send(came ? kNak : kAck);
    }
  }

 private:
  // Each signal brings the next unit; a read with nothing left times out.
  void send(uint8_t signal) {
    signals += char(signal);
    if (next_unit_ < units_.size()) queue_ += units_[next_unit_++];
  }
  int read() {
    if (read_at_ >= queue_.size()) return -1;
    return uint8_t(queue_[read_at_++]);
  }

  const std::vector<std::string>& units_;
  size_t next_unit_ = 0;
  std::string queue_;
  size_t read_at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::XmodemRun run;
  fuzz::Pc& pc = run.pc;

  Sender sender(data, size);
  std::string signals;
  pc.line().on_sent = [&](platform::fake::FakeLine& l, uint8_t b) {
    signals += char(b);
    const std::string unit = sender.answer(b);
    if (!unit.empty()) l.send(unit);
  };

  {
    transfer::FileTarget target;
    FUZZ_CHECK(target.open("down"), "cannot make the file");
    transfer::xmodem_download(target);
  }
  run.check_ended();

  Model model(sender.units);
  model.run();
  FUZZ_CHECK(signals == model.signals, "the receiver's answers are not the protocol's");
  // A complete transfer is under the name; what another kept beside it.
  const std::string file = fuzz::read_file(model.complete ? "down" : ".down.part");
  FUZZ_CHECK(file == model.file, "the file is not the blocks that passed, in order");
  const bool completed = run.message.rfind("Transfer Complete", 0) == 0;
  FUZZ_CHECK(completed == model.complete,
             completed ? "success reported without EOT" : "a completed run not reported");
  return 0;
}
