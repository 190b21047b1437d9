// ZMODEM peers for the far end of the fake line, with fault verbs, and a BatchIo that keeps
// what the engines report and store in memory. The receiver peer takes the program's uploads
// ("damage the subpacket that starts at offset N", "answer ZFILE with ZSKIP", "resume from
// N", "stay silent after ZFILE"); the sender peer plays lrzsz's sz for the program's downloads
// from a script of frames the test writes with the helpers here.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_line.h"
#include "transfer/batch.h"
#include "transfer/file_info.h"
#include "transfer/zmodem_frame.h"

namespace transfer::testing {

namespace z = transfer::zmodem;
using platform::fake::FakeLine;

inline std::string hex(const z::Header& h) {
  uint8_t b[z::kMaxHeaderBytes];
  return std::string(reinterpret_cast<char*>(b), size_t(z::build_hex_header(h, b)));
}
inline std::string bin(const z::Header& h, bool crc32 = true) {
  z::Escaper e;
  uint8_t b[z::kMaxHeaderBytes];
  return std::string(reinterpret_cast<char*>(b), size_t(z::build_binary_header(h, crc32, e, b)));
}
inline std::string sub(const std::string& data, uint8_t end, bool crc32 = true) {
  z::Escaper e;
  std::string out(2 * data.size() + z::kMaxSubpacketTail, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  out.resize(size_t(z::build_subpacket(reinterpret_cast<const uint8_t*>(data.data()),
                                       int(data.size()), end, crc32, e, o)));
  return out;
}
inline std::string file_info(const std::string& name, uint64_t size) {
  FileInfo i;
  i.name = name;
  i.size = size;
  i.has_size = true;
  uint8_t b[1024];
  return std::string(reinterpret_cast<char*>(b), build_file_info(i, b, sizeof b));
}

// Takes the program's ZMODEM upload.
class ZmodemReceiverPeer {
 public:
  explicit ZmodemReceiverPeer(FakeLine& line, uint8_t flags = z::kCanFdx | z::kCanOvio | z::kCanFc32)
      : line_(line), flags_(flags) {
    line_.on_sent = [this](FakeLine&, uint8_t c) { on_byte(c); };
  }

  // --- Fault verbs ---
  // The subpacket that starts at this offset of the file is taken for damaged, `times` times.
  void damage_at(uint64_t offset, int times = 1) { damage_[offset] = times; }
  void skip_files() { skip_ = true; }
  void resume_from(uint64_t offset) { resume_ = offset; }
  void silent_after_zfile() { silent_ = true; }
  void buffer(unsigned bytes) { buffer_ = bytes; }
  // The ZACK that would say this offset is lost on the line, once.
  void lose_ack_at(uint64_t offset) { lost_acks_.insert(offset); }
  // ZRINIT twice to the first ZRQINIT, and the first ZFILE thrown away with the input, as a
  // receiver started after the ZRQINIT went out may do.
  void lose_first_zfile() { lose_zfile_ = true; }

  std::map<std::string, std::string> files;  // complete ones, by name
  std::vector<FileInfo> offered;
  std::vector<uint64_t> zrpos_sent;
  std::vector<uint64_t> zdata_at;     // the offset of each ZDATA header
  std::vector<uint64_t> ends;         // the offset after each subpacket taken
  std::vector<int64_t> offered_us;    // when each ZFILE's information was taken
  std::string frame_ends;  // the end of each subpacket taken, as its letter
  int empty_subpackets = 0;
  bool finished = false;

 private:
  void reply(const std::string& s) { line_.send(s); }
  void on_byte(uint8_t c) {
    switch (d_.push(c)) {
      case z::Decoder::Event::kHeader:
        on_header(d_.header());
        break;
      case z::Decoder::Event::kData:
        on_data();
        break;
      default:
        break;
    }
  }
  void on_header(const z::Header& h) {
    awaiting_ = h.type;
    switch (h.type) {
      case z::kZrqinit: {
        z::Header r = z::flags_header(z::kZrinit, flags_);
        r.p[0] = uint8_t(buffer_);
        r.p[1] = uint8_t(buffer_ >> 8);
        reply(hex(r));
        if (lose_zfile_) reply(hex(r));
        break;
      }
      case z::kZdata:
        zdata_at.push_back(h.position());
        if (h.position() != have_) {
          d_.hunt();
          zrpos();
        }
        break;
      case z::kZeof:
        if (h.position() == have_ && in_file_) {
          files[name_] = data_;
          in_file_ = false;
          reply(hex(z::flags_header(z::kZrinit, flags_)));
        }
        break;
      case z::kZfin:
        finished = true;
        reply(hex(z::position_header(z::kZfin, 0)));
        break;
    }
  }
  void on_data() {
    const std::string got(reinterpret_cast<const char*>(d_.data()), size_t(d_.length()));
    if (awaiting_ == z::kZfile) {
      const FileInfo i = parse_file_info(d_.data(), size_t(d_.length()));
      offered.push_back(i);
      offered_us.push_back(line_.clock ? *line_.clock : 0);
      if (silent_) return;
      if (lose_zfile_) {
        lose_zfile_ = false;
        return;
      }
      if (skip_) {
        reply(hex(z::position_header(z::kZskip, 0)));
        return;
      }
      name_ = i.name;
      have_ = resume_;
      data_.assign(resume_, '\0');
      in_file_ = true;
      zrpos();
      return;
    }
    if (awaiting_ != z::kZdata) return;
    auto it = damage_.find(have_);
    if (it != damage_.end() && it->second > 0) {
      --it->second;
      d_.hunt();
      zrpos();
      return;
    }
    data_ += got;
    have_ += got.size();
    frame_ends += char(d_.frame_end());
    if (got.empty()) ++empty_subpackets;
    ends.push_back(have_);
    if ((d_.frame_end() == z::kZcrcw || d_.frame_end() == z::kZcrcq) && !lost_acks_.erase(have_))
      reply(hex(z::position_header(z::kZack, uint32_t(have_))));
  }
  void zrpos() {
    zrpos_sent.push_back(have_);
    reply(hex(z::position_header(z::kZrpos, uint32_t(have_))));
  }

  FakeLine& line_;
  uint8_t flags_;
  z::Decoder d_;
  uint8_t awaiting_ = 0;
  std::map<uint64_t, int> damage_;
  std::set<uint64_t> lost_acks_;
  bool skip_ = false, silent_ = false, lose_zfile_ = false;
  uint64_t resume_ = 0;
  unsigned buffer_ = 0;
  bool in_file_ = false;
  std::string name_, data_;
  uint64_t have_ = 0;
};

// What the engines report, and the files they store, in memory.
class RecordingIo : public BatchIo {
 public:
  void mode(const char* text) override { modes.push_back(text); }
  void file(int number, const std::string& name, const FileInfo&) override {
    names.push_back(std::to_string(number) + ":" + name);
  }
  void bytes(uint64_t done) override { last_count = done; }
  void note(const std::string& text) override { notes.push_back(text); }
  Accept accept(const FileInfo& info, bool resume, uint64_t& offset, std::string& why) override {
    if (refuse.count(info.name)) {
      why = "refused";
      return Accept::kSkip;
    }
    current = info.name;
    resumed = resume && kept.count(current);
    data = resumed ? kept[current] : std::string();
    offset = data.size();
    return resumed ? Accept::kResume : Accept::kNew;
  }
  bool write(const uint8_t* d, size_t n, std::string& why) override {
    if (data.size() + n > disk_room) {
      why = "disk full";
      return false;
    }
    data.append(reinterpret_cast<const char*>(d), n);
    return true;
  }
  bool close(bool complete, std::string&) override {
    (complete ? stored : kept)[current] = data;
    if (complete) kept.erase(current);
    return true;
  }
  void finish(bool ok, const std::string& w) override {
    finished = true;
    success = ok;
    why = w;
  }

  std::vector<std::string> modes, names, notes;
  std::set<std::string> refuse;
  std::map<std::string, std::string> stored, kept;  // complete, and kept aside
  std::string current, data;
  bool resumed = false;
  uint64_t last_count = 0;
  size_t disk_room = ~size_t(0);
  bool finished = false, success = false;
  std::string why;
};

}  // namespace transfer::testing

namespace transfer::testing {

// Sends files to the program's ZMODEM download as lrzsz's sz does: ZFILE on the receiver's
// ZRINIT, a frame of 1024-byte subpackets from the offset its ZRPOS asks for, ZEOF, and ZFIN
// after the last file; "OO" after the receiver's ZFIN.
class ZmodemSenderPeer {
 public:
  struct File {
    std::string name;
    std::string data;
  };
  ZmodemSenderPeer(FakeLine& line, std::vector<File> files)
      : line_(line), files_(std::move(files)) {
    line_.on_sent = [this](FakeLine&, uint8_t c) { on_byte(c); };
  }

