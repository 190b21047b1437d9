// The pieces every engine is made of, apart from any protocol: the waits (a byte, quiet, a
// send to a far end that stopped reading, each ended by Esc), the cancel as it reaches the far
// end, the progress window's figures, and a file target that names files for a batch.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/keys.h"
#include "tests/transfer/xmodem_fixture.h"
#include "transfer/cancel.h"
#include "transfer/engine_waits.h"
#include "transfer/file_target.h"
#include "transfer/progress_window.h"

namespace transfer::testing {
namespace {

namespace fs = std::filesystem;

using PiecesTest = EngineTest;

// --- Waits ---------------------------------------------------------------------------------

TEST_F(PiecesTest, AwaitByteGivesBytesTimeOutsAndEsc) {
  // The explicit length keeps the NUL, which would otherwise end the literal. Both 0 and 0xFF must
  // come back as plain bytes, distinct from kTimedOut and kEscaped.
  line().send(std::string("\0\xFF", 2));
  EXPECT_EQ(await_byte(1), 0);
  EXPECT_EQ(await_byte(1), 0xFF);
  const int64_t began = now();
  EXPECT_EQ(await_byte(1), kTimedOut);
  EXPECT_GE(now() - began, kSecond);
  // The 'q' comes half a second before Esc, so a wait that stopped at the first key of any kind
  // would end early and fail the exact one-second check below.
  pc.host.type_at(now() + kSecond / 2, 'q');  // other keys are taken and dropped
  pc.host.type_at(now() + kSecond, keys::kEsc);
  const int64_t waited = now();
  EXPECT_EQ(await_byte(60), kEscaped);
  EXPECT_EQ(now() - waited, kSecond);
  EXPECT_FALSE(pc.machine.key_waiting());
  // This form takes a point in time, not a duration: the deadline is 1000 microseconds from now.
  EXPECT_EQ(await_byte_until(now() + 1000), kTimedOut);
}

// The flood and the Esc are both there before the first read. If Esc were looked for only when no
// byte is ready, the loop would take all 20000 bytes before ending; fewer than that shows the key
// is checked between bytes too. The loop leaves on a negative result, as time-outs and Esc are
// reported.
TEST_F(PiecesTest, EscIsSeenWhileTheFarEndFloods) {
  std::string flood(20000, 'x');
  line().send(flood);
  pc.machine.type_key(keys::kEsc);
  int taken = 0;
  while (await_byte(1) >= 0) ++taken;
  EXPECT_LT(taken, 20000);
}

// Works through the ways the wait can end: the line rests, the longest time is reached, a run of
// CANs is long enough, or Esc is pressed. The first two arguments are the rest asked for and the
// most to wait, both in microseconds.
TEST_F(PiecesTest, AwaitQuietDropsWhatComesUntilTheLineRests) {
  const int64_t began = now();
  line().send("abc");
  // Comes 30 ms in, before the 50 ms of rest are up, so the count starts again: 30,000 + 50,000
  // gives the 80,000 checked below.
  line().send_at(began + 30'000, "de");
  Drained d = await_quiet(50'000, 10 * kSecond);
  EXPECT_EQ(d.bytes, 5);
  EXPECT_TRUE(d.quiet);
  EXPECT_EQ(now() - began, 80'000);  // 50 ms after the last byte
  EXPECT_FALSE(serial::receive_ready());

  // A line that never rests: the most it waits.
  for (int i = 0; i < 100; ++i) line().send_at(now() + i * 20'000, "z");
  // Bytes 20 ms apart never leave a 50 ms gap, and a hundred of them last about two seconds, so
  // the 500 ms limit ends the wait. Some 25 bytes fit in that time; the check asks for 20 to leave
  // some slack.
  d = await_quiet(50'000, 500'000);
  EXPECT_FALSE(d.quiet);
  EXPECT_GE(d.bytes, 20);

  // A far end's cancel, counted and, when asked, ending the wait at once.
  line().send("x\x18\x18\x18y\x18\x18\x18\x18\x18z");
  // The 'y' splits the CANs into runs of three and five. The longest run is reported, not the
  // total of eight nor the first run.
  d = await_quiet(50'000, kSecond);
  EXPECT_EQ(d.longest_can_run, 5);
  line().send("\x18\x18more");
  // The third argument ends the wait at the second CAN in a row, which is why only two bytes are
  // counted and the line is not reported as quiet.
  d = await_quiet(50'000, kSecond, 2);
  EXPECT_EQ(d.bytes, 2);
  EXPECT_FALSE(d.quiet);
  EXPECT_TRUE(serial::receive_ready());  // "more" is left for the engine
  await_quiet(50'000, kSecond);

  // Esc is due after 10 ms, before the 50 ms of quiet could end the wait by themselves.
  pc.host.type_at(now() + 10'000, keys::kEsc);
  d = await_quiet(50'000, kSecond);
  EXPECT_TRUE(d.escaped);
}

// With a write capacity of 0 the line takes nothing, so 20000 bytes cannot all be handed over and
// the send has to wait. The last argument of send_bytes is its limit in seconds: the first call
// runs into its 2, the second is left by Esc after 1 of its 60.
TEST_F(PiecesTest, SendToAFarEndThatStoppedReadingGivesWayToEscOrTheTime) {
  line().write_capacity = 0;
  const std::string big(20000, 'b');
  const auto* bytes = reinterpret_cast<const uint8_t*>(big.data());
  int64_t began = now();
  EXPECT_EQ(send_bytes(bytes, int(big.size()), 2), Sent::kTimedOut);
  EXPECT_GE(now() - began, 2 * kSecond);
  EXPECT_LT(now() - began, 3 * kSecond);
  pc.host.type_at(now() + kSecond, keys::kEsc);
  began = now();
  EXPECT_EQ(send_bytes(bytes, int(big.size()), 60), Sent::kEscaped);
  EXPECT_EQ(now() - began, kSecond);
  line().write_capacity = SIZE_MAX;
  pc.machine.wait_ticks(0);
  // The sends that gave up may have left bytes queued. They are let out by the wait above and
  // cleared here, so that the text compared at the end holds only the three bytes of the last
  // send.
  line().sent.clear();
  EXPECT_EQ(send_bytes(bytes, 3, 1), Sent::kDone);
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), "bbb");
}

// True means the whole pause went by, false that Esc cut it short. The second half checks the time
// as well: the return comes at the key, 100 ms in, not at the end of the second.
TEST_F(PiecesTest, PauseUnlessEsc) {
  int64_t began = now();
  EXPECT_TRUE(pause_unless_esc(300'000));
  EXPECT_EQ(now() - began, 300'000);
  pc.host.type_at(now() + 100'000, keys::kEsc);
  began = now();
  EXPECT_FALSE(pause_unless_esc(kSecond));
  EXPECT_EQ(now() - began, 100'000);
}

// --- The cancel ----------------------------------------------------------------------------

TEST_F(PiecesTest, CancelIsEightCansThenEightBackspaces) {
  send_cancel();
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), std::string(8, '\x18') + std::string(8, '\x08'));
}

// Filling the transmit buffer first matters: with room left in it, the cancel could simply be
// queued and the limit would never be tried. The extra 20,000 microseconds allow for the clock's
// steps.
TEST_F(PiecesTest, CancelToAFarEndThatStoppedReadingGivesUpWithinASecond) {
  line().write_capacity = 0;
  const std::string fill(platform::Uart::kTxCapacity, 'f');
  send_bytes(reinterpret_cast<const uint8_t*>(fill.data()), int(fill.size()), 1);
  const int64_t began = now();
  send_cancel();
  EXPECT_LE(now() - began, kSecond + 20'000);
}

// add() takes the next byte and the run length wanted, and is true once the run reaches it. Any
// other value starts the count over: the 'x' spoils the first CAN, so two more are needed, and a
// time-out breaks a run just as a byte does.
TEST(CanRun, CountsCansInARow) {
  CanRun r;
  EXPECT_FALSE(r.add(0x18, 2));
  EXPECT_FALSE(r.add('x', 2));
  EXPECT_FALSE(r.add(0x18, 2));
  EXPECT_TRUE(r.add(0x18, 2));
  EXPECT_EQ(r.length(), 2);
  EXPECT_FALSE(r.add(kTimedOut, 2));
}

// --- The progress window -------------------------------------------------------------------

TEST(ProgressFigures, Texts) {
  // A size of -1 stands for a size not known, which gives the bytes alone without a percentage.
  struct Case {
    int64_t bytes, size;
    const char* amount;
  } amounts[] = {
      {65536, -1, "65536 bytes"},
      {0, -1, "0 bytes"},
      {999'999'999, -1, "999999999 bytes"},
      {2'000'000'000, -1, "1907M bytes"},
      {128, 200, "128/200 64%"},
      {200, 200, "200/200 100%"},
      {0, 0, "0/0 100%"},
      {891'520, 1'048'576, "870K/1024K 85%"},
      {1'048'575, 1'048'576, "1023K/1024K 99%"},  // 100% only when all is there
      {50 << 20, 100 << 20, "50M/100M 50%"},
  };
  // Figures are cut, not rounded: 891,520 / 1024 is 870.6 and shows as 870K, and 2,000,000,000 /
  // 1,048,576 is 1907.3 and shows as 1907M. An empty file of known size 0 counts as complete, so
  // its percentage needs no division by zero.
  for (const Case& c : amounts) EXPECT_EQ(amount_text(c.bytes, c.size), c.amount) << c.amount;
  EXPECT_EQ(rate_text(500, 1'000'000), "500 B/s");
  // Bytes and microseconds go in; 11,469 bytes in one second are 11,469 / 1024 = 11.2 KB/s.
  EXPECT_EQ(rate_text(11'469, 1'000'000), "11.2 KB/s");
  EXPECT_EQ(rate_text(3 << 20, 2'000'000), "1.5 MB/s");
  EXPECT_EQ(rate_text(1000, 50'000), "");  // too soon to say
  EXPECT_EQ(time_text(65'000'000), "1:05");
  EXPECT_EQ(time_text(3'723'000'000), "1:02:03");
}

TEST_F(PiecesTest, WindowShowsTheFiguresAroundTheEngineTexts) {
  ProgressWindow w(" TITLE ");
  w.write(ProgressWindow::kBlockRow, "Block 7   ");
  pc.host.advance(2 * kSecond);
  w.show({.bytes = 65536, .size = 131072, .file = 3});
  EXPECT_EQ(window(),
            "+----------- TITLE -------------+\n"
            "|Block 7            64K/128K 50%|\n"
            "|                      32.0 KB/s|\n"
            "|                               |\n"
            "+- File 3 ---- 0:02, 0:02 left -+");
  // The final message keeps its place; the rate stays beside it.
  w.write(ProgressWindow::kMessageRow, "Transfer Completed");
  EXPECT_EQ(row(12, 20, 52), "|Transfer Completed    32.0 KB/s|");
  // Leaving out the file number also takes "File 3" off the bottom line, so show() must redraw the
  // whole border and not only the parts it has figures for.
  w.show({.bytes = 200});  // no size: bytes only, the time taken only
  EXPECT_EQ(row(11, 20, 52), "|Block 7               200 bytes|");
  EXPECT_EQ(row(14, 20, 52), "+------------------------ 0:02 -+");
  // The note has 27 columns between the border's ends. A longer one loses its middle: 12
  // characters from the front, three dots and 12 from the back, which keeps the file's ending
  // readable.
  w.show_note("Kept in .a-rather-long-file-name.txt.part");
  EXPECT_EQ(row(14, 20, 52), "+- Kept in .a-r...ame.txt.part -+");
}

// --- File targets --------------------------------------------------------------------------

class FileTargetNaming : public terminal::testing::TerminalTest {};

// Both the plain name and ".1" are taken, so the search goes on to ".2". A name that is free gets
// no number, and path() already tells it before the transfer is complete.
TEST_F(FileTargetNaming, ANumberedTargetNeverReplacesAFile) {
  write_file("f.txt", "one");
  write_file("f.txt.1", "two");
  FileTarget t;
  ASSERT_TRUE(t.open("f.txt", FileTarget::Existing::kNumber));
  std::fputs("three", t.file());
  EXPECT_TRUE(t.complete());
  EXPECT_EQ(t.path().filename(), "f.txt.2");
  EXPECT_EQ(read_file("f.txt"), "one");
  EXPECT_EQ(read_file("f.txt.1"), "two");
  EXPECT_EQ(read_file("f.txt.2"), "three");
  FileTarget fresh;
  ASSERT_TRUE(fresh.open("new.txt", FileTarget::Existing::kNumber));
  EXPECT_EQ(fresh.path().filename(), "new.txt");
}

TEST_F(FileTargetNaming, CutToTheSizeTheSenderGave) {
  FileTarget t;
  ASSERT_TRUE(t.open("f.bin"));
  std::fputs("0123456789", t.file());
  // The ten characters may still be in the stream's buffer, so the cut has to count those too. It
  // must also move the write position back to 4: left at 10, the 'x' would land behind a gap
  // instead of right after "0123".
  EXPECT_TRUE(t.cut_to(4));
  std::fputs("x", t.file());
  EXPECT_TRUE(t.complete());
  EXPECT_EQ(read_file("f.bin"), "0123x");
}

// Both kinds of slash separate parts, since a sender may use either. An empty result means no
// usable name is left, as for ".." or a path ending in a slash. Only the ESC byte itself becomes
// an underscore; the printable "[2J" after it stays.
TEST(FileTargetPlainName, KeepsTheLastPartWithItsControlCharactersMadeUnderscores) {
  struct Case {
    const char* given;
    const char* plain;
  } cases[] = {
      {"report.txt", "report.txt"},  {"dir/sub/report.txt", "report.txt"},
      {"/etc/passwd", "passwd"},     {"..\\..\\autoexec.bat", "autoexec.bat"},
      {"..", ""},                    {"a/..", ""},
      {"dir/", ""},                  {"bad\x1b[2Jname", "bad_[2Jname"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTarget::plain_name(c.given), c.plain) << c.given;
}

}  // namespace
}  // namespace transfer::testing
