// Fuzz target: the YMODEM batch receiver (ymodem_receive, with the program's window and file
// target into a download directory) against a far side that answers each of its signals (C,
// ACK, NAK) with what the input says: block 0 with any name and a size that may lie, data
// blocks of 128 or 1024 bytes (the next, a repeat, any number, damaged in the check or the
// complement, cut short, after noise), EOT, the empty block 0 that ends a batch, CANs, bare
// bytes, or silence. On the fake platform through the real serial driver, in virtual time.
//
// The oracle: block number n always carries block_data(n), so the k-th write into a file must
// be block k's data, in order, and never more than the size the sender gave; success only
// after the sender ended the batch with an empty block 0. Files appear only inside the
// download directory, and nothing there is replaced.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/xmodem_run.h"
#include "transfer/batch_session.h"
#include "transfer/ymodem.h"
#include "transfer/ymodem_block.h"

namespace {

namespace fs = std::filesystem;
namespace y = transfer::ymodem;

uint8_t block_data(uint8_t n, size_t i) { return uint8_t(n * 31 + i * 7 + i / 256); }

class Sender {
 public:
  Sender(const uint8_t* data, size_t size) : in_(data), size_(size) {}

  std::string answer(uint8_t signal) {
    if (signal == fuzz::kAck && last_was_block_) believed_ = last_number_;
    if (signal == 'C' && believed_ != 0 && after_eot_) believed_ = 0;  // a new file's block 0
    last_was_block_ = false;
    return make();
  }
  bool ended_batch = false;

 private:
  uint8_t next() { return pos_ < size_ ? in_[pos_++] : 0; }

  std::string block(uint8_t number, const std::string& d) {
    // Any block 0 without a name is the end of the batch, whatever the sender meant by it.
    if (number == 0 && d[0] == '\0') ended_batch = true;
    last_was_block_ = true;
    last_number_ = number;
    uint8_t f[y::kMaxFrame];
    const int n = y::frame_block(number, reinterpret_cast<const uint8_t*>(d.data()),
                                 int(d.size()), true, f);
    return std::string(reinterpret_cast<char*>(f), size_t(n));
  }
  std::string data_block(uint8_t number) {
    const int length = next() & 1 ? y::kLongBlock : y::kShortBlock;
    std::string d(size_t(length), '\0');
    for (int i = 0; i < length; ++i) d[i] = char(block_data(number, size_t(i)));
    return block(number, d);
  }

  std::string make() {
    if (pos_ >= size_) return {};
    after_eot_ = false;
    const uint8_t next_number = uint8_t(believed_ + 1);
    switch (next() % 12) {
      case 0: {  // block 0: a name from the input, a size that may lie
        transfer::FileInfo info;
        const size_t n = std::min<size_t>(next() % 40, size_ - pos_);
        info.name.assign(reinterpret_cast<const char*>(in_ + pos_), n);
        pos_ += n;
        info.size = next() & 1 ? uint64_t(next()) * 100 : uint64_t(next()) << (next() % 60);
        uint8_t d[y::kLongBlock];
        const int len = y::build_block0(info, d);
        return block(0, std::string(reinterpret_cast<char*>(d), size_t(len)));
      }
      case 1:
      case 2:
        return data_block(next_number);
      case 3:
        return data_block(believed_);
      case 4:
        return data_block(next());
      case 5: {  // the check or the complement damaged
        std::string f = data_block(next_number);
        f[next() & 1 ? f.size() - 1 : 2] ^= char(1 << (next() & 7));
        return f;
      }
      case 6: {
        std::string f = data_block(next_number);
        f.resize(next() % f.size());
        return f;
      }
      case 7:
        after_eot_ = true;
        return {char(fuzz::kEot)};
      case 8:  // the end of the batch
        return block(0, std::string(128, '\0'));
      case 9:
        return {char(fuzz::kCan), char(fuzz::kCan)};
      case 10: {
        const size_t n = std::min<size_t>(next(), size_ - pos_);
        std::string s(reinterpret_cast<const char*>(in_ + pos_), n);
        pos_ += n;
        return s;
      }
      default:
        return {};
    }
  }

  const uint8_t* in_;
  size_t size_, pos_ = 0;
  uint8_t believed_ = 0, last_number_ = 0;
  bool last_was_block_ = false, after_eot_ = false;
};

class CheckedBatch : public transfer::ScreenBatch {
 public:
  CheckedBatch() : ScreenBatch("YMODEM", true, "down") {}
  Accept accept(const transfer::FileInfo& info, bool resume, uint64_t& offset,
                std::string& why) override {
    writes_ = 0;
    written_ = 0;
    size_ = info.has_size ? info.size : ~uint64_t(0);
    return ScreenBatch::accept(info, resume, offset, why);
  }
  bool write(const uint8_t* data, size_t n, std::string& why) override {
    const uint8_t number = uint8_t(++writes_);
    for (size_t i = 0; i < n; ++i)
      FUZZ_CHECK(data[i] == block_data(number, i), "a block written out of its order");
    written_ += n;
    FUZZ_CHECK(written_ <= size_, "more written than the sender's size");
    return ScreenBatch::write(data, n, why);
  }
  void finish(bool ok, const std::string& why) override {
    success = ok;
    ScreenBatch::finish(ok, why);
  }
  bool success = false;

 private:
  int writes_ = 0;
  uint64_t written_ = 0, size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::XmodemRun run;
  fuzz::Pc& pc = run.pc;
  fs::create_directory("down");
  fuzz::write_file("down/there", "old");

  Sender sender(data, size);
  pc.line().on_sent = [&](platform::fake::FakeLine& l, uint8_t b) {
    const std::string unit = sender.answer(b);
    if (!unit.empty()) l.send(unit);
  };
  bool success;
  {
    CheckedBatch io;
    transfer::ymodem_receive(io);
    success = io.success;
  }
  run.check_ended();
  FUZZ_CHECK(!success || sender.ended_batch, "success reported before the batch ended");
  fuzz::check_batch_download("down", "there", "old");
  return 0;
}
