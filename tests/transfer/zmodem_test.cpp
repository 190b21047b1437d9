// The ZMODEM engines against peers on the fake line: a batch sent whole in every size that
// matters, damage resent from its offset, the receiver's skip, resume and buffer limit, CRC-16
// when CRC-32 is not offered; and a received batch with the file target's answers (refused
// names, resume), lying offsets, damaged data, the sender's cancel, Esc, a full disk.
#include "transfer/zmodem.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/transfer/xmodem_fixture.h"
#include "tests/transfer/zmodem_peer.h"

namespace transfer::testing {
namespace {

// Equal, or where they part: a failure reads as an offset, not as a megabyte of bytes.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were sent, first difference at " << i;
}

class ZmodemSendTest : public EngineTest {
 protected:
  // Writes each file and sends them all.
  void send(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& [name, data] : files) {
      write_file(name.c_str(), data);
      paths.push_back(name);
    }
    zmodem_send(paths, io);
  }
  RecordingIo io;
};

TEST_F(ZmodemSendTest, BatchArrivesWholeInEverySize) {
  ZmodemReceiverPeer peer(line());
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t n : {0u, 1u, 1023u, 1024u, 1025u, 70000u})
    files.push_back({"f" + std::to_string(n), test_data(n)});
  send(files);
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  ASSERT_EQ(peer.files.size(), files.size());
  for (const auto& [name, data] : files) EXPECT_TRUE(same_bytes(peer.files[name], data)) << name;
  EXPECT_TRUE(peer.finished);
  EXPECT_EQ(io.modes, std::vector<std::string>{"CRC-32"});
  EXPECT_EQ(peer.offered[5].size, 70000u);
  EXPECT_EQ(line().sent_text().substr(0, 3), "rz\r");
}

TEST_F(ZmodemSendTest, Crc16WhenTheReceiverOffersNoCrc32) {
  ZmodemReceiverPeer peer(line(), z::kCanFdx | z::kCanOvio);
  send({{"a", test_data(3000)}});
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  EXPECT_TRUE(same_bytes(peer.files["a"], test_data(3000)));
  EXPECT_EQ(io.modes, std::vector<std::string>{"CRC-16"});
}

// A damaged subpacket: the receiver's ZRPOS brings the data again from there, in shorter
// subpackets that each ask for a ZACK, so that later damage costs little.
TEST_F(ZmodemSendTest, DamageIsSentAgainFromItsOffset) {
  ZmodemReceiverPeer peer(line());
  peer.damage_at(2048);
  peer.damage_at(2048 + 512, 2);
  send({{"a", test_data(20000)}});
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  EXPECT_TRUE(same_bytes(peer.files["a"], test_data(20000)));
  EXPECT_EQ(peer.zrpos_sent, (std::vector<uint64_t>{0, 2048, 2560, 2560}));
  EXPECT_NE(peer.frame_ends.find('j'), std::string::npos);  // ZCRCQ after the damage
  // A full window waits for the ZACKs of its ZCRCQs: a ZCRCW, passed over by a receiver
  // hunting after damage, would count as one more error there.
  EXPECT_EQ(peer.frame_ends.find('k'), std::string::npos) << peer.frame_ends;
}

// After damage on a line with short round trips, a subpacket at a time. What the line loses
// then costs a round trip, not a resend: a lost ZACK is asked for again with an empty ZCRCQ,
// and a second complaint about the same offset (the resend was damaged too; nothing else was
// on its way) is obeyed at once, not taken for an echo and waited out.
TEST_F(ZmodemSendTest, LostAnswersAfterDamageCostARoundTrip) {
  ZmodemReceiverPeer peer(line());
  peer.damage_at(2048);
  peer.damage_at(2560, 2);    // the resends from 2048 are 512 long, then 256, then 32
  peer.lose_ack_at(2560 + 64);
  send({{"a", test_data(8000)}});
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(peer.files["a"], test_data(8000)));
  EXPECT_EQ(peer.zdata_at, (std::vector<uint64_t>{0, 2048, 2560, 2560}));
  EXPECT_EQ(peer.empty_subpackets, 1);
  EXPECT_LT(line().sent_times.back() - line().sent_times.front(), 10'000);
}

// A receiver started after our ZRQINIT went out says ZRINIT twice and may throw away a ZFILE
// that came between: the file is offered again soon, not after a silent wait's ten seconds.
TEST_F(ZmodemSendTest, ZfileLostAtTheReceiversStartIsOfferedAgainSoon) {
  ZmodemReceiverPeer peer(line());
  peer.lose_first_zfile();
  send({{"a", test_data(3000)}});
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(peer.files["a"], test_data(3000)));
  ASSERT_EQ(peer.offered_us.size(), 2u);
  EXPECT_LT(peer.offered_us[1] - peer.offered_us[0], 500'000);
}

