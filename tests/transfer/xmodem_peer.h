// XMODEM peers for the far end of the fake line, each with fault verbs, so that a test says in
// a line or two what it breaks: a sender for the program's downloads ("corrupt byte N of
// block K", "drop byte N", "repeat block K", "skip block K", "send CAN", "answer only NAK",
// "stay silent", "let T seconds pass") and a receiver for its uploads ("NAK block K n times",
// "answer block K with this byte", "no answer to block K", "send CAN"). Blocks count from 1
// in the order of the file (block 256 goes on the line as number 0); bytes of a frame count
// from 0 (SOH), 1 (number), 2 (complement), 3-130 (data), then the checksum or CRC.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_line.h"
#include "platform/machine.h"
#include "transfer/xmodem_block.h"

namespace transfer::testing {

using platform::fake::FakeLine;
namespace x = transfer::xmodem;

constexpr int64_t kSecond = 1'000'000;

// The file as XMODEM carries it: padded with 1Ah to a whole number of blocks.
inline std::string padded(const std::string& data) {
  std::string out = data;
  while (out.size() % x::kBlockData) out += char(x::kFill);
  return out;
}

// Bytes of every value, NUL, the control characters and XON/XOFF among them.
inline std::string test_data(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = char((i * 7 + i / 256) & 0xFF);
  return out;
}

inline std::string frame(int number, const std::string& block_data, bool crc) {
  uint8_t out[x::kMaxFrame];
  const int n = x::frame_block(uint8_t(number), reinterpret_cast<const uint8_t*>(block_data.data()),
                               crc, out);
  return std::string(reinterpret_cast<char*>(out), n);
}

// Sends a file to the program's download.
class XmodemSender {
 public:
  XmodemSender(FakeLine& line, std::string data) : line_(line), blocks_(split(padded(data))) {
    line_.on_sent = [this](FakeLine&, uint8_t c) { on_byte(c); };
  }

  // --- Fault verbs ---
  void checksum_only() { checksum_only_ = true; }
  void ignore_start_signals(int n) { ignore_starts_ = n; }
  void corrupt(int block, int byte, int sendings = 1) { corrupt_[block] = {byte, sendings}; }
  void drop(int block, int byte) { drop_[block] = byte; }
  void damage_number(int block) { damage_number_.insert(block); }  // number and complement disagree
  void repeat(int block) { repeat_.insert(block); }
  // The program's ACK of block K never arrives ("drop the next ACK"): the sender sends K again
  // once its own wait of `resend_after` has passed (0: it only waits for an answer).
  void lose_ack(int block, int64_t resend_after) { lose_ack_[block] = resend_after; }
  void skip(int block) { skip_.insert(block); }
  // The first sending of block K goes out twice in a row (a start signal or NAK too many was
  // waiting for the sender).
  void twice(int block) { twice_.insert(block); }
  // Noise on the line before the first sending of block K.
  void noise_before(int block, std::string bytes) { noise_before_[block] = std::move(bytes); }
  // The first sending of block K is block `old` again (a sender that lost its place).
  void resend_old(int block, int old) { instead_[block] = old; }
  // Where block K would go out, `with` (one CAN unless said), and then silence.
  void cancel_at(int block, std::string with = "\x18") {
    cancel_at_ = block;
    cancel_with_ = std::move(with);
  }
  void silent_after(int block) { silent_after_ = block; }
  // Block K goes out a byte at a time, `us` apart (the first time).
  void drip(int block, int64_t us) { drip_[block] = us; }
  // The first start signal is answered with these bytes, and the sender says no more.
  void answer_start_with(std::string bytes) { start_answer_ = std::move(bytes); }
  void delay(int block, int64_t us) { delay_[block] = us; }
  // A header block numbered 0 before block 1, as a batch sender sends.
  void lead_with_block_zero() { block_zero_ = true; }
  // The user presses `key` as block K goes out (the first time).
  void key_at(int block, int key) { key_at_[block] = key; }
  // Called as block K goes out, to look at the screen.
  std::function<void(int block)> on_block;

  // --- What happened ---
  std::string start_signals;  // what the program sent before the first block
  std::vector<int> sent_blocks;  // block indexes in the order sent (resends included)
  int naks = 0, acks = 0;
  bool cancelled = false;  // the program sent CAN
  bool done = false;       // EOT acknowledged

 private:
  enum class State { kWaiting, kBlock, kEot, kOver };

  static std::vector<std::string> split(const std::string& p) {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.size(); i += x::kBlockData) out.push_back(p.substr(i, x::kBlockData));
    return out;
  }