  // --- Fault verbs ---
  // The subpacket that starts at `offset` of file `file` goes out with a byte flipped, once.
  void damage_at(int file, uint64_t offset) { damage_.insert({file, offset}); }
  // The first frame of the file starts at this offset, whatever was asked.
  void first_frame_from(uint64_t offset) { lie_offset_ = offset; }
  // The first ZEOF says this offset.
  void first_eof_at(uint64_t offset) { lie_eof_ = offset; }
  void ask_resume() { resume_ = true; }
  // After this many bytes of the first file, five CANs in place of the rest.
  void cancel_after(uint64_t bytes) { cancel_after_ = bytes; }
  // Its frames come a little at a time, `us` for every 64 bytes, as over a slow line whose
  // buffers are full.
  void trickle(int64_t us) { trickle_us_ = us; }

  std::vector<uint64_t> zrpos;  // every offset the receiver asked for
  int zskips = 0, zacks = 0;
  bool got_zfin = false;

 private:
  void send(const std::string& s) { line_.send(s); }
  void on_byte(uint8_t c) {
    if (d_.push(c) != z::Decoder::Event::kHeader) return;
    const z::Header& h = d_.header();
    switch (h.type) {
      case z::kZrinit:
        if (awaiting_eof_) {
          awaiting_eof_ = false;
          ++current_;
        }
        offer();
        break;
      case z::kZskip:
        ++zskips;
        ++current_;
        offer();
        break;
      case z::kZrpos:
        zrpos.push_back(h.position());
        frame(h.position());
        break;
      case z::kZack:
        ++zacks;
        break;
      case z::kZfin:
        got_zfin = true;
        send("OO");
        break;
    }
  }
  void offer() {
    if (current_ >= files_.size()) {
      send(hex(z::position_header(z::kZfin, 0)));
      return;
    }
    const File& f = files_[current_];
    send(bin(z::flags_header(z::kZfile, resume_ ? z::kZcresum : 1)) +
         sub(file_info(f.name, f.data.size()), z::kZcrcw));
  }
  void frame(uint64_t from) {
    if (current_ >= files_.size()) return;
    const std::string& data = files_[current_].data;
    if (lie_offset_ != ~uint64_t(0)) {
      from = lie_offset_;
      lie_offset_ = ~uint64_t(0);
    }
    std::string out = bin(z::position_header(z::kZdata, uint32_t(from)));
    for (uint64_t at = from; at < data.size() || at == from; at += 1024) {
      if (cancel_after_ && at >= cancel_after_) {
        send(out + std::string(5, char(0x18)));
        return;
      }
      const std::string part = data.substr(size_t(at), 1024);
      const bool last = at + 1024 >= data.size();
      std::string s = sub(part, last ? z::kZcrce : z::kZcrcg);
      if (damage_.erase({int(current_), at})) s[s.size() / 2] ^= 0x01;
      out += s;
      if (last) break;
    }
    uint64_t eof = data.size();
    if (lie_eof_ != ~uint64_t(0)) {
      eof = lie_eof_;
      lie_eof_ = ~uint64_t(0);
    }
    out += hex(z::position_header(z::kZeof, uint32_t(eof)));
    awaiting_eof_ = true;
    if (!trickle_us_) {
      send(out);
      return;
    }
    // After what is still on its way.
    int64_t at = std::max(line_.clock ? *line_.clock : 0, trickle_end_us_);
    for (size_t i = 0; i < out.size(); i += 64) line_.send_at(at += trickle_us_, out.substr(i, 64));
    trickle_end_us_ = at;
  }