// Where a subpacket ends the receiver may ask for the data again, and the ZDATA header for
// that offset may then go out many times: never one that a flipped bit turns into a
// subpacket's end, which makes lrzsz's rz give the file up.
TEST_F(ZmodemSendTest, NoSubpacketEndsWhereOneFlipBreaksItsHeader) {
  ZmodemReceiverPeer peer(line());
  peer.damage_at(0, 3);  // short subpackets for a while, and more ends
  const std::string data = test_data(1 << 20);
  send({{"a", data}});
  ASSERT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(peer.files["a"], data));
  ASSERT_GT(peer.ends.size(), 1000u);
  std::vector<uint64_t> fragile;
  for (uint64_t at : peer.ends) {
    if (at >= data.size()) continue;
    const std::string line = bin(z::position_header(z::kZdata, uint32_t(at))) +
                             sub(data.substr(at, 1), z::kZcrcg).substr(0, 1);
    if (z::one_flip_ends_a_subpacket(reinterpret_cast<const uint8_t*>(line.data()), int(line.size())))
      fragile.push_back(at);
  }
  EXPECT_TRUE(fragile.empty()) << fragile.size() << " fragile ends, the first at " << fragile[0];
}

TEST_F(ZmodemSendTest, ResumeSendsOnlyTheRest) {
  ZmodemReceiverPeer peer(line());
  peer.resume_from(5000);
  send({{"a", test_data(9000)}});
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  EXPECT_TRUE(same_bytes(peer.files["a"].substr(5000), test_data(9000).substr(5000)));
  EXPECT_LT(line().sent.size(), 4000u * 2 + 1000);
}

TEST_F(ZmodemSendTest, SkippedFilesAreNotSent) {
  ZmodemReceiverPeer peer(line());
  peer.skip_files();
  send({{"a", test_data(50000)}, {"b", test_data(10)}});
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  EXPECT_TRUE(peer.files.empty());
  EXPECT_EQ(peer.offered.size(), 2u);
  EXPECT_LT(line().sent.size(), 1000u);
}

// A receiver with a buffer of its own: a ZCRCW where it is full, and nothing more until its
// ZACK.
TEST_F(ZmodemSendTest, ReceiverBufferIsNeverOverrun) {
  ZmodemReceiverPeer peer(line());
  peer.buffer(4096);
  send({{"a", test_data(20000)}});
  EXPECT_TRUE(io.success) << io.why << " notes " << (io.notes.empty() ? "" : io.notes.back());
  EXPECT_TRUE(same_bytes(peer.files["a"], test_data(20000)));
  EXPECT_EQ(peer.frame_ends.substr(0, 5), "iiiki");
}

TEST_F(ZmodemSendTest, SilentReceiverEndsTheRunAborted) {
  ZmodemReceiverPeer peer(line());
  peer.silent_after_zfile();
  send({{"a", test_data(100)}});
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "No answer");
  EXPECT_EQ(peer.offered.size(), size_t(11));  // offered again after each silent wait
}

TEST_F(ZmodemSendTest, MissingFileEndsTheRunWithItsName) {
  ZmodemReceiverPeer peer(line());
  zmodem_send({"nothere"}, io);
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "Cannot open nothere: No such file or directory");
}

// --- Receiving -----------------------------------------------------------------------------

class ZmodemReceiveTest : public EngineTest {
 protected:
  // The engine's run, and what it left in the transmitter handed to the line.
  void receive() {
    zmodem_receive(io);
    pc.machine.wait_ticks(0);
  }
  RecordingIo io;
};

TEST_F(ZmodemReceiveTest, BatchStoredWhole) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(5000)}, {"empty", ""}, {"c", test_data(1024)}});
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_EQ(io.stored.size(), 3u);
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(5000)));
  EXPECT_EQ(io.stored.count("empty"), 1u);
  EXPECT_TRUE(same_bytes(io.stored["c"], test_data(1024)));
  EXPECT_EQ(io.names, (std::vector<std::string>{"1:a", "2:empty", "3:c"}));
  EXPECT_EQ(io.modes, std::vector<std::string>{"CRC-32"});
  EXPECT_TRUE(peer.got_zfin);
  // The receiver's offer: full duplex, overlapped I/O, CRC-32, no buffer limit.
  EXPECT_EQ(line().sent_text().substr(0, 21), hex(z::flags_header(z::kZrinit, 0x23)));
}

