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
std::string inside(const std::string& text) { return "|" + text + std::string(31 - text.size(), ' ') + "|"; }
const std::string kBottom = "+" + std::string(31, '-') + "+";
const std::string kUploadCrcTop = "+--- XMODEM Upload (CRC)  ------+";
const std::string kUploadChecksumTop = "+---XMODEM Upload (CHKSUM)------+";
const std::string kDownloadCrcTop = "+-- XMODEM Download (CRC)  -----+";
const std::string kDownloadChecksumTop = "+--XMODEM Download (CHKSUM)-----+";

std::string box(const std::string& top, const std::string& r2, const std::string& r3,
                const std::string& r4) {
  return top + "\n" + inside(r2) + "\n" + inside(r3) + "\n" + inside(r4) + "\n" + kBottom;
}

int count_of(const std::string& s, char c) { return int(std::count(s.begin(), s.end(), c)); }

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
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Completed"));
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
  EXPECT_EQ(during, box(kUploadCrcTop, "Block 2  ", "", ""));
  EXPECT_EQ(colours, "1F 1F 1F");  // white on blue
  EXPECT_EQ(final_window, box(kUploadCrcTop, "Block 2  ", "Transfer Completed", ""));
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
}

TEST_F(EngineTest, UploadInChecksumModeAfterNak) {
  XmodemReceiver r(line(), false);
  r.start();
  upload(test_data(100));
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].size(), 132u);
  EXPECT_EQ(final_window, box(kUploadChecksumTop, "Block 1  ", "Transfer Completed", ""));
}

TEST_F(EngineTest, UploadBlockNumbersRunThrough255To0) {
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
  EXPECT_EQ(lines[255], "Block 255 ");
  EXPECT_EQ(lines[256], "Block 0   ");  // the number as it goes on the line
  EXPECT_EQ(lines[257], "Block 1   ");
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
  EXPECT_GE(gap_before(1), 1'000);   // after an ACK, a moment's pause only
  EXPECT_LT(gap_before(1), 20'000);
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
  EXPECT_EQ(final_window, box(kUploadCrcTop, "Block 2  ", "Transfer Completed", ""));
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
  EXPECT_EQ(final_window, box(kUploadCrcTop, "Block 1  ", "Transfer Aborted", "12 tries"));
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
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside(c.outcome));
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
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, XmodemUploadAborts,
    ::testing::Values(
        UploadEndCase{"CanFromReceiver", [](XmodemReceiver& r) { r.start(); r.cancel_at(2); }, 2, 3, false},
        // No answer to a block within 10 seconds.
        UploadEndCase{"NoAnswer", [](XmodemReceiver& r) { r.start(); r.no_answer(3); }, 3, 13, false},
        // No start signal in 12 waits of 6 seconds.
        UploadEndCase{"NoStartSignal", [](XmodemReceiver&) {}, 0, 72 + 3, false},
        // Esc as block 2 is acknowledged: CAN goes out before block 3.
        UploadEndCase{"Esc", [](XmodemReceiver& r) { r.start(); r.key_at(2, keys::kEsc); }, 2, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Complete"));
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
  EXPECT_EQ(final_window, box(kDownloadCrcTop, "", "Transfer Complete", ""));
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
  EXPECT_EQ(during, box(kDownloadCrcTop, "Block 3   ", "", ""));
  EXPECT_EQ(colours, 0x1F);
  EXPECT_EQ(final_window, box(kDownloadCrcTop, "Block 4   ", "Transfer Complete", ""));
}

TEST_F(EngineTest, DownloadFallsBackToChecksumOnTheThirdStartSignal) {
  XmodemSender s(line(), test_data(200));
  s.checksum_only();
  const int64_t began = now();
  EXPECT_EQ(download(), padded(test_data(200)));
  EXPECT_EQ(s.start_signals, "CC\x15");
  EXPECT_GE(now() - began, 12 * kSecond);  // two waits of 6 seconds for the C's
  EXPECT_EQ(final_window, box(kDownloadChecksumTop, "Block 3   ", "Transfer Complete", ""));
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

TEST_F(EngineTest, DownloadLostAckBringsTheBlockAgainAndItIsWrittenOverItself) {
  XmodemSender s(line(), test_data(400));
  s.lose_ack(2, 3 * kSecond);  // the sender waits 3 s for the ACK, then sends block 2 again
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.sent_blocks, (std::vector<int>{1, 2, 2, 3, 4}));
  EXPECT_EQ(s.naks, 0);
  EXPECT_TRUE(s.done);
}

TEST_F(EngineTest, DownloadBlockLineRunsTo256AndOnFrom1) {
  const std::string data = test_data(258 * 128);
  XmodemSender s(line(), data);
  std::map<int, std::string> lines;
  s.on_block = [&](int k) {
    if (k >= 255 && k <= 258) lines[k] = row(11, 21, 32);
  };
  EXPECT_EQ(download(), data);
  EXPECT_EQ(lines[255], "Block 255   ");
  EXPECT_EQ(lines[256], "Block 256   ");  // awaiting the block numbered 0
  EXPECT_EQ(lines[257], "Block 1     ");  // after block 0 was accepted
  EXPECT_EQ(lines[258], "Block 2     ");
}

TEST_F(EngineTest, DownloadDamagedBlockNumberIsAskedForAgain) {
  // Number and complement disagree: noise, not a sender out of step.
  XmodemSender s(line(), test_data(400));
  s.damage_number(2);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.naks, 1);
  EXPECT_FALSE(s.cancelled);
}

TEST_F(EngineTest, DownloadOutOfSequenceBlockCancels) {
  XmodemSender s(line(), test_data(400));
  s.skip(2);
  EXPECT_EQ(download(), padded(test_data(400)).substr(0, 128));
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(final_window, box(kDownloadCrcTop, "Block 2   ", "Transfer Aborted",
                              "Invalid block #    (1 tries)"));
}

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

TEST_F(EngineTest, DownloadWaitsTenSecondsForASlowBlock) {
  XmodemSender s(line(), test_data(400));
  s.delay(3, 9 * kSecond);
  EXPECT_EQ(download(), padded(test_data(400)));
  EXPECT_EQ(s.naks, 0);
}

TEST_F(EngineTest, DownloadEscCancelsAfterTheCurrentBlock) {
  XmodemSender s(line(), test_data(600));
  s.key_at(2, keys::kEsc);
  EXPECT_EQ(download(), test_data(256));
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.acks, 1);
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
}

TEST_F(EngineTest, DownloadGivesUpAfterTwelveStartSignals) {
  const int64_t began = now();
  EXPECT_EQ(download(), "");
  EXPECT_EQ(line().sent_text(), "CC" + std::string(10, '\x15'));
  EXPECT_GE(now() - began, 72 * kSecond);
  EXPECT_LT(now() - began, 80 * kSecond);
  EXPECT_EQ(final_window, box(kDownloadChecksumTop, "", "Transfer Aborted", ""));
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
    EXPECT_EQ(download(), "");
  const std::string sent = line().sent_text();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), '\x18');  // CAN
  EXPECT_EQ(sent.find('\x01'), std::string::npos);  // no block went out
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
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
  s.cancel_at(3);
  EXPECT_EQ(download(), test_data(256));
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
}

