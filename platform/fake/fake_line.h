// A line whose far side the test plays: bytes to the program (now or at a virtual time),
// everything the program sent, the format and modem-control lines it set, and the carrier.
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
    this->format = format;
    formats.push_back(format);
  }
  void set_control(bool dtr, bool rts) override {
    this->dtr = dtr;
    this->rts = rts;
    if (!dtr) ++dtr_drops;
  }
  bool carrier() override { return carrier_on; }
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;

  // Test side.
  void send(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  void send_at(int64_t time_us, const std::string& bytes) { timed[time_us] += bytes; }
  // Moves timed bytes that are due into `incoming`; the fake host calls it.
  void release_due(int64_t now_us);
  int64_t next_timed_us() const { return timed.empty() ? -1 : timed.begin()->first; }
  std::string sent_text() const { return std::string(sent.begin(), sent.end()); }

  std::deque<uint8_t> incoming;
  std::map<int64_t, std::string> timed;
  std::vector<uint8_t> sent;
  std::vector<int64_t> sent_times;  // virtual time of each byte sent
  std::function<void(FakeLine&, uint8_t)> on_sent;  // a peer reacting to each byte
  size_t write_capacity = SIZE_MAX;  // how many bytes write() takes in one call
  LineFormat format;
  std::vector<LineFormat> formats;
  bool dtr = false, rts = false, carrier_on = false;
  int dtr_drops = 0;
  int64_t* clock = nullptr;  // set by the fake host, for sent_times
};

}  // namespace platform::fake