// The faults a sender or the line can make, each with the file arriving whole in the end and
// the offsets the receiver asked for.
TEST_F(ZmodemReceiveTest, DamagedDataIsAskedForAgainFromWhereItIsWhole) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(8000)}});
  peer.damage_at(0, 3072);
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(8000)));
  EXPECT_EQ(peer.zrpos, (std::vector<uint64_t>{0, 3072}));
}

// Behind a slow line's full buffers the frame that was on its way keeps coming long after the
// ZRPOS went: it is not said again for that (each one more would send the sender back again),
// only once more has come than was on its way.
TEST_F(ZmodemReceiveTest, ZrposIsNotSaidAgainWhileWhatWasOnItsWayComes) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(8000)}});
  peer.damage_at(0, 1024);
  peer.trickle(20'000);  // 64 bytes every 20 ms: the rest of the frame takes some 2 s
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(8000)));
  EXPECT_EQ(peer.zrpos, (std::vector<uint64_t>{0, 1024}));
}

// Until the line has damaged something, a sender's pauses (a busy relay, a network's hiccup)
// are no lost answers: asked again, it would only send the same data again.
TEST_F(ZmodemReceiveTest, PausesOnACleanLineDrawNoZrpos) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(8000)}});
  line().delay_incoming(3000, 200'000);  // the stream stops for 200 ms in the middle
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(8000)));
  EXPECT_EQ(peer.zrpos, (std::vector<uint64_t>{0}));
}

TEST_F(ZmodemReceiveTest, DataFromAnotherOffsetIsNotWritten) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(4000)}});
  peer.first_frame_from(1024);  // a sender that jumped ahead
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(4000)));
  EXPECT_EQ(peer.zrpos, (std::vector<uint64_t>{0, 0}));
}

TEST_F(ZmodemReceiveTest, AnEndAtTheWrongOffsetIsNotTheEnd) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(3000)}});
  peer.first_eof_at(5000);  // more than came: the file is not complete yet
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(3000)));
  EXPECT_EQ(peer.zrpos, (std::vector<uint64_t>{0, 3000}));  // after the silence that followed
}

TEST_F(ZmodemReceiveTest, RefusedNameIsSkippedAndTheRestStored) {
  ZmodemSenderPeer peer(line(), {{"bad", test_data(100)}, {"good", test_data(200)}});
  io.refuse.insert("bad");
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_EQ(peer.zskips, 1);
  EXPECT_EQ(io.stored.count("bad"), 0u);
  EXPECT_TRUE(same_bytes(io.stored["good"], test_data(200)));
  EXPECT_EQ(io.notes.front(), "refused");
}

TEST_F(ZmodemReceiveTest, ResumeAskedContinuesWhatWasKept) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(9000)}});
  peer.ask_resume();
  io.kept["a"] = test_data(9000).substr(0, 5000);
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(io.resumed);
  EXPECT_EQ(peer.zrpos, std::vector<uint64_t>{5000});
  EXPECT_TRUE(same_bytes(io.stored["a"], test_data(9000)));
}

// Ends that are not a success: what arrived is kept aside, never stored.
TEST_F(ZmodemReceiveTest, SenderCancelKeepsWhatArrivedAside) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(9000)}});
  peer.cancel_after(4096);
  receive();
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "Cancelled by the other side");
  EXPECT_TRUE(io.stored.empty());
  EXPECT_EQ(io.kept["a"], test_data(4096));
}

TEST_F(ZmodemReceiveTest, EscCancelsTheSenderToo) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(100)}});
  peer.cancel_after(0);  // silence from then on: only Esc ends it
  line().on_sent = nullptr;
  pc.host.on_idle = [this] {
    pc.machine.type_key(27);
    pc.host.on_idle = nullptr;
    return true;
  };
  receive();
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "Cancelled");
  EXPECT_NE(line().sent_text().find(std::string(8, char(0x18)) + std::string(8, '\b')),
            std::string::npos);
}

TEST_F(ZmodemReceiveTest, FullDiskEndsTheRunAndCancels) {
  ZmodemSenderPeer peer(line(), {{"a", test_data(9000)}});
  io.disk_room = 3000;
  receive();
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "disk full");
  EXPECT_TRUE(io.stored.empty());
  EXPECT_NE(line().sent_text().find(std::string(8, char(0x18))), std::string::npos);
}