  FakeLine& line_;
  std::vector<File> files_;
  size_t current_ = 0;
  z::Decoder d_;
  bool awaiting_eof_ = false, resume_ = false;
  std::set<std::pair<int, uint64_t>> damage_;
  uint64_t lie_offset_ = ~uint64_t(0), lie_eof_ = ~uint64_t(0);
  uint64_t cancel_after_ = 0;
  int64_t trickle_us_ = 0, trickle_end_us_ = 0;
};

}  // namespace transfer::testing

namespace transfer::testing {

// Sends one file to the program's ZMODEM download as lrzsz's sz does on a bad line: after
// each ZRPOS a ZDATA and one subpacket that ends ZCRCW; on its ZACK a ZDATA again and a window
// of subpackets, the last ending ZCRCQ, and on that one's ZACK the next window; ZCRCE and ZEOF
// at the end. Between, it waits, silent, as long as it takes: it never times out by itself. A
// header it cannot read it answers with ZNAK.
class WindowedSenderPeer {
 public:
  WindowedSenderPeer(FakeLine& line, std::string name, std::string data, size_t subpacket = 64,
                     size_t window = 256)
      : line_(line), name_(std::move(name)), data_(std::move(data)), subpacket_(subpacket),
        window_(window) {
    line_.on_sent = [this](FakeLine&, uint8_t c) { on_byte(c); };
  }

