// A line whose far side the test plays: bytes to the program (now or at a virtual time),
// everything the program sent, the format, modem-control lines, flow control and breaks it
// set, and the carrier. It can refuse fast speeds, or lack the lines, as a device can.
// It can also misbehave, as a noisy or broken line does: flip, drop, repeat or delay the Nth
// byte of either direction, or stay silent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/line.h"

namespace platform::fake {

class FakeLine : public Line {
 public:
  std::string name() const override { return "fake"; }
  void configure(const LineFormat& format) override {
    LineFormat f = format;
    refused_ = fastest > 0 && f.baud > fastest;
    if (refused_) {
      f.baud = this->format.baud;
      notices.push_back("fake: cannot run at " + std::to_string(format.baud) + " baud");
    }
    this->format = f;
    formats.push_back(f);
  }
  bool speed_refused(int& kept_baud) override {
    if (!refused_) return false;
    refused_ = false;
    kept_baud = format.baud;
    return true;
  }
  void set_control(bool dtr, bool rts) override {
    this->dtr = dtr;
    this->rts = rts;
    if (!dtr) ++dtr_drops;
    if (dtr) ++dtr_raises;
    if (on_control) on_control(*this);
  }
  bool has_control_lines() override { return control_lines; }
  bool set_hardware_flow(bool on) override {
    if (on && !can_hardware_flow) return false;
    hardware_flow = on;
    return true;
  }
  bool set_break(bool on) override {
    if (on && !can_break) return false;
    if (on && !in_break) break_started_us = clock ? *clock : 0;
    if (!on && in_break) break_lengths_us.push_back((clock ? *clock : 0) - break_started_us);
    in_break = on;
    return true;
  }
  bool carrier() override { return carrier_on; }
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;
  std::string take_notice() override {
    if (notices.empty()) return {};
    std::string n = std::move(notices.front());
    notices.pop_front();
    return n;
  }
  void disconnect() override {
    ++disconnects;
    carrier_on = false;
  }
  void set_window_size(int columns, int rows) override {
    window_columns = columns;
    window_rows = rows;
  }

  // Test side. Bytes sent to the program pass the incoming faults below.
  void send(const std::string& bytes);
  void send_at(int64_t time_us, const std::string& bytes) { timed[time_us] += bytes; }
  // Moves timed bytes that are due into `incoming`; the fake host calls it.
  void release_due(int64_t now_us);
  int64_t next_timed_us() const {
    int64_t t = timed.empty() ? -1 : timed.begin()->first;
    if (!delayed_.empty() && (t < 0 || delayed_.begin()->first < t)) t = delayed_.begin()->first;
    return t;
  }
  std::string sent_text() const { return std::string(sent.begin(), sent.end()); }

  // Faults. Bytes are counted from 0 in each direction: incoming, what the far side sends
  // the program (by send, send_at or a peer's reply); outgoing, what the program writes. An
  // outgoing fault changes what the far side gets: `sent` and `on_sent` see the damaged
  // bytes.
  void flip_incoming(size_t n, uint8_t mask = 0x01) { add_fault(kIn, n, Fault::kFlip, mask); }
  void drop_incoming(size_t n) { add_fault(kIn, n, Fault::kDrop); }
  void repeat_incoming(size_t n) { add_fault(kIn, n, Fault::kRepeat); }
  // Byte n, and whatever was sent with it after it, arrives `us` later.
  void delay_incoming(size_t n, int64_t us) { add_fault(kIn, n, Fault::kDelay, 0, us); }
  void flip_outgoing(size_t n, uint8_t mask = 0x01) { add_fault(kOut, n, Fault::kFlip, mask); }
  void drop_outgoing(size_t n) { add_fault(kOut, n, Fault::kDrop); }
  void repeat_outgoing(size_t n) { add_fault(kOut, n, Fault::kRepeat); }
  // The far side says nothing: whatever it would send is lost.
  bool silent = false;
  size_t incoming_count() const { return counted_[kIn]; }
  size_t outgoing_count() const { return counted_[kOut]; }

  std::deque<uint8_t> incoming;
  std::map<int64_t, std::string> timed;
  std::vector<uint8_t> sent;
  std::vector<int64_t> sent_times;  // virtual time of each byte sent
  std::function<void(FakeLine&, uint8_t)> on_sent;  // a peer reacting to each byte
  std::function<void(FakeLine&)> on_control;         // a modem reacting to DTR and RTS
  size_t write_capacity = SIZE_MAX;  // how many bytes write() takes in one call
  LineFormat format;
  std::vector<LineFormat> formats;
  bool dtr = false, rts = false, carrier_on = false;
  int dtr_drops = 0, dtr_raises = 0;  // set_control calls with DTR low, with DTR high
  int fastest = 0;  // configure refuses faster speeds; 0: it takes any
  bool control_lines = true, can_hardware_flow = true, can_break = true;
  bool hardware_flow = false, in_break = false;
  std::vector<int64_t> break_lengths_us;  // each break held, from start to end
  int64_t break_started_us = 0;
  std::deque<std::string> notices;  // given to the program one at a time
  int disconnects = 0;
  int window_columns = 0, window_rows = 0;  // what set_window_size said; 0 before
  int64_t* clock = nullptr;  // set by the fake host, for sent_times

 private:
  enum Direction { kIn = 0, kOut = 1 };
  enum class Fault { kFlip, kDrop, kRepeat, kDelay };
  struct FaultRule {
    size_t index;
    Fault fault;
    uint8_t mask;
    int64_t delay_us;
  };
  void add_fault(Direction d, size_t n, Fault f, uint8_t mask = 0, int64_t delay_us = 0) {
    faults_[d].insert({n, FaultRule{n, f, mask, delay_us}});
  }
  // The faults of byte number `index` of direction `d`, applied to `b`; how many copies
  // pass (0 dropped, 2 repeated), and a delay for it when one is set.
  int apply(Direction d, size_t index, uint8_t& b, int64_t& delay_us) const;
  void deliver_to_peer(uint8_t b);

  bool refused_ = false;
  std::multimap<size_t, FaultRule> faults_[2];
  std::map<int64_t, std::string> delayed_;  // bytes a delay fault holds back, already faulted
  size_t counted_[2] = {0, 0};
};

}  // namespace platform::fake