// A frame from before what the receiver holds (the sender went back by itself, or for a
// ZRPOS of ours it had not read yet): what is held is passed over and the rest taken, with no
// ZRPOS, and each ZACK says what the sender itself sent, never more.
TEST_F(ZmodemReceiveTest, FrameFromBeforeWhatIsHeldIsTakenWithoutAskingAgain) {
  const std::string data = test_data(2000);
  WindowedSenderPeer peer(line(), "a", data);
  peer.rewind(640, 320);
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], data));
  EXPECT_EQ(peer.zrpos, std::vector<uint64_t>{0});
  EXPECT_TRUE(peer.acks_past_sent.empty()) << peer.acks_past_sent.front();
}

// One that goes back every time it gets there sends nothing new: the run ends, as it would
// for damage that never stops, and keeps what came aside.
TEST_F(ZmodemReceiveTest, SenderThatAlwaysGoesBackIsGivenUp) {
  WindowedSenderPeer peer(line(), "a", test_data(2000));
  peer.rewind(640, 320, -1);
  receive();
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "Too many errors");
  EXPECT_EQ(io.kept["a"], test_data(640));
}

// A sender gone for good: asked again less and less often, and given up after the silence a
// run allows (ten header waits), not after ten short asks, nor asked without end.
TEST_F(ZmodemReceiveTest, SenderGoneForGoodIsGivenUpAfterItsSilence) {
  WindowedSenderPeer peer(line(), "a", test_data(2000));
  peer.fall_silent_at(1000);
  const int64_t start = now();
  receive();
  EXPECT_FALSE(io.success);
  EXPECT_EQ(io.why, "No answer");
  EXPECT_EQ(io.kept["a"], test_data(2000).substr(0, io.kept["a"].size()));
  EXPECT_GE(now() - start, 100'000'000);
  EXPECT_LT(now() - start, 115'000'000);
  EXPECT_LT(peer.zrpos.size(), 40u);  // a ZRPOS every few round trips would be a thousand
}

// lrzsz's sz on a bad line waits, silent and for as long as it takes, for an answer to the
// first subpacket of every frame and to the last of every window, to ZEOF, to its ZRQINIT.
// Whatever the line eats on the way, the receiver asks again within a few round trips, not
// after a header's ten seconds: at 1% damage that wait came every few KiB.
struct Stall {
  const char* what;
  void (*fault)(WindowedSenderPeer&);
};

class ZmodemStallTest : public ZmodemReceiveTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(ZmodemStallTest, SilentSenderIsAskedAgainAtOnce) {
  const std::string data = test_data(2000);
  WindowedSenderPeer peer(line(), "a", data);
  GetParam().fault(peer);
  const int64_t start = now();
  receive();
  EXPECT_TRUE(io.success) << io.why;
  EXPECT_TRUE(same_bytes(io.stored["a"], data));
  EXPECT_TRUE(peer.got_zfin);
  EXPECT_LT(now() - start, 1'500'000);
}

INSTANTIATE_TEST_SUITE_P(
    Line, ZmodemStallTest,
    ::testing::Values(
        Stall{"nothing lost", [](WindowedSenderPeer&) {}},
        // Its data: the receiver reads on in a subpacket that never ends, or hunts.
        Stall{"a frame's first subpacket's end", [](WindowedSenderPeer& p) { p.lose_end(0); }},
        Stall{"a window's last subpacket's end", [](WindowedSenderPeer& p) { p.lose_end(4); }},
        Stall{"a ZDATA header", [](WindowedSenderPeer& p) { p.lose_header(2); }},
        // Our answers (0 is the first ZRINIT, 1 the first ZRPOS).
        Stall{"the first ZRPOS", [](WindowedSenderPeer& p) { p.lose_reply(1); }},
        Stall{"a frame's first ZACK", [](WindowedSenderPeer& p) { p.lose_reply(2); }},
        Stall{"a window's ZACK", [](WindowedSenderPeer& p) { p.lose_reply(3); }},
        Stall{"the ZRINIT after ZEOF", [](WindowedSenderPeer& p) { p.lose_reply_to_eof(); }},
        // A ZACK said again after the sender's ZNAK, then the sender's answer lost.
        Stall{"a ZACK garbled, then a ZDATA",
              [](WindowedSenderPeer& p) {
                p.garble_reply(2);
                p.lose_header(3);
              }},
        Stall{"its damaged ZRQINIT after our first ZRINIT",
              [](WindowedSenderPeer& p) { p.start_late(); }}),
    [](const ::testing::TestParamInfo<Stall>& i) {
      std::string name;
      for (const char* c = i.param.what; *c; ++c)
        if (std::isalnum(uint8_t(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace transfer::testing