  // --- Fault verbs: what the line does to one frame (numbered from 0 in each kind) ---
  // The end of this data subpacket is damaged: the receiver reads on into what follows.
  void lose_end(int n) { lose_end_.insert(n); }
  // This header (of any type) is damaged where it starts: the receiver never sees it.
  void lose_header(int n) { lose_header_.insert(n); }
  // This header of the receiver's never arrives, or arrives damaged (answered with ZNAK).
  void lose_reply(int n) { lose_reply_.insert(n); }
  void garble_reply(int n) { garble_reply_.insert(n); }
  // The receiver's first answer to ZEOF never arrives.
  void lose_reply_to_eof() { lose_eof_reply_ = true; }
  // Instead of the subpacket at `at`, a new frame from `to` (before it), as after a time-out
  // of its own; `times` over (-1: every time it gets there).
  void rewind(uint64_t at, uint64_t to, int times = 1) {
    rewind_at_ = at, rewind_to_ = to, rewinds_ = times;
  }
  // Nothing more once the data reaches this offset.
  void fall_silent_at(uint64_t offset) { silent_at_ = offset; }
  // It starts after the receiver's first ZRINIT, which it does not hear, and its ZRQINIT is
  // damaged: then it waits for a ZRINIT.
  void start_late() { late_ = true; }

  std::vector<uint64_t> zrpos;          // every offset the receiver asked for
  std::vector<uint64_t> acks_past_sent;  // ZACKs for more than it had sent
  int znaks_got = 0;
  bool got_zfin = false;

 private:
  enum class Wait { kStart, kOffer, kFrameAck, kWindowAck, kEof, kFin, kSilent };

