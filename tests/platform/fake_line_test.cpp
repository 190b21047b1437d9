// The fake line's faults, which the transfer and line tests build on: each verb does to the
// Nth byte of its direction what it says, counting across sends and peer replies, and
// nothing to the others.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_line.h"

namespace {

using platform::fake::FakeLine;

// Reads until read() returns 0, so each call takes only what has arrived since the last one; bytes
// still held back stay in the line.
std::string drain(FakeLine& l) {
  std::string out;
  uint8_t buf[64];
  while (size_t n = l.read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

struct IncomingCase {
  const char* name;
  void (*fault)(FakeLine&);
  std::string received;  // for "abc" then "def"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const IncomingCase& c, std::ostream* os) { *os << c.name; }

class IncomingFaults : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(IncomingFaults, ActOnTheNthByteAcrossSends) {
  FakeLine l;
  GetParam().fault(l);
  l.send("abc");
  l.send("def");
  EXPECT_EQ(drain(l), GetParam().received);
  // The count is of bytes sent, not bytes received: still 6 when one is dropped or repeated, but 0
  // on a silent line.
  EXPECT_EQ(l.incoming_count(), l.silent ? 0u : 6u);
}

INSTANTIATE_TEST_SUITE_P(
    FakeLine, IncomingFaults,
    ::testing::Values(IncomingCase{"None", [](FakeLine&) {}, "abcdef"},
                      IncomingCase{"FlipFourth", [](FakeLine& l) { l.flip_incoming(3, 0x20); },
                                   "abcDef"},
                      IncomingCase{"DropFirst", [](FakeLine& l) { l.drop_incoming(0); }, "bcdef"},
                      IncomingCase{"RepeatLast", [](FakeLine& l) { l.repeat_incoming(5); },
                                   "abcdeff"},
                      IncomingCase{"FlipAndRepeat",
                                   [](FakeLine& l) {
                                     // Both faults name byte 1: 'b' (0x62) becomes 'B' (0x42), and
                                     // the repeat doubles the changed byte, giving "BB".
                                     l.flip_incoming(1, 0x20);
                                     l.repeat_incoming(1);
                                   },
                                   "aBBcdef"},
                      IncomingCase{"Silent", [](FakeLine& l) { l.silent = true; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FakeLineFaults, DelayHoldsTheByteAndTheRestOfItsSend) {
  int64_t now = 1000;
  FakeLine l;
  // The delay runs from this clock, so byte 1 is due at 1000 + 500 = 1500; now never moves, and
  // time passes only through release_due().
  l.clock = &now;
  l.delay_incoming(1, 500);
  l.flip_incoming(2, 0x20);  // a byte held back with it is still damaged
  l.drop_incoming(3);
  l.send("abcd");
  EXPECT_EQ(drain(l), "a");
  EXPECT_EQ(l.next_timed_us(), 1500);
  l.release_due(1499);
  EXPECT_EQ(drain(l), "");
  l.release_due(1500);
  EXPECT_EQ(drain(l), "bC");
  // Byte 4 comes in a later send, after the release, so it arrives at once; the count of 5
  // includes the dropped 'd'.
  l.send("e");
  EXPECT_EQ(drain(l), "e");
  EXPECT_EQ(l.incoming_count(), 5u);
}

TEST(FakeLineFaults, ScheduledBytesPassTheFaultsWhenTheyArrive) {
  int64_t now = 0;
  FakeLine l;
  l.clock = &now;
  l.send_at(100, "xyz");
  // Set after send_at() yet it still removes 'y', because scheduled bytes are numbered on arrival.
  l.drop_incoming(1);
  l.release_due(100);
  EXPECT_EQ(drain(l), "xz");
}

TEST(FakeLineFaults, OutgoingFaultsChangeWhatThePeerGets) {
  FakeLine l;
  std::string peer;
  l.on_sent = [&](FakeLine&, uint8_t b) { peer += char(b); };
  l.flip_outgoing(0, 0x01);
  l.drop_outgoing(2);
  l.repeat_outgoing(3);
  const std::string out = "ACKS";
  // write() reports the 4 bytes taken, whatever the faults do: 'A' ^ 0x01 is '@', 'K' is lost and
  // 'S' doubles.
  EXPECT_EQ(l.write(reinterpret_cast<const uint8_t*>(out.data()), out.size()), 4u);
  EXPECT_EQ(peer, "@CSS");
  EXPECT_EQ(l.sent_text(), "@CSS");
  EXPECT_EQ(l.outgoing_count(), 4u);
}

}  // namespace