  void on_byte(uint8_t c) {
    switch (state_) {
      case State::kWaiting:
        start_signals += char(c);
        if (c != x::kNak && c != x::kCrcStart) return;
        if (c == x::kCrcStart && checksum_only_) return;
        if (!start_answer_.empty()) {
          line_.send(start_answer_);
          state_ = State::kOver;
          return;
        }
        if (ignore_starts_ > 0) {
          --ignore_starts_;
          return;
        }
        crc_ = c == x::kCrcStart;
        state_ = State::kBlock;
        current_ = block_zero_ ? 0 : 1;
        send_current();
        return;
      case State::kBlock:
        if (c == x::kCan) {
          cancelled = true;
          state_ = State::kOver;
        } else if (c == x::kNak) {
          ++naks;
          send_current();
        } else if (c == x::kAck) {
          ++acks;
          if (auto it = lose_ack_.find(current_); it != lose_ack_.end()) {
            const int64_t after = it->second;
            lose_ack_.erase(it);
            if (after <= 0) return;  // it waits for an answer
            return send_current_at(*line_.clock + after);
          }
          if (silent_after_ == current_) {
            state_ = State::kOver;
            return;
          }
          if (repeat_.erase(current_)) return send_current();
          ++current_;
          if (skip_.erase(current_)) ++current_;
          send_current();
        }
        return;
      case State::kEot:
        if (c == x::kAck) {
          done = true;
          state_ = State::kOver;
        } else if (c == x::kNak) {
          line_.send(std::string(1, char(x::kEot)));
        }
        return;
      case State::kOver:
        return;
    }
  }

  void send_current(int64_t at = -1) {
    if (current_ > int(blocks_.size())) {
      state_ = State::kEot;
      line_.send(std::string(1, char(x::kEot)));
      return;
    }
    if (current_ == cancel_at_) {
      line_.send(cancel_with_);
      state_ = State::kOver;
      return;
    }
    const int k = current_;
    const bool first_time = ++sendings_[k] == 1;
    sent_blocks.push_back(k);
    int as = k;
    if (auto it = instead_.find(k); first_time && it != instead_.end()) as = it->second;
    const std::string& data = as == 0 ? header_ : blocks_[as - 1];
    std::string f = frame(as & 0xFF, data, crc_);
    if (auto it = corrupt_.find(k); it != corrupt_.end() && it->second.sendings > 0) {
      --it->second.sendings;
      f[it->second.byte] = char(f[it->second.byte] ^ 0x40);
    }
    if (first_time && damage_number_.count(k)) f[1] = char(f[1] ^ 0x01);
    if (auto it = drop_.find(k); first_time && it != drop_.end()) f.erase(it->second, 1);
    if (auto it = key_at_.find(k); first_time && it != key_at_.end())
      platform::pc().type_key(it->second);
    if (on_block) on_block(k);
    if (auto it = noise_before_.find(k); first_time && it != noise_before_.end()) f = it->second + f;
    if (first_time && twice_.count(k)) {
      sent_blocks.push_back(k);
      f += f;
    }
    if (auto it = drip_.find(k); first_time && it != drip_.end()) {
      for (size_t i = 0; i < f.size(); ++i)
        line_.send_at(*line_.clock + int64_t(i) * it->second, f.substr(i, 1));
    } else if (auto it = delay_.find(k); first_time && it != delay_.end())
      line_.send_at(*line_.clock + it->second, f);
    else if (at >= 0)
      line_.send_at(at, f);
    else
      line_.send(f);
  }
  void send_current_at(int64_t at) { send_current(at); }

  struct Corruption {
    int byte = 0;
    int sendings = 0;
  };

  FakeLine& line_;
  std::vector<std::string> blocks_;
  std::string header_ = std::string(x::kBlockData, 'H');
  State state_ = State::kWaiting;
  bool crc_ = false;
  int current_ = 1;
  std::map<int, int> sendings_;
  bool checksum_only_ = false;
  int ignore_starts_ = 0;
  std::map<int, Corruption> corrupt_;
  std::map<int, int> drop_;
  std::set<int> damage_number_, repeat_, skip_;
  int cancel_at_ = -1;
  std::string cancel_with_;
  int silent_after_ = -1;
  std::map<int, int64_t> delay_;
  std::map<int, int64_t> drip_;
  std::string start_answer_;
  std::map<int, int64_t> lose_ack_;
  std::map<int, int> key_at_;
  std::map<int, int> instead_;
  std::set<int> twice_;
  std::map<int, std::string> noise_before_;
  bool block_zero_ = false;
};

// Receives the program's upload.
class XmodemReceiver {
 public:
  XmodemReceiver(FakeLine& line, bool crc) : line_(line), crc_(crc) {
    line_.on_sent = [this](FakeLine&, uint8_t c) { on_byte(c); };
  }

  // The start signal: C for CRC, NAK for the checksum; now or at a virtual time.
  void start() {
    answered_at_ = *line_.clock;
    line_.send(std::string(1, char(crc_ ? x::kCrcStart : x::kNak)));
  }
  void start_at(int64_t t) { line_.send_at(t, std::string(1, char(crc_ ? x::kCrcStart : x::kNak))); }

