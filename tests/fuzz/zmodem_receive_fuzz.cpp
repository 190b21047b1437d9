// Fuzz target: the ZMODEM receiver (zmodem_receive, with the program's window and file
// target into a download directory) against a far side that answers each header the receiver
// sends with what the input says: ZFILE with any name and a size that may lie, ZDATA at the
// offset asked for or at another, subpackets of any length and ending (some damaged, some too
// long), ZEOF right or wrong, ZFIN, the other headers a sender may send (ZRQINIT, ZSINIT,
// ZCOMMAND, ZFREECNT, ZCHALLENGE) in any of the three forms, noise, cancels, or silence. The
// receiver runs on the fake platform through the real serial driver, in virtual time.
//
// The oracle: a sender's data byte at offset p of any file is always data_at(p), so every
// byte the receiver writes must be data_at of where it writes it (data it took from another
// offset, a damaged subpacket, or a frame it should have dropped breaks this). It may report
// success only after the sender's ZFIN. Whatever the names, files appear only inside the
// download directory, under names with no control characters, and nothing there is replaced.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/xmodem_run.h"
#include "transfer/batch_session.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frame.h"

namespace {

namespace fs = std::filesystem;
namespace z = transfer::zmodem;

uint8_t data_at(uint64_t p) { return uint8_t(p * 7 + p / 251); }

std::string as_string(const uint8_t* b, int n) { return std::string(reinterpret_cast<const char*>(b), size_t(n)); }

// The far side: one unit of frames for each header of the receiver, made from the input.
class Sender {
 public:
  Sender(const uint8_t* data, size_t size) : in_(data), size_(size) {}

  std::string answer(const z::Header& h) {
    if (h.type == z::kZrpos) asked_ = h.position();
    return make();
  }
  bool sent_zfin = false;

 private:
  uint8_t next() { return pos_ < size_ ? in_[pos_++] : 0; }
  bool done() const { return pos_ >= size_; }

