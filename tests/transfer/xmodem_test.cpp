// The XMODEM engines against a misbehaving peer on the fake line, in virtual time: files of
// the sizes that matter, both check modes, block numbers through 255 and 0, damaged, lost,
// repeated and out-of-order blocks, cancels, silence, Esc, and the progress window as
// pictures.
#include "transfer/xmodem.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "tests/platform/file_size_limit.h"
#include "tests/transfer/xmodem_fixture.h"

namespace transfer::testing {
namespace {

// A row of the progress window's interior.
const std::string kUploadCrcTop = "+--- XMODEM Upload (CRC)  ------+";
const std::string kUploadChecksumTop = "+---XMODEM Upload (CHKSUM)------+";
const std::string kDownloadCrcTop = "+-- XMODEM Download (CRC)  -----+";
const std::string kDownloadChecksumTop = "+--XMODEM Download (CHKSUM)-----+";


int count_of(const std::string& s, char c) { return int(std::count(s.begin(), s.end(), c)); }

// A row of the window's interior (2 to 4) in a picture of it, without the figures at its
// right: the engine's own text.
std::string text_row(const std::string& window, int row) {
  std::string r = window.substr(34 * (row - 1) + 1, 18);
  return r.substr(0, r.find_last_not_of(' ') + 1);
}
std::string interior(const std::string& window, int row) { return window.substr(34 * (row - 1) + 1, 31); }
const std::string kCancel = std::string(8, '\x18') + std::string(8, '\x08');

// --- Upload ------------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  size_t size;
  bool crc;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class XmodemUploadSizes : public EngineTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(XmodemUploadSizes, ReceiverGetsTheFilePaddedToWholeBlocks) {
  const SizeCase& c = GetParam();
  const std::string data = test_data(c.size);
  XmodemReceiver r(line(), c.crc);
  r.start();
  upload(data);
  EXPECT_EQ(r.data, padded(data));
  EXPECT_EQ(r.bad_frames, 0);
  EXPECT_EQ(r.eots, 1);
  std::vector<int> expected;
  for (size_t k = 1; k <= (c.size + 127) / 128; ++k) expected.push_back(int(k));
  EXPECT_EQ(r.numbers, expected);
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Completed"));
  if (c.size == 0) {
    EXPECT_EQ(line().sent_text(), "\x04");  // EOT at once
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemUploadSizes,
                         ::testing::Values(SizeCase{"EmptyCrc", 0, true},
                                           SizeCase{"EmptyChecksum", 0, false},
                                           SizeCase{"OneBlockCrc", 128, true},
                                           SizeCase{"OneBlockChecksum", 128, false},
                                           SizeCase{"TwoHundredCrc", 200, true},
                                           SizeCase{"TwoHundredChecksum", 200, false},
                                           SizeCase{"ThousandCrc", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, UploadWindowShowsModeBlockAndOutcome) {
  XmodemReceiver r(line(), true);
  r.start();
  std::string during;
  std::string colours;
  r.on_block = [&](int k) {
    if (k == 2) {
      during = window();
      colours = platform::fake::attr_picture(platform::screen(), 20, 11, 22, 11);
    }
  };
  const std::string screen_before = picture(1, 1, 80, 25);
  upload(test_data(200));
  // The block, and the file's bytes taken so far of all of it.
  EXPECT_EQ(during, kUploadCrcTop + "\n"
                    "|Block 2             128/200 64%|\n"
                    "|                               |\n"
                    "|                               |\n"
                    "+------------- 0:00, 0:00 left -+");
  EXPECT_EQ(colours, "1F 1F 1F");  // white on blue
  EXPECT_EQ(final_window, kUploadCrcTop + "\n"
                          "|Block 2            200/200 100%|\n"
                          "|Transfer Completed             |\n"
                          "|                               |\n"
                          "+------------------------ 0:00 -+");
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
}

TEST_F(EngineTest, UploadInChecksumModeAfterNak) {
  XmodemReceiver r(line(), false);
  r.start();
  upload(test_data(100));
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].size(), 132u);
  EXPECT_EQ(final_window.substr(0, 33), kUploadChecksumTop);
  EXPECT_EQ(text_row(final_window, 2), "Block 1");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Completed");
}

TEST_F(EngineTest, UploadBlockNumbersRunThrough255To0AndTheCountOn) {
  XmodemReceiver r(line(), true);
  r.start();
  std::map<int, std::string> lines;
  r.on_block = [&](int k) {
    if (k >= 255) lines[k] = row(11, 21, 30);
  };
  const std::string data = test_data(257 * 128);
  upload(data);
  ASSERT_EQ(r.numbers.size(), 257u);
  EXPECT_EQ(r.numbers[254], 255);
  EXPECT_EQ(r.numbers[255], 0);
  EXPECT_EQ(r.numbers[256], 1);
  // The window counts the blocks of the file, the line numbers them modulo 256.
  EXPECT_EQ(lines[255], "Block 255 ");
  EXPECT_EQ(lines[256], "Block 256 ");
  EXPECT_EQ(lines[257], "Block 257 ");
  EXPECT_EQ(r.data, data);
}

TEST_F(EngineTest, UploadWaitsForQuietBeforeTheFirstBlockAndAfterANak) {
  // A receiver that empties its input just after answering (as lrzsz's rx does), and that
  // said C three times while no one listened.
  XmodemReceiver r(line(), true);
  line().send("CCC");
  r.nak(2, 1);
  const int64_t asked = now();
  upload(test_data(300));
  EXPECT_EQ(r.numbers, (std::vector<int>{1, 2, 2, 3}));  // the extra C's were no answers
  EXPECT_EQ(r.data, padded(test_data(300)));
  // The receiver answers each frame as its last byte arrives; frames are 133 bytes.
  const auto& t = line().sent_times;
  ASSERT_GE(t.size(), 4 * 133u);
  auto gap_before = [&](int frame) { return t[frame * 133] - t[frame * 133 - 1]; };
  EXPECT_GE(t[0] - asked, 20'000);   // the first block
  EXPECT_EQ(gap_before(1), 0);       // after an ACK, at once

  EXPECT_GE(gap_before(2), 20'000);  // the resend after the NAK
  EXPECT_LT(gap_before(3), 20'000);
}

TEST_F(EngineTest, UploadOnALineWithByteTimesFollowsAnAckAtOnce) {
  // Each answer comes as late as 133 bytes take at 2400 baud: a real line, no pause needed.
  XmodemReceiver r(line(), true);
  r.start();
  r.answer_after(133 * 10 * 1'000'000 / 2400);
  upload(test_data(300));
  EXPECT_EQ(r.data, padded(test_data(300)));
  const auto& t = line().sent_times;
  ASSERT_GE(t.size(), 3 * 133u);
  EXPECT_EQ(t[133] - t[132], 133 * 10 * 1'000'000 / 2400);  // the answer's time, nothing more
}

TEST_F(EngineTest, UploadNakResendsTheSameBlockAndCountsATry) {
  XmodemReceiver r(line(), true);
  r.start();
  r.nak(2, 1);
  std::vector<std::string> tries_rows;
  r.on_block = [&](int) { tries_rows.push_back(row(13, 21, 28)); };
  const std::string data = test_data(200);
  upload(data);
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[1], r.frames[2]);  // block 2 with its 56 fill bytes, both times
  EXPECT_EQ(r.frames[2].substr(3 + 72, 56), std::string(56, '\x1A'));
  EXPECT_EQ(r.data, padded(data));
  EXPECT_EQ(tries_rows[2], " 1 tries");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Completed");
  EXPECT_EQ(text_row(final_window, 4), "");  // cleared by the ACK
}

TEST_F(EngineTest, UploadTakesAnyOtherAnswerForNak) {
  // Noise where the ACK should be: moving on would send block 2's data as block 1's resend.
  XmodemReceiver r(line(), true);
  r.start();
  r.answer(1, 'x');
  const std::string data = test_data(300);
  upload(data);
  EXPECT_EQ(r.numbers, (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(r.frames[0], r.frames[1]);
  EXPECT_EQ(r.data, padded(data));
  EXPECT_EQ(r.eots, 1);
}

TEST_F(EngineTest, UploadAbortsAfterTwelveTries) {
  XmodemReceiver r(line(), true);
  r.start();
  r.nak(1, 100);
  upload(test_data(200));
  // The start phase leaves 2 tries (one wait, plus one), so block 1 goes out 10 times.
  EXPECT_EQ(r.frames.size(), 10u);
  EXPECT_EQ(r.eots, 0);
  EXPECT_EQ(interior(final_window, 2), "Block 1                0/200 0%");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Aborted");
  EXPECT_EQ(text_row(final_window, 4), "12 tries");
  EXPECT_TRUE(r.cancelled);  // the receiver is told
}

struct EndAnswerCase {
  const char* name;
  std::string answers;  // to each EOT in turn; a NUL is no answer; then ACK
  int eots;
  const char* outcome;
};
void PrintTo(const EndAnswerCase& c, std::ostream* os) { *os << c.name; }

class XmodemUploadEnd : public EngineTest, public ::testing::WithParamInterface<EndAnswerCase> {};

TEST_P(XmodemUploadEnd, EndGoesOutAgainUntilAnswered) {
  const EndAnswerCase& c = GetParam();
  XmodemReceiver r(line(), true);
  r.start();
  r.answer_eot(c.answers);
  upload(test_data(200));
  EXPECT_EQ(r.eots, c.eots);
  EXPECT_EQ(text_row(final_window, 3), std::string(c.outcome));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, XmodemUploadEnd,
    ::testing::Values(EndAnswerCase{"Ack", "", 1, "Transfer Completed"},
                      // A receiver that asks for the end twice, and noise on the answer.
                      EndAnswerCase{"NakThenAck", "\x15", 2, "Transfer Completed"},
                      EndAnswerCase{"NoiseNakThenAck", "x\x15", 3, "Transfer Completed"},
                      // A receiver that has gone: it may leave as soon as it has answered, so silence is done.
                      EndAnswerCase{"Silence", std::string(1, '\0'), 1, "Transfer Completed"},
                      EndAnswerCase{"Can", "\x18", 1, "Transfer Aborted"},
                      EndAnswerCase{"NakForever", std::string(20, '\x15'), 12, "Transfer Aborted"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UploadEndCase {
  const char* name;
  std::function<void(XmodemReceiver&)> fault;
  size_t frames;
  int64_t min_seconds;
  bool program_cancels;
};
void PrintTo(const UploadEndCase& c, std::ostream* os) { *os << c.name; }

class XmodemUploadAborts : public EngineTest, public ::testing::WithParamInterface<UploadEndCase> {};

TEST_P(XmodemUploadAborts, EndsAbortedWithoutEot) {
  const UploadEndCase& c = GetParam();
  XmodemReceiver r(line(), true);
  c.fault(r);
  const int64_t began = now();
  upload(test_data(600));
  EXPECT_EQ(r.frames.size(), c.frames);
  EXPECT_EQ(r.eots, 0);
  EXPECT_GE(now() - began, c.min_seconds * kSecond);
  EXPECT_EQ(r.cancelled, c.program_cancels);
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, XmodemUploadAborts,
    ::testing::Values(
        UploadEndCase{"CanFromReceiver", [](XmodemReceiver& r) { r.start(); r.cancel_at(2); }, 2, 3, false},
        // No answer to a block, ever: it is not sent again unasked (it could arrive twice);
        // the receiver is waited for, 10 seconds a try, and then told.
        UploadEndCase{"NoAnswer", [](XmodemReceiver& r) { r.start(); r.no_answer(3); }, 3, 120, true},
        // No start signal in 12 waits of 6 seconds.
        UploadEndCase{"NoStartSignal", [](XmodemReceiver&) {}, 0, 72 + 3, true},
        // Esc as block 2 is acknowledged: the cancel goes out before block 3.
        UploadEndCase{"Esc", [](XmodemReceiver& r) { r.start(); r.key_at(2, keys::kEsc); }, 2, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, UploadBlockTheReceiverLostGoesAgainWhenItAsks) {
  // A receiver that empties its input just after each answer, and asks again when its own
  // wait of 5 seconds runs out, as lrzsz's rx does. The first block after an ACK that it
  // loses makes every later block wait a moment after the ACK.
  XmodemReceiver r(line(), true);
  r.start();
  r.deaf_after_answer(150, 5 * kSecond);
  const std::string data = test_data(1000);
  upload(data);
  EXPECT_EQ(r.data, padded(data));
  EXPECT_EQ(r.eots, 1);
  EXPECT_EQ(r.asked_again, 1);
  EXPECT_EQ(text_row(final_window, 3), "Transfer Completed");
}

TEST_F(EngineTest, UploadToAReceiverWhoseStartSignalAnswersLateWaitsForItsNextOne) {
  // The receiver missed block 1 (it emptied its input after its C) and asks again only when
  // its own wait of 13 seconds has run out: longer than the 10 seconds this side waits.
  XmodemReceiver r(line(), true);
  r.start();
  r.deaf_after_answer(30'000, 13 * kSecond, 1);  // the first block is lost, and no other
  upload(test_data(300));
  EXPECT_EQ(r.data, padded(test_data(300)));
  EXPECT_EQ(text_row(final_window, 3), "Transfer Completed");
}

TEST_F(EngineTest, UploadStartSignalAfterNoiseAndLate) {
  // Junk is skipped; the C comes in the fourth wait.
  XmodemReceiver r(line(), true);
  line().send("xy");
  r.start_at(now() + 15 * kSecond);
  upload(test_data(10));
  EXPECT_EQ(r.eots, 1);
  EXPECT_EQ(r.data, padded(test_data(10)));
}

TEST_F(EngineTest, UploadOtherKeysAreConsumedWithoutEffect) {
  XmodemReceiver r(line(), true);
  r.start();
  r.key_at(1, 'a');
  r.key_at(2, keys::kF1);
  upload(test_data(400));
  EXPECT_EQ(r.eots, 1);
  EXPECT_FALSE(pc.machine.key_waiting());
}

// --- Download ----------------------------------------------------------------------------

struct DownloadCase {
  const char* name;
  std::string data;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class XmodemDownloadSizes : public EngineTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(XmodemDownloadSizes, FileHoldsEveryBlockWhole) {
  const std::string& data = GetParam().data;
  XmodemSender s(line(), data);
  EXPECT_EQ(download(), padded(data));
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.start_signals, "C");
  EXPECT_EQ(s.naks, 0);
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Complete"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, XmodemDownloadSizes,
    ::testing::Values(DownloadCase{"OneBlock", test_data(128)},
                      DownloadCase{"TwoHundred", test_data(200)},
                      DownloadCase{"Thousand", test_data(1000)},
                      // A NUL is data, not a time-out.
                      DownloadCase{"AllNul", std::string(128, '\0')},
                      // With flow control off, XON and XOFF are data too.
                      DownloadCase{"FlowControlBytes", std::string(64, '\x11') + std::string(64, '\x13')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DownloadOfAnEmptyFileIsComplete) {
  // The sender answers the start signal with EOT at once.
  XmodemSender s(line(), "");
  EXPECT_EQ(download(), "");
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.start_signals, "C");
  EXPECT_EQ(s.naks, 0);
  EXPECT_EQ(final_window, kDownloadCrcTop + "\n"
                          "|                        0 bytes|\n"
                          "|Transfer Complete              |\n"
                          "|                               |\n"
                          "+- Nothing sent: empty file ----+");
}

TEST_F(EngineTest, DownloadWindowShowsModeBlockAndOutcome) {
  XmodemSender s(line(), test_data(300));
  std::string during;
  uint8_t colours = 0;
  s.on_block = [&](int k) {
    if (k == 3) {
      during = window();
      colours = attr(21, 11);
    }
  };
  download();
  EXPECT_EQ(during, kDownloadCrcTop + "\n"
                    "|Block 3               256 bytes|\n"
                    "|                               |\n"
                    "|                               |\n"
                    "+------------------------ 0:00 -+");
  EXPECT_EQ(colours, 0x1F);
  EXPECT_EQ(interior(final_window, 2), "Block 3               384 bytes");  // the count
  EXPECT_EQ(text_row(final_window, 3), "Transfer Complete");
}

TEST_F(EngineTest, DownloadFallsBackToChecksumOnTheThirdStartSignal) {
  XmodemSender s(line(), test_data(200));
  s.checksum_only();
  const int64_t began = now();
  EXPECT_EQ(download(), padded(test_data(200)));
  EXPECT_EQ(s.start_signals, "CC\x15");
  EXPECT_GE(now() - began, 12 * kSecond);  // two waits of 6 seconds for the C's
  EXPECT_EQ(final_window.substr(0, 33), kDownloadChecksumTop);
  EXPECT_EQ(text_row(final_window, 2), "Block 2");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Complete");
}

TEST_F(EngineTest, DownloadStaysInCrcWhenTheSecondCIsAnswered) {
  XmodemSender s(line(), test_data(200));
  s.ignore_start_signals(1);
  EXPECT_EQ(download(), padded(test_data(200)));
  EXPECT_EQ(s.start_signals, "CC");
  EXPECT_EQ(final_window.substr(0, 33), kDownloadCrcTop);
}

TEST_F(EngineTest, DownloadBadCrcIsNakedAndTheResendWrittenInItsOwnPlace) {
  XmodemSender s(line(), test_data(400));
  s.corrupt(2, 50);
  std::string error_row;
  s.on_block = [&](int k) {
    if (k == 3) error_row = row(13, 21, 51);
  };
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.sent_blocks, (std::vector<int>{1, 2, 2, 3, 4}));
  EXPECT_EQ(s.naks, 1);
  // The error stays up until another one is shown.
  EXPECT_EQ(error_row, "Invalid chksum/crc (1 tries)   ");
}

TEST_F(EngineTest, DownloadRepeatedBlockOverwritesItself) {
  // Block 2's ACK was lost, so the sender sends it again.
  XmodemSender s(line(), test_data(400));
  s.repeat(2);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.sent_blocks, (std::vector<int>{1, 2, 2, 3, 4}));
  EXPECT_EQ(s.naks, 0);
  EXPECT_TRUE(s.done);
}

TEST_F(EngineTest, DownloadLostAckIsAskedForSoonAndTheBlockWrittenOverItself) {
  // The sender never sees the ACK of block 2 and waits for an answer: a NAK 1.5 s into the
  // silence brings block 2 again, long before the 10 seconds are out.
  XmodemSender s(line(), test_data(400));
  s.lose_ack(2, 0);
  const int64_t began = now();
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.sent_blocks, (std::vector<int>{1, 2, 2, 3, 4}));
  EXPECT_EQ(s.naks, 1);
  EXPECT_TRUE(s.done);
  EXPECT_LT(now() - began, 3 * kSecond + 2 * kSecond);  // and the final message
}

TEST_F(EngineTest, DownloadBlockLineCountsPast255) {
  const std::string data = test_data(258 * 128);
  XmodemSender s(line(), data);
  std::map<int, std::string> lines;
  s.on_block = [&](int k) {
    if (k >= 255 && k <= 258) lines[k] = row(11, 21, 32);
  };
  EXPECT_EQ(download(), data);
  EXPECT_EQ(lines[255], "Block 255   ");
  EXPECT_EQ(lines[256], "Block 256   ");  // awaiting the block numbered 0
  EXPECT_EQ(lines[257], "Block 257   ");
  EXPECT_EQ(lines[258], "Block 258   ");
}

TEST_F(EngineTest, DownloadDamagedBlockNumberIsAskedForAgain) {
  // Number and complement disagree: noise, not a sender out of step.
  XmodemSender s(line(), test_data(400));
  s.damage_number(2);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.naks, 1);
  EXPECT_FALSE(s.cancelled);
}

TEST_F(EngineTest, DownloadSenderAheadCancels) {
  // The sender skipped block 2: it will never send it again.
  XmodemSender s(line(), test_data(400));
  s.skip(2);
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(128));
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(final_window, kDownloadCrcTop + "\n"
                          "|Block 2               128 bytes|\n"
                          "|Transfer Aborted               |\n"
                          "|Invalid block #    (1 tries)   |\n"
                          "+- Kept in .down.part ----------+");
}

TEST_F(EngineTest, DownloadBlockBehindIsAskedForAgain) {
  // Block 1 again after block 2 was accepted: not the sender ahead, so a try, not an end.
  XmodemSender s(line(), test_data(400));
  s.resend_old(3, 1);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.naks, 1);
  EXPECT_FALSE(s.cancelled);
}

// Noise that puts the line out of step with the blocks: each is answered once the line rests,
// so that no block is ever answered twice and the sender never gets ahead.
struct OutOfStepCase {
  const char* name;
  std::function<void(XmodemSender&)> fault;
  int naks;
};
void PrintTo(const OutOfStepCase& c, std::ostream* os) { *os << c.name; }

class XmodemDownloadOutOfStep : public EngineTest,
                                public ::testing::WithParamInterface<OutOfStepCase> {};

TEST_P(XmodemDownloadOutOfStep, EndsIntact) {
  const OutOfStepCase& c = GetParam();
  XmodemSender s(line(), test_data(600));
  c.fault(s);
  EXPECT_EQ(download(), padded(test_data(600)));
  EXPECT_TRUE(s.done);
  EXPECT_FALSE(s.cancelled);
  EXPECT_EQ(s.naks, c.naks);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, XmodemDownloadOutOfStep,
    ::testing::Values(
        // Answered alone, each copy would bring an ACK: the second would take the next block
        // for acknowledged. The second copy is drained, and one NAK asks for it again.
        OutOfStepCase{"FirstBlockTwice", [](XmodemSender& s) { s.twice(1); }, 1},
        OutOfStepCase{"LaterBlockTwice", [](XmodemSender& s) { s.twice(3); }, 1},
        // The SOH lost: what follows is drained, not read as a block.
        OutOfStepCase{"SohLost", [](XmodemSender& s) { s.drop(2, 0); }, 1},
        OutOfStepCase{"NoiseBeforeABlock", [](XmodemSender& s) { s.noise_before(2, "\x55"); }, 1},
        // Nothing wrong: no NAK.
        OutOfStepCase{"Clean", [](XmodemSender&) {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DownloadLostByteTimesOutAfterASecondAndIsAskedForAgain) {
  XmodemSender s(line(), test_data(400));
  s.drop(2, 60);
  std::string error_row;
  s.on_block = [&](int k) {
    if (k == 3) error_row = row(13, 21, 48);
  };
  const int64_t began = now();
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_GE(now() - began, 1 * kSecond);
  EXPECT_EQ(error_row, "Timed Out          (1 tries)");
  EXPECT_EQ(s.naks, 1);
}

TEST_F(EngineTest, DownloadSlowBlockIsAskedForOnceThenWaitedFor) {
  // Block 3 comes 9 s late, and again when asked at 1.5 s: the late copy is a repeat.
  XmodemSender s(line(), test_data(400));
  s.delay(3, 9 * kSecond);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.naks, 1);
  EXPECT_TRUE(s.done);
}

TEST_F(EngineTest, DownloadEscCancelsAtOnce) {
  XmodemSender s(line(), test_data(600));
  s.key_at(2, keys::kEsc);  // as block 2 goes out: it is not waited for
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(128));
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.acks, 1);
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
}

TEST_F(EngineTest, DownloadGivesUpAfterTwelveStartSignals) {
  const int64_t began = now();
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(line().sent_text(), "CC" + std::string(10, '\x15') + kCancel);
  EXPECT_GE(now() - began, 72 * kSecond);
  EXPECT_LT(now() - began, 80 * kSecond);
  EXPECT_EQ(final_window.substr(0, 33), kDownloadChecksumTop);
  EXPECT_EQ(text_row(final_window, 2), "");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Aborted");
}

// Before the first block neither engine's protocol looks at the keyboard, and its waits add
// up to more than a minute: Esc there is answered at once, with CAN, and nothing is written.
struct EarlyEscCase {
  const char* name;
  bool upload;
  std::string noise;  // from the far side at the start, which the download waits 6 s more after
};
void PrintTo(const EarlyEscCase& c, std::ostream* os) { *os << c.name; }

class XmodemEarlyEsc : public EngineTest, public ::testing::WithParamInterface<EarlyEscCase> {};

TEST_P(XmodemEarlyEsc, EndsTheRunAtOnce) {
  const EarlyEscCase& c = GetParam();
  if (!c.noise.empty()) line().send_at(now() + kSecond, c.noise);
  const int64_t esc_at = now() + 4 * kSecond;
  pc.host.type_at(esc_at, keys::kEsc);
  if (c.upload)
    upload(test_data(300));
  else
    EXPECT_EQ(download(), "-");
  const std::string sent = line().sent_text();
  ASSERT_GE(sent.size(), kCancel.size());
  EXPECT_EQ(sent.substr(sent.size() - kCancel.size()), kCancel);
  EXPECT_EQ(sent.find('\x01'), std::string::npos);  // no block went out
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
  // The final message's three seconds, and nothing more.
  EXPECT_LT(now() - esc_at, 3 * kSecond + kSecond / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmodemEarlyEsc,
    ::testing::Values(EarlyEscCase{"DownloadWithoutASender", false, ""},
                      EarlyEscCase{"DownloadDuringThePauseAfterNoise", false, "zz"},
                      EarlyEscCase{"UploadWithoutAReceiver", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DownloadCanFromSenderAborts) {
  XmodemSender s(line(), test_data(600));
  s.cancel_at(3);  // one CAN, then silence
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(256));
  EXPECT_EQ(line().sent_text().find('\x18'), std::string::npos);  // no cancel back
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
}

TEST_F(EngineTest, DownloadAbortsAfterTwelveTriesOnOneBlock) {
  XmodemSender s(line(), test_data(600));
  s.corrupt(2, 10, 100);
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(128));
  EXPECT_EQ(s.naks, 12);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(text_row(final_window, 2), "Block 2");
  EXPECT_EQ(text_row(final_window, 3), "Transfer Aborted");
  EXPECT_EQ(interior(final_window, 4), "Invalid chksum/crc (12 tries)  ");
}

TEST_F(EngineTest, DownloadSilentSenderIsAskedTwelveTimesThenGivenUp) {
  XmodemSender s(line(), test_data(600));
  s.silent_after(1);
  const int64_t began = now();
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(128));
  const std::string sent = line().sent_text();
  // Twelve waits of 10 seconds, each with its NAK, and the one 1.5 s into each.
  EXPECT_EQ(count_of(sent.substr(sent.find('\x06')), '\x15'), 24);
  EXPECT_GE(now() - began, 120 * kSecond);
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
}

TEST_F(EngineTest, DownloadBlockZeroBeforeTheFirstIsNotWritten) {
  // A batch sender's header block: acknowledged, but there is nothing for it to go over.
  XmodemSender s(line(), test_data(200));
  s.lead_with_block_zero();
  EXPECT_EQ(download(), padded(test_data(200)));
  EXPECT_TRUE(s.done);
}

TEST_F(EngineTest, DownloadOntoAFullDiskCancelsAndSaysWhy) {
  XmodemSender s(line(), test_data(400));
  platform::testing::FileSizeLimit limit(200);  // block 2 cannot be written whole
  download();
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(final_window, kDownloadCrcTop + "\n"
                          "|Block 2               128 bytes|\n"
                          "|Transfer Aborted               |\n"
                          "|Write failed: file too large   |\n"
                          "+- Kept in .down.part ----------+");
}

// --- Both --------------------------------------------------------------------------------

TEST_F(EngineTest, UploadRefusesSevenDataBits) {
  serial::comm_params.word_length = 7;
  XmodemReceiver r(line(), true);
  r.start();
  upload(test_data(200));
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(final_window.substr(0, 33), kUploadChecksumTop);
  EXPECT_EQ(text_row(final_window, 3), "Transfer Aborted");
  EXPECT_EQ(interior(final_window, 4), "Must be 8 Data Bits            ");
}

TEST_F(EngineTest, DownloadRefusesSevenDataBits) {
  serial::comm_params.word_length = 7;
  XmodemSender s(line(), test_data(200));
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(final_window.substr(0, 33), kDownloadChecksumTop);
  EXPECT_EQ(text_row(final_window, 3), "Transfer Aborted");
  EXPECT_EQ(interior(final_window, 4), "Must be 8 Data Bits            ");
}

TEST_F(EngineTest, FlowControlIsOffForTheRunAndTimeOutLeftAtTen) {
  serial::comm_params.timeout_seconds = 60;
  XmodemSender s(line(), test_data(300));
  int xon_xoff_during = -1;
  s.on_block = [&](int) { xon_xoff_during = serial::comm_params.xon_xoff; };
  const std::string screen_before = picture(1, 1, 80, 25);
  download();
  EXPECT_EQ(xon_xoff_during, 0);
  EXPECT_EQ(serial::comm_params.xon_xoff, 1);
  EXPECT_EQ(serial::comm_params.timeout_seconds, 10);
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
  EXPECT_EQ(pc.host.bells, 1);

  XmodemReceiver r(line(), true);
  r.start();
  r.on_block = [&](int) { xon_xoff_during = serial::comm_params.xon_xoff; };
  xon_xoff_during = -1;
  upload(test_data(300));
  EXPECT_EQ(xon_xoff_during, 0);
  EXPECT_EQ(serial::comm_params.xon_xoff, 1);
  EXPECT_EQ(serial::comm_params.timeout_seconds, 10);
}

TEST_F(EngineTest, DownloadEscWhileASilentSenderIsAwaitedEndsTheRunAtOnce) {
  // Block 1 acknowledged, then the sender is gone.
  XmodemSender s(line(), test_data(600));
  s.silent_after(1);
  const int64_t esc_at = now() + 4 * kSecond;
  pc.host.type_at(esc_at, keys::kEsc);
  std::string message_at_esc;
  pc.host.on_idle = [&] {
    if (now() == esc_at + 0) message_at_esc = row(12, 21, 36);
    final_window = window();
    return false;
  };
  EXPECT_EQ(download(), "-");
  // The start signal, the ACK, the NAK 1.5 s into the silence, the cancel.
  EXPECT_EQ(line().sent_text(), "C\x06\x15" + kCancel);
  EXPECT_EQ(message_at_esc, "Transfer Aborted");
  EXPECT_EQ(text_row(final_window, 3), std::string("Transfer Aborted"));
  EXPECT_EQ(now() - esc_at, 3 * kSecond);  // the final message's three seconds
}

TEST_F(EngineTest, DownloadEscInsideADrippedBlockEndsTheRunAtOnce) {
  // Block 2 comes a byte every 0.4 s.
  XmodemSender s(line(), test_data(600));
  s.drip(2, 400'000);
  const int64_t esc_at = now() + 10 * kSecond;
  pc.host.type_at(esc_at, keys::kEsc);
  EXPECT_EQ(download(), "-");
  EXPECT_EQ(kept(), test_data(128));
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(now() - esc_at, 3 * kSecond);
}

TEST_F(EngineTest, DownloadTwoCansInARowCancelAnywhere) {
  struct Case {
    const char* name;
    std::function<void(XmodemSender&)> fault;
    std::string kept;
  } cases[] = {
      // The start phase, before any block: after junk, in the wait it brings.
      {"start phase", [](XmodemSender& s) { s.answer_start_with(std::string("junk") + "\x18\x18"); }, ""},
      // Where a block would begin.
      {"block start", [](XmodemSender& s) { s.cancel_at(2, "\x18\x18\x18"); }, test_data(128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(".down.part");
    line().sent.clear();
    XmodemSender s(line(), test_data(600));
    c.fault(s);
    const int64_t began = now();
    EXPECT_EQ(download(), "-");
    EXPECT_EQ(kept(), c.kept);
    EXPECT_LT(now() - began, 4 * kSecond);  // at once, and the message
    EXPECT_EQ(line().sent_text().find('\x18'), std::string::npos);  // no cancel back
    EXPECT_FALSE(serial::receive_ready());  // nothing left for the terminal window
  }
}

TEST_F(EngineTest, EndSignalDuringARunGivesBackScreenAndFlowControl) {
  XmodemSender s(line(), test_data(600));
  s.on_block = [&](int k) {
    if (k == 2) pc.host.end_flag = true;
  };
  const std::string screen_before = picture(1, 1, 80, 25);
  write_file("down", "old");
  EXPECT_THROW(download(), platform::EndRequested);
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
  EXPECT_EQ(serial::comm_params.xon_xoff, 1);
  pc.machine.wait_ticks(0);
  const std::string sent = line().sent_text();
  EXPECT_EQ(sent.substr(sent.size() - kCancel.size()), kCancel);  // the sender is told
  EXPECT_EQ(read_file("down"), "old");
  EXPECT_EQ(kept(), test_data(128));
  EXPECT_EQ(take_end_notes(), std::vector<std::string>{"down: what arrived is in .down.part"});
}

}  // namespace
}  // namespace transfer::testing