  void on_byte(uint8_t c) {
    const z::Decoder::Event e = d_.push(c);
    if (e == z::Decoder::Event::kBadHeader) {
      send_header(hex(z::position_header(z::kZnak, uint32_t(pos_))));
      return;
    }
    if (e != z::Decoder::Event::kHeader) return;
    const int n = replies_++;
    if (lose_reply_.count(n)) return;
    if (lose_eof_reply_ && wait_ == Wait::kEof) {
      lose_eof_reply_ = false;
      return;
    }
    if (garble_reply_.count(n)) {
      send_header(hex(z::position_header(z::kZnak, uint32_t(pos_))));
      return;
    }
    on_header(d_.header());
  }
  void on_header(const z::Header& h) {
    switch (h.type) {
      case z::kZrinit:
        if (wait_ == Wait::kStart && late_) {
          late_ = false;
          std::string zrqinit = hex(z::position_header(z::kZrqinit, 0));
          zrqinit[2] ^= 0x01;  // its ZDLE
          line_.send(zrqinit);
          return;
        }
        if (wait_ == Wait::kEof || wait_ == Wait::kFin) {
          send_header(hex(z::position_header(z::kZfin, 0)));
          wait_ = Wait::kFin;
          return;
        }
        if (wait_ == Wait::kStart || wait_ == Wait::kOffer) offer();
        return;
      case z::kZnak:
        ++znaks_got;
        if (wait_ == Wait::kOffer) offer();
        return;
      case z::kZrpos:
        zrpos.push_back(h.position());
        frame(h.position());
        return;
      case z::kZack:
        if (h.position() > pos_) acks_past_sent.push_back(h.position());
        if (wait_ == Wait::kSilent) return;
        if (wait_ == Wait::kFrameAck) {
          std::string out = bin(z::position_header(z::kZdata, uint32_t(pos_)));
          send_header(out);
          window();
        } else if (wait_ == Wait::kWindowAck) {
          window();
        }
        return;
      case z::kZfin:
        got_zfin = true;
        line_.send("OO");
        return;
    }
  }
  void offer() {
    send_header(bin(z::flags_header(z::kZfile, 1)), sub(file_info(name_, data_.size()), z::kZcrcw));
    wait_ = Wait::kOffer;
  }
  // A new frame from `from`: its first subpacket asks for a ZACK at once.
  void frame(uint64_t from) {
    if (wait_ == Wait::kSilent) return;
    pos_ = std::min<uint64_t>(from, data_.size());
    // A receiver still reading the frame must see it end, or it reads the header as data.
    if (in_frame_) line_.send(sub("", z::kZcrce));
    send_header(bin(z::position_header(z::kZdata, uint32_t(pos_))));
    if (subpacket(z::kZcrcw) && wait_ != Wait::kEof) wait_ = Wait::kFrameAck;
  }
  void window() {
    const uint64_t until = pos_ + window_;
    for (;;) {
      if (pos_ == rewind_at_ && rewinds_ != 0) {
        if (rewinds_ > 0) --rewinds_;
        frame(rewind_to_);
        return;
      }
      const bool last = pos_ + subpacket_ >= until;
      if (!subpacket(last ? z::kZcrcq : z::kZcrcg)) return;
      if (wait_ == Wait::kEof || last) break;
    }
    if (wait_ != Wait::kEof) wait_ = Wait::kWindowAck;
  }
  // Sends the subpacket at pos_ (ZCRCE and ZEOF at the end of the file); false when it is
  // silent from here.
  bool subpacket(uint8_t end) {
    if (pos_ >= silent_at_) {
      wait_ = Wait::kSilent;
      return false;
    }
    const std::string part = data_.substr(size_t(pos_), subpacket_);
    const bool eof = pos_ + part.size() >= data_.size();
    std::string s = sub(part, eof ? z::kZcrce : end);
    if (lose_end_.count(subpackets_++)) {
      // The ZDLE before the end: the end reads as data, and so does what follows.
      const size_t tail = s.size() - (s.back() == char(z::kXon) ? 1 : 0);
      for (size_t i = tail; i-- > 0;)
        if (uint8_t(s[i]) == z::kZdle && i + 1 < s.size() && uint8_t(s[i + 1]) == (eof ? z::kZcrce : end)) {
          s[i] = 'x';
          break;
        }
    }
    line_.send(s);
    in_frame_ = !eof && (end == z::kZcrcg || end == z::kZcrcq);
    pos_ += part.size();
    if (eof) {
      send_header(hex(z::position_header(z::kZeof, uint32_t(pos_))));
      wait_ = Wait::kEof;
    }
    return true;
  }
  void send_header(std::string h, const std::string& then = "") {
    if (lose_header_.count(headers_++)) h[h.find(char(z::kZdle))] ^= 0x01;
    line_.send(h + then);
  }

  FakeLine& line_;
  std::string name_, data_;
  size_t subpacket_, window_;
  z::Decoder d_;
  Wait wait_ = Wait::kStart;
  uint64_t pos_ = 0;
  int replies_ = 0, headers_ = 0, subpackets_ = 0;
  std::set<int> lose_end_, lose_header_, lose_reply_, garble_reply_;
  uint64_t rewind_at_ = ~uint64_t(0), rewind_to_ = 0;
  int rewinds_ = 0;
  uint64_t silent_at_ = ~uint64_t(0);
  bool late_ = false, lose_eof_reply_ = false;
  bool in_frame_ = false;  // subpackets sent that did not end the frame
};

}  // namespace transfer::testing
