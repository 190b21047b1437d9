// Fuzz target: the XMODEM sender (xmodem_upload). The input's first two bytes give the file's
// size (its bytes are a pattern); the rest are the far side's answers, one unit at the start
// and one after each block or EOT, each after a delay of its own: ACK, NAK, C, CAN, bare
// bytes, or silence (the wait runs out). The sender runs on the fake platform through the real serial driver and waits, in
// virtual time. Whatever the answers, what it sends must be the protocol:
// - every block well formed (SOH, number, complement, 128 bytes, and the checksum or the
//   CRC-16 of one mode throughout), numbered from 1 in sequence, and holding the file's next
//   128 bytes (the last padded with 1Ah);
// - a block followed by the next one only once an ACK has come for it (no more blocks moved on
//   from than ACKs given), and no block past the file's end;
// - EOT only once every block has gone and the last was answered with an ACK;
// - "Transfer Completed" only after an EOT.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fake/screen_picture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/xmodem_run.h"
#include "transfer/xmodem.h"

namespace {

using fuzz::crc16, fuzz::kAck, fuzz::kCan, fuzz::kEot, fuzz::kNak, fuzz::kSoh, fuzz::sum;

// Watches what the sender puts on the line, byte by byte.
class Watcher {
 public:
  explicit Watcher(const std::string& file) : file_(file), blocks_(int((file.size() + 127) / 128)) {}

  // The far side's bytes as they are handed over. Each ACK among them can move the sender on
  // by one block, however the bytes of a unit fall between its reads.
  void delivered(const std::string& bytes) {
    for (char c : bytes) acks_ += c == char(kAck);
  }

  // True when the byte ended a block or was EOT: the sender now waits for its answer.
  bool sent(uint8_t b) {
    if (in_frame_) {
      frame_ += char(b);
      if (frame_.size() < size_t(crc_ ? 133 : 132)) return false;
      end_frame();
      return true;
    }
    if (b == kSoh) {
      FUZZ_CHECK(!cancelled_, "sent on after CAN");
      FUZZ_CHECK(!eot_sent_, "a block after EOT");
      // The mode is the one the window's title names (settled before the first block).
      const bool crc = platform::fake::row_text(platform::screen(), 10, 20, 52).find("(CRC)") !=
                       std::string::npos;
      FUZZ_CHECK(sent_blocks_ == 0 || crc == crc_, "the mode changed between blocks");
      crc_ = crc;
      in_frame_ = true;
      frame_.assign(1, char(b));
    } else if (b == kEot) {
      FUZZ_CHECK(!cancelled_, "EOT after CAN");
      FUZZ_CHECK(sent_blocks_ == blocks_, "EOT before every block was sent");
      FUZZ_CHECK(acks_ >= sent_blocks_, "EOT before the last block was acknowledged");
      eot_sent_ = true;
      return true;
    } else if (b == kCan) {
      cancelled_ = true;
    } else if (b == 0x08 && cancelled_) {
      // The cancel's backspaces.
    } else {
      FUZZ_CHECK(false, "a stray byte " + std::to_string(b) + " between blocks");
    }
    return false;
  }

  void finish() { FUZZ_CHECK(!in_frame_, "a block cut short"); }
  bool eot_sent() const { return eot_sent_; }

 private:
  void end_frame() {
    in_frame_ = false;
    const auto* f = reinterpret_cast<const uint8_t*>(frame_.data());
    FUZZ_CHECK(f[2] == uint8_t(255 - f[1]), "a block whose complement is wrong");
    if (crc_) {
      const uint16_t c = crc16(f + 3, 128);
      FUZZ_CHECK(f[131] == uint8_t(c >> 8) && f[132] == uint8_t(c & 0xFF), "a block's CRC is wrong");
    } else {
      FUZZ_CHECK(f[131] == sum(f + 3, 128), "a block's checksum is wrong");
    }
    // The block sent last again, or the next one: only an ACK read moves the sender on.
    if (sent_blocks_ == 0 || f[1] != uint8_t(sent_blocks_)) {
      FUZZ_CHECK(acks_ >= sent_blocks_, "the next block before an ACK");
      ++sent_blocks_;
    }
    const int index = sent_blocks_ - 1;
    FUZZ_CHECK(index < blocks_, "a block past the file's end");
    FUZZ_CHECK(f[1] == uint8_t(index + 1), "a block out of sequence");
    std::string want = file_.substr(size_t(index) * 128, 128);
    want.resize(128, char(0x1A));
    FUZZ_CHECK(frame_.compare(3, 128, want) == 0, "a block that is not the file's");
  }

  const std::string& file_;
  const int blocks_;
  int sent_blocks_ = 0;  // blocks sent at least once
  int acks_ = 0;         // ACKs handed to the sender
  bool crc_ = false;
  bool in_frame_ = false;
  std::string frame_;
  bool eot_sent_ = false, cancelled_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::XmodemRun run;
  fuzz::Pc& pc = run.pc;

  // A file of up to 40 blocks and a bit, in a pattern of its size.
  const size_t file_size = (size_t(data[0]) | size_t(data[1]) << 8) % (40 * 128 + 77);
  std::string file(file_size, '\0');
  for (size_t i = 0; i < file_size; ++i) file[i] = char(i * 31 + file_size);
  fuzz::write_file("up", file);

  // The answers: the first is there when the sender starts; each other one comes after a
  // block or an EOT, a moment later (up to 310 ms: into the sender's wait for a quiet line,
  // or past it).
  Watcher watcher(file);
  size_t pos = 2;
  auto answer = [&]() {
    if (pos >= size) return;
    const uint8_t kind = data[pos++];
    std::string unit;
    switch (kind % 8) {
      case 0: case 1: case 2: unit = {char(kAck)}; break;
      case 3: unit = {char(kNak)}; break;
      case 4: unit = {'C'}; break;
      case 5: unit = {char(kCan)}; break;
      case 6: {  // bare bytes
        const size_t want = pos < size ? data[pos++] % 16 : 0;
        const size_t n = std::min(want, size - pos);
        unit.assign(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        break;
      }
      default: return;  // silence: the wait runs out
    }
    watcher.delivered(unit);
    pc.line().send_at(pc.host.now_us() + int64_t(kind >> 3) * 10'000, unit);
  };
  answer();
  pc.line().on_sent = [&](platform::fake::FakeLine&, uint8_t b) {
    if (watcher.sent(b)) answer();
  };

  std::FILE* f = std::fopen("up", "rb");
  FUZZ_CHECK(f, "cannot open the file");
  transfer::xmodem_upload(f);
  std::fclose(f);
  run.check_ended();
  watcher.finish();

  const bool completed = run.message.rfind("Transfer Completed", 0) == 0;
  FUZZ_CHECK(!completed || watcher.eot_sent(), "success reported without EOT");
  return 0;
}