  // A header in the form the input picks: hex, binary with CRC-16 or CRC-32.
  std::string header(const z::Header& h) {
    const uint8_t form = next() % 3;
    uint8_t b[z::kMaxHeaderBytes];
    if (form == 0) return as_string(b, z::build_hex_header(h, b));
    crc32_ = form == 2;
    return as_string(b, z::build_binary_header(h, crc32_, escaper_, b));
  }
  std::string subpacket(const std::string& d, uint8_t end) {
    std::string out(2 * d.size() + z::kMaxSubpacketTail, '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    out.resize(size_t(z::build_subpacket(reinterpret_cast<const uint8_t*>(d.data()),
                                         int(d.size()), end, crc32_, escaper_, o)));
    return out;
  }
  uint8_t end_of(uint8_t how) {
    static constexpr uint8_t kEnds[] = {z::kZcrcg, z::kZcrcg, z::kZcrcq, z::kZcrcw, z::kZcrce};
    return kEnds[how % 5];
  }
  std::string bytes_from_input(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string s(reinterpret_cast<const char*>(in_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Data from `offset`: subpackets of the sender's data, the last ending the frame.
  std::string frame_from(uint64_t offset) {
    std::string out = header(z::position_header(z::kZdata, uint32_t(offset)));
    const int count = 1 + next() % 4;
    for (int i = 0; i < count; ++i) {
      const size_t len = next() & 0x80 ? size_t(next()) * 40 : size_t(next()) * 4;
      std::string d(len, '\0');
      for (size_t k = 0; k < len; ++k) d[k] = char(data_at(offset + k));
      const uint8_t end = i + 1 == count ? (next() & 1 ? z::kZcrce : z::kZcrcw) : end_of(next());
      std::string s = subpacket(d, end);
      if (next() % 8 == 0 && !s.empty()) s[next() % s.size()] ^= char(1 << (next() & 7));
      out += s;
      offset += len;
      sent_to_ = offset;
    }
    return out;
  }

  std::string make() {
    if (done()) return {};
    switch (next() % 12) {
      case 0: {  // ZFILE: a name from the input, a size that may lie, and perhaps resume
        std::string info = bytes_from_input(next() % 48);
        info += '\0';
        info += std::to_string(next() & 1 ? sent_to_ : uint64_t(next()) << (next() % 56));
        info += " 14371573121 100644";
        info += '\0';
        const uint8_t zf0 = next() & 1 ? z::kZcresum : 1;
        sent_to_ = 0;
        return header(z::flags_header(z::kZfile, zf0)) + subpacket(info, z::kZcrcw);
      }
      case 1:
      case 2:
        return frame_from(asked_);
      case 3:  // from an offset of the input's, its data from there
        return frame_from(uint64_t(next()) << (next() % 24));
      case 4:
        return header(z::position_header(z::kZeof, uint32_t(sent_to_)));
      case 5:
        return header(z::position_header(z::kZeof, uint32_t(next()) << (next() % 24)));
      case 6:
        sent_zfin = true;
        return header(z::position_header(z::kZfin, 0)) + (next() & 1 ? "OO" : "");
      case 7:
        return bytes_from_input(next());
      case 8:
        return std::string(5, char(z::kCan));
      case 9: {  // the other headers
        static constexpr uint8_t kTypes[] = {z::kZrqinit, z::kZsinit, z::kZcommand,
                                             z::kZfreecnt, z::kZchallenge, z::kZnak,
                                             z::kZstderr, z::kZabort};
        const uint8_t type = kTypes[next() % 8];
        std::string out = header(z::position_header(type, uint32_t(next()) << 8));
        if (z::carries_data(type)) out += subpacket(bytes_from_input(next() % 40), z::kZcrcw);
        return out;
      }
      case 10:
        return {};  // silence
      default: {  // a subpacket far too long for any buffer
        std::string out = header(z::position_header(z::kZdata, uint32_t(asked_)));
        return out + std::string(z::kMaxSubpacket + 10, 'x');
      }
    }
  }

  const uint8_t* in_;
  size_t size_, pos_ = 0;
  z::Escaper escaper_;
  bool crc32_ = true;
  uint64_t asked_ = 0, sent_to_ = 0;
};

// The program's window and files, with every write checked against the sender's data.
class CheckedBatch : public transfer::ScreenBatch {
 public:
  CheckedBatch() : ScreenBatch("ZMODEM", true, "down") {}
  Accept accept(const transfer::FileInfo& info, bool resume, uint64_t& offset,
                std::string& why) override {
    const Accept a = ScreenBatch::accept(info, resume, offset, why);
    at_ = a == Accept::kSkip ? 0 : offset;
    return a;
  }
  bool write(const uint8_t* data, size_t n, std::string& why) override {
    for (size_t i = 0; i < n; ++i)
      FUZZ_CHECK(data[i] == data_at(at_ + i), "data written where it was not sent from");
    at_ += n;
    return ScreenBatch::write(data, n, why);
  }
  void finish(bool ok, const std::string& why) override {
    success = ok;
    ScreenBatch::finish(ok, why);
  }
  bool success = false;

 private:
  uint64_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::XmodemRun run;
  fuzz::Pc& pc = run.pc;
  fs::create_directory("down");
  fuzz::write_file("down/there", "old");  // a file a sender's name must not replace

  Sender sender(data, size);
  z::Decoder heard;
  pc.line().on_sent = [&](platform::fake::FakeLine& l, uint8_t b) {
    if (heard.push(b) != z::Decoder::Event::kHeader) return;
    const std::string unit = sender.answer(heard.header());
    if (!unit.empty()) l.send(unit);
  };

  bool success;
  {
    CheckedBatch io;
    transfer::zmodem_receive(io);
    success = io.success;
  }
  run.check_ended();
  FUZZ_CHECK(!success || sender.sent_zfin, "success reported without the sender's ZFIN");
  fuzz::check_batch_download("down", "there", "old");
  return 0;
}