TEST_F(EngineTest, DownloadAbortsAfterTwelveTriesOnOneBlock) {
  XmodemSender s(line(), test_data(600));
  s.corrupt(2, 10, 100);
  EXPECT_EQ(download(), test_data(128));
  EXPECT_EQ(s.naks, 12);
  EXPECT_EQ(final_window, box(kDownloadCrcTop, "Block 2   ", "Transfer Aborted",
                              "Invalid chksum/crc (12 tries)"));
}

TEST_F(EngineTest, DownloadSilentSenderIsAskedTwelveTimesThenGivenUp) {
  XmodemSender s(line(), test_data(600));
  s.silent_after(1);
  const int64_t began = now();
  EXPECT_EQ(download(), test_data(128));
  const std::string sent = line().sent_text();
  EXPECT_EQ(count_of(sent.substr(sent.find('\x06')), '\x15'), 12);
  EXPECT_GE(now() - began, 120 * kSecond);
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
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
  EXPECT_EQ(final_window, box(kDownloadCrcTop, "Block 2   ", "Transfer Aborted",
                              "Write failed: file too large"));
}

// --- Both --------------------------------------------------------------------------------

TEST_F(EngineTest, UploadRefusesSevenDataBits) {
  serial::comm_params.word_length = 7;
  XmodemReceiver r(line(), true);
  r.start();
  upload(test_data(200));
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(final_window,
            box(kUploadChecksumTop, "", "Transfer Aborted", "Must be 8 Data Bits"));
}

TEST_F(EngineTest, DownloadRefusesSevenDataBits) {
  serial::comm_params.word_length = 7;
  XmodemSender s(line(), test_data(200));
  EXPECT_EQ(download(), "");
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(final_window,
            box(kDownloadChecksumTop, "", "Transfer Aborted", "Must be 8 Data Bits"));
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

TEST_F(EngineTest, DownloadEscWhileASilentSenderIsAwaitedEndsTheRunWhenTheWaitRunsOut) {
  // Block 1 acknowledged, then the sender is gone: Esc must not wait out all twelve waits.
  XmodemSender s(line(), test_data(600));
  s.silent_after(1);
  const int64_t esc_at = now() + 4 * kSecond;
  pc.host.type_at(esc_at, keys::kEsc);
  EXPECT_EQ(download(), test_data(128));
  EXPECT_EQ(line().sent_text(), "C\x06\x18");  // the start signal, the ACK, CAN
  EXPECT_EQ(final_window.substr(34 * 2, 33), inside("Transfer Aborted"));
  // The rest of the 10-second wait it came in, the final message's three seconds.
  EXPECT_LT(now() - esc_at, 6 * kSecond + 3 * kSecond + kSecond / 2);
}

TEST_F(EngineTest, EndSignalDuringARunGivesBackScreenAndFlowControl) {
  XmodemSender s(line(), test_data(600));
  s.on_block = [&](int k) {
    if (k == 2) pc.host.end_flag = true;
  };
  const std::string screen_before = picture(1, 1, 80, 25);
  EXPECT_THROW(download(), platform::EndRequested);
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
  EXPECT_EQ(serial::comm_params.xon_xoff, 1);
}

}  // namespace
}  // namespace transfer::testing