  // --- Fault verbs ---
  void nak(int block, int times) { nak_[block] = times; }
  // The first sending of block K is answered with `c` (line noise on the ACK).
  void answer(int block, uint8_t c) { answer_[block] = c; }
  void no_answer(int block) { no_answer_.insert(block); }
  void cancel_at(int block) { cancel_at_ = block; }
  void key_at(int block, int key) { key_at_[block] = key; }
  // Every answer comes this long after what it answers (a slow line).
  void answer_after(int64_t us) { answer_delay_us_ = us; }
  // What arrives within `us` after it sent an answer (its start signal included) is lost, as
  // to a receiver that empties its input just after it answers; having lost something it
  // asks again with NAK `ask_after` after its answer (its own wait running out). At most
  // `losses` times (-1: always).
  void deaf_after_answer(int64_t us, int64_t ask_after, int losses = -1) {
    deaf_us_ = us;
    ask_after_us_ = ask_after;
    losses_left_ = losses;
  }
  // The first EOTs are answered with these bytes in turn (a receiver that asks for the end
  // twice, or noise), a NUL meaning no answer at all; later ones with ACK.
  void answer_eot(const std::string& answers) { eot_answers_ = answers; }
  std::function<void(int block)> on_block;

  // --- What happened ---
  std::string data;            // the data of every accepted block, in order
  std::vector<int> numbers;    // the number of every block as it arrived
  std::vector<std::string> frames;  // every frame as it arrived
  std::string junk;            // bytes outside frames other than EOT and CAN
  int eots = 0;
  bool cancelled = false;      // the program sent CAN
  int bad_frames = 0;          // frames that failed their check
  int asked_again = 0;         // NAKs after losing what came too soon

 private:
  void reply(const std::string& bytes) {
    answered_at_ = *line_.clock + answer_delay_us_;
    if (answer_delay_us_)
      line_.send_at(*line_.clock + answer_delay_us_, bytes);
    else
      line_.send(bytes);
  }

  void on_byte(uint8_t c) {
    if (deaf_us_ && *line_.clock - answered_at_ < deaf_us_ && (asking_ || losses_left_ != 0)) {
      frame_.clear();
      if (!asking_) {
        if (losses_left_ > 0) --losses_left_;
        asking_ = true;
        ++asked_again;
        const int64_t at = answered_at_ + ask_after_us_;
        line_.send_at(at, std::string(1, char(x::kNak)));
        answered_at_ = at;
      }
      return;
    }
    asking_ = false;
    if (frame_.empty()) {
      if (c == x::kSoh) {
        frame_ += char(c);
      } else if (c == x::kEot) {
        ++eots;
        if (!eot_answers_.empty()) {
          const char a = eot_answers_[0];
          eot_answers_.erase(0, 1);
          if (a) reply(std::string(1, a));
          return;
        }
        reply(std::string(1, char(x::kAck)));
      } else if (c == x::kCan) {
        cancelled = true;
      } else {
        junk += char(c);
      }
      return;
    }
    frame_ += char(c);
    if (int(frame_.size()) < (crc_ ? 133 : 132)) return;
    const std::string f = frame_;
    frame_.clear();
    frames.push_back(f);
    const int number = uint8_t(f[1]);
    numbers.push_back(number);
    const int k = accepted_ + 1;  // the block index the program should be sending
    if (on_block) on_block(k);
    if (auto it = key_at_.find(k); it != key_at_.end()) {
      platform::pc().type_key(it->second);
      key_at_.erase(it);
    }
    const std::string good = frame(k & 0xFF, f.substr(3, x::kBlockData), crc_);
    if (f != good) ++bad_frames;
    if (k == cancel_at_) return reply(std::string(1, char(x::kCan)));
    if (no_answer_.erase(k)) return;
    if (auto it = answer_.find(k); it != answer_.end()) {
      const uint8_t a = it->second;
      answer_.erase(it);
      return reply(std::string(1, char(a)));
    }
    if (auto it = nak_.find(k); it != nak_.end() && it->second > 0) {
      --it->second;
      return reply(std::string(1, char(x::kNak)));
    }
    if (f != good) return reply(std::string(1, char(x::kNak)));
    data += f.substr(3, x::kBlockData);
    ++accepted_;
    reply(std::string(1, char(x::kAck)));
  }

  FakeLine& line_;
  bool crc_;
  std::string frame_;
  int accepted_ = 0;
  std::map<int, int> nak_;
  std::map<int, uint8_t> answer_;
  std::set<int> no_answer_;
  int cancel_at_ = -1;
  std::map<int, int> key_at_;
  std::string eot_answers_;
  int64_t answer_delay_us_ = 0;
  int64_t deaf_us_ = 0, ask_after_us_ = 0, answered_at_ = 0;
  bool asking_ = false;
  int losses_left_ = -1;
};

}  // namespace transfer::testing
