// The File menu's Upload and Download in the whole program on the fake platform: the prompt,
// the protocol list and its memory, files that cannot be opened, Kermit, the ASCII engines
// (bytes exact, bit 7, the four ends, typed keys, the count, a lost carrier), XMODEM through
// the menu, and a download that brings nothing leaving an old file as it was.
#include "transfer/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/keys.h"
#include "script/runner.h"
#include "tests/platform/file_size_limit.h"
#include "tests/transfer/xmodem_peer.h"
#include "tests/varnoket/fixture.h"
#include "transfer/ascii.h"
#include "transfer/file_target.h"
#include "transfer/protocols.h"
#include "terminal/log.h"
#include "ui/help.h"

namespace transfer::testing {
namespace {

using terminal::comm_state;
namespace fs = std::filesystem;

constexpr int kAltF = keys::alt_letter('f');

class TransferCommandTest : public varnoket::testing::VarnoketTest {
 protected:
  TransferCommandTest() {
    comm_state.direct = 1;  // no modem strings: the line is a cable
    comm_state.connected = 1;
    varnoket::startup();
    serial::comm_params.word_length = 8;
    serial::comm_params.parity = 0;
  }

  // Each time the program would sleep with no key left to give, the next step runs (it types
  // a key or sends something, so that the program goes on); after the last, the test's loop
  // ends at the next such sleep.
  void at_idle(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    step_ = 0;
    pc.host.on_idle = [this] {
      if (step_ >= steps_.size()) return false;
      steps_[step_++]();
      return true;
    };
  }
  void key(int k) { pc.machine.type_key(k); }
  // What the far end sends once the transfer waits for it (sent earlier, the terminal loop
  // would show it before the menu opens).
  void send_when_waiting(const std::string& bytes) {
    at_idle({[this, bytes] { line().send(bytes); }});
  }
  // Upload or download through the menu: the letter, the name and Enter, then the protocol's
  // letter (none for the protocol list to stay up).
  void transfer(char command, const std::string& name, int protocol = 0) {
    pc.host.type({kAltF, command});
    pc.host.type_text(name);
    pc.host.type({keys::kEnter});
    if (protocol) pc.host.type({protocol});
  }
  std::string sent() { return line().sent_text(); }
  // The error box's message: its row 12 in yellow on red, without the frame, trimmed.
  std::string error_message() {
    std::string r;
    for (int c = 1; c <= 80; ++c)
      if (attr(c, 12) == 0x4E) r += char(platform::screen().at(c, 12).ch);
    if (r.size() < 2) return "";
    r = r.substr(1, r.size() - 2);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<std::function<void()>> steps_;
  size_t step_ = 0;
};

// --- The commands --------------------------------------------------------------------------

// Text and a ZMODEM sender's start arriving in one piece, in the terminal window: the text is
// shown, the start is not, and the download it begins answers with ZRINIT; the rest of the
// start's header is the download's, not text for the window.
TEST_F(TransferCommandTest, AStartInTheMiddleOfReceivedTextBeginsADownload) {
  line().sent.clear();
  line().send("hi **\x18" "B00000000000000\r\x8a\x11");
  run_loop();
  EXPECT_EQ(row(3, 2, 20), "hi                 ");
  pc.machine.wait_ticks(0);  // what the download sent before it waited for an answer
  EXPECT_NE(line().sent_text().find("**\x18" "B0100000023be50"), std::string::npos);
}

TEST_F(TransferCommandTest, NotConnectedKeepsTheFileMenuOpen) {
  comm_state.connected = 0;
  std::string message, menu_after;
  at_idle({[&] {
             message = error_message();
             key(keys::kEsc);
           },
           [&] {
             menu_after = row(4, 6, 25);
             key(keys::kEsc);
           }});
  run_keys({kAltF, 'd'});
  EXPECT_EQ(message, "Not connected");
  EXPECT_NE(menu_after.find("Upload a File"), std::string::npos);
  EXPECT_EQ(comm_state.download_file, nullptr);
}

TEST_F(TransferCommandTest, PromptAsksForTheFileNameOnTheBottomRows) {
  std::string shot, colours;
  at_idle({[&] {
    shot = picture(1, 23, 80, 25);
    colours = platform::fake::attr_picture(platform::screen(), 13, 24, 15, 24);
    key(keys::kEsc);
  }});
  const std::string screen_before = picture(1, 1, 80, 25);
  pc.host.type({kAltF, 'u'});
  pc.host.type_text("notes.txt");
  run_loop();
  EXPECT_EQ(shot,
            "+" + std::string(28, '-') + " Upload what file? " + std::string(31, '-') + "+\n" +
                "| File name: notes.txt" + std::string(55, ' ') + "  |\n" + "+" +
                std::string(78, '-') + "+");
  EXPECT_EQ(colours, "0F 1B 1B");  // white on black; the field being edited light cyan on blue
  // Esc at the prompt: nothing happens, and the menu bar has closed.
  EXPECT_EQ(picture(1, 1, 80, 25), screen_before);
  EXPECT_EQ(sent(), "");
}

TEST_F(TransferCommandTest, DownloadPromptTitle) {
  std::string top;
  at_idle({[&] {
    top = row(23, 29, 49);
    key(keys::kEsc);
  }});
  run_keys({kAltF, 'd'});
  EXPECT_EQ(top, " Download what file? ");
}

struct OpenCase {
  const char* name;
  char command;
  std::string file_name;
  // A name that is a batch download's directory gets the protocol list first: XMODEM, which
  // cannot take it.
  int protocol = 0;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class CannotOpen : public TransferCommandTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CannotOpen, SaysSoAndSendsNothing) {
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::string message;
  at_idle({[&] {
    message = error_message();
    key(keys::kEsc);
  }});
  transfer(GetParam().command, GetParam().file_name, GetParam().protocol);
  run_loop();
  EXPECT_EQ(message, "Cannot open file");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(comm_state.upload_file, nullptr);
  EXPECT_EQ(comm_state.download_file, nullptr);
  EXPECT_EQ(files(), (std::vector<std::string>{"adir", "fifo"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CannotOpen,
    ::testing::Values(OpenCase{"UploadMissing", 'u', "missing.txt"},
                      // A directory opens for reading, then fails to read.
                      OpenCase{"UploadDirectory", 'u', "adir"},
                      OpenCase{"UploadEmptyName", 'u', ""},
                      OpenCase{"DownloadDirectory", 'd', "adir", 'x'},
                      OpenCase{"DownloadInMissingDirectory", 'd', "nodir/x.txt"},
                      OpenCase{"DownloadEmptyName", 'd', "", 'x'},
                      // Neither waits for a writer or reader that never comes.
                      OpenCase{"UploadFifo", 'u', "fifo"},
                      OpenCase{"DownloadFifo", 'd', "fifo"},
                      OpenCase{"DownloadDevice", 'd', "/dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferCommandTest, StatusLineShowsTheTransferWhileItRuns) {
  const std::string name = std::string(64, 'n');  // the whole field: typing its end ends it
  std::string status;
  at_idle({[&] {
    status = row(25);
    line().send("hi");
  }});
  transfer('d', name.substr(0, 63));
  pc.host.keys.pop_back();  // the 64th character ends the field: no Enter
  pc.host.type({'n', 'a'});
  run_loop();
  EXPECT_EQ(status.substr(0, 50), "  On Line Direct         Downloading nnnnnnnnnnnn ");
  EXPECT_EQ(read_file(name.c_str()), "hi");
  EXPECT_EQ(serial::comm_params.timeout_seconds, 10);  // the 60 seconds were the download's
  // Redrawn without the transfer when the menu bar closed.
  EXPECT_EQ(row(25, 26, 49), std::string(24, ' '));
}

// --- The protocol list ---------------------------------------------------------------------

TEST_F(TransferCommandTest, ProtocolListLooksLikeThis) {
  std::string shot, colours;
  at_idle({[&] {
    shot = picture(25, 7, 55, 14);
    colours = platform::fake::attr_picture(platform::screen(), 26, 8, 27, 9);
    key(keys::kEsc);
  }});
  write_file("up.txt", "");
  transfer('u', "up.txt");
  run_loop();
  EXPECT_EQ(shot,
            "+ Select Transfer Protocol ---+\n"
            "| ASCII                       |\n"
            "| Xmodem                      |\n"
            "| Kermit                      |\n"
            "| Xmodem-1K                   |\n"
            "| Ymodem batch                |\n"
            "| Zmodem                      |\n"
            "+-----------------------------+");
  EXPECT_EQ(colours, "70 70\n1F 1F");
}

TEST_F(TransferCommandTest, ProtocolListRemembersTheChoiceAndForgetsItAfterEsc) {
  auto highlighted = [&] {
    for (int r = 8; r <= 10; ++r)
      if (attr(27, r) == 0x70) return row(r, 26, 32);
    return std::string("none");
  };
  std::vector<std::string> seen;
  pc.host.on_idle = [&] {
    seen.push_back(highlighted());
    return false;
  };
  auto choose = [&](std::initializer_list<int> k) {
    pc.host.type(k);
    try {
      return select_protocol();
    } catch (const platform::fake::Starved&) {
      return -1;
    }
  };
  EXPECT_EQ(choose({keys::kDown, keys::kEnter}), 1);
  EXPECT_EQ(last_protocol_choice(), 2);
  EXPECT_EQ(choose({'A'}), 0);   // letters choose at once, in either case
  EXPECT_EQ(choose({keys::kEnter}), 0);  // opened on ASCII, chosen last time
  EXPECT_EQ(choose({'k'}), 2);
  EXPECT_EQ(choose({keys::kEsc}), -1);   // Esc is no choice...
  EXPECT_EQ(last_protocol_choice(), 0);  // ...and forgets the one before
  EXPECT_EQ(choose({'X'}), 1);
  EXPECT_EQ(choose({'q', keys::kEnter}), 1);  // not a choice: the bell, and the list goes on
  EXPECT_EQ(platform::console().bells(), 1);
  EXPECT_EQ(std::string(ui::current_help_key), "protocol");
  reset_transfer();
  EXPECT_EQ(last_protocol_choice(), 0);
}

TEST_F(TransferCommandTest, WithoutTheProtocolHookTransfersAreAscii) {
  comm_state.protocol_hook = nullptr;
  write_file("up.txt", "abc");
  transfer('u', "up.txt");
  run_loop();
  EXPECT_EQ(sent(), "abc\xFF");
}

// --- Kermit and files that are left alone ----------------------------------------------------

TEST_F(TransferCommandTest, KermitSaysItIsNotThere) {
  write_file("up.txt", "abc");
  std::vector<std::string> messages;
  at_idle({[&] {
             messages.push_back(error_message());
             key(keys::kEsc);
             transfer('d', "down.txt", 'k');
           },
           [&] {
             messages.push_back(error_message());
             key(keys::kEsc);
           }});
  transfer('u', "up.txt", 'k');
  run_loop();
  EXPECT_EQ(messages, (std::vector<std::string>{"Upload KERMIT not implemented",
                                                "Download KERMIT not implemented"}));
  EXPECT_EQ(sent(), "");
  EXPECT_FALSE(fs::exists("down.txt"));  // nothing came, nothing was made
  EXPECT_EQ(files(), std::vector<std::string>{"up.txt"});
}

TEST_F(TransferCommandTest, EscInTheProtocolListTransfersNothing) {
  write_file("up.txt", "abc");
  write_file("down.txt", "old");
  at_idle({[&] { key(keys::kEsc); },                       // the upload's list
           [&] { transfer('d', "down.txt", keys::kEsc); }});  // and the download's
  transfer('u', "up.txt");
  run_loop();
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(read_file("down.txt"), "old");
  EXPECT_EQ(files(), (std::vector<std::string>{"down.txt", "up.txt"}));
  EXPECT_EQ(comm_state.upload_file, nullptr);
  EXPECT_EQ(comm_state.download_file, nullptr);
}

TEST_F(TransferCommandTest, DownloadOntoTheProgramsOwnFilesIsRefused) {
  write_file("phone.dir", "entries");
  ASSERT_TRUE(terminal::open_log("session.log", nullptr));
  std::vector<std::string> messages;
  at_idle({[&] {
             messages.push_back(error_message());
             key(keys::kEsc);
             transfer('d', "phone.dir", 'x');
           },
           [&] {
             messages.push_back(error_message());
             key(keys::kEsc);
           }});
  transfer('d', "session.log", 'x');
  run_loop();
  EXPECT_EQ(messages, (std::vector<std::string>{"Cannot open file: the program's own file",
                                                "Cannot open file: the program's own file"}));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(read_file("phone.dir"), "entries");
  terminal::close_log();
}

TEST_F(TransferCommandTest, DownloadThatBringsNothingLeavesTheOldFile) {
  write_file("keep.txt", "precious");
  fs::permissions("keep.txt", fs::perms::owner_read | fs::perms::owner_write);
  at_idle({[&] {
    key(keys::kEsc);  // the Kermit message
    transfer('d', "keep.txt", 'x');  // no sender: twelve start signals
  }});
  transfer('d', "keep.txt", 'k');
  run_loop();
  EXPECT_EQ(read_file("keep.txt"), "precious");
  EXPECT_EQ(fs::status("keep.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files(), std::vector<std::string>{"keep.txt"});  // no scratch file left behind
}

TEST_F(TransferCommandTest, XmodemDownloadReplacesTheOldFile) {
  write_file("got.bin", "old contents");
  fs::permissions("got.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  XmodemSender s(line(), test_data(300));
  transfer('d', "got.bin", 'x');
  run_loop();
  EXPECT_TRUE(s.done);
  EXPECT_EQ(read_file("got.bin"), padded(test_data(300)));
  EXPECT_EQ(fs::status("got.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(files(), std::vector<std::string>{"got.bin"});
  EXPECT_EQ(serial::comm_params.timeout_seconds, 10);
}

TEST_F(TransferCommandTest, XmodemUploadThroughTheMenu) {
  write_file("up.bin", test_data(1000));
  XmodemReceiver r(line(), true);
  at_idle({[&] { r.start(); }});
  transfer('u', "up.bin", 'x');
  run_loop();
  EXPECT_EQ(r.data, padded(test_data(1000)));
  EXPECT_EQ(comm_state.upload_file, nullptr);
}

TEST_F(TransferCommandTest, AScriptsUploadAndDownloadRunTheEngines) {
  write_file("up.bin", test_data(300));
  write_file("entry.scr", "main() { upload(\"up.bin\", 'x'); }\n");
  std::strcpy(comm_state.script_file_name, "entry.scr");
  XmodemReceiver r(line(), true);
  r.start();
  script::run_script();
  EXPECT_EQ(r.data, padded(test_data(300)));

  XmodemSender s(line(), test_data(200));
  write_file("old.bin", "old contents");
  write_file("entry.scr",
             "main() { download(\"down.bin\", 'X'); download(\"old.bin\", 'q');"
             " upload(\"missing.bin\", 'x'); }\n");
  script::run_script();
  EXPECT_TRUE(s.done);
  EXPECT_EQ(read_file("down.bin"), padded(test_data(200)));
  EXPECT_EQ(read_file("old.bin"), "old contents");  // nothing came: the file as it was
  EXPECT_EQ(files(), (std::vector<std::string>{"down.bin", "entry.scr", "old.bin", "up.bin"}));
}

// --- ASCII ---------------------------------------------------------------------------------

TEST_F(TransferCommandTest, AsciiUploadSendsTheBytesExactlyThenFFh) {
  const std::string data = std::string("line one\r\nline two\r\n") + '\0' + "\x80\xFE\x1A" + "end\r\n";
  write_file("up.txt", data);
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_EQ(sent(), data + "\xFF");
  EXPECT_EQ(comm_state.transfer_count, 0);
}

TEST_F(TransferCommandTest, AsciiUploadCountsByTensAndStartsAgain) {
  // More than the transmitter holds, so that the program waits for the line mid-file; the
  // status line is looked at when the first bytes reach it.
  write_file("up.txt", std::string(5000, 'x'));
  std::vector<std::string> counts;
  line().on_sent = [&](platform::fake::FakeLine&, uint8_t) {
    if (counts.size() < 2 && line().sent.size() == 1) counts.push_back(row(25, 50, 54));
  };
  transfer('u', "up.txt", 'a');
  run_loop();
  line().sent.clear();
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_EQ(counts, (std::vector<std::string>{" 4090", " 4090"}));
}

TEST_F(TransferCommandTest, AsciiUploadShowsWhatArrivesAndStopsOnEsc) {
  write_file("up.txt", "abcdef");
  line().on_sent = [&](platform::fake::FakeLine& l, uint8_t c) {
    if (c == 'a') l.send("R");
  };
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_EQ(row(3, 2, 2), "R");
  // Esc stops it, and the end mark still goes out.
  line().sent.clear();
  write_file("up.txt", std::string(6000, 'y'));
  line().on_sent = [&](platform::fake::FakeLine&, uint8_t) {
    if (line().sent.size() == 1) pc.machine.type_key(keys::kEsc);
  };
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_LT(sent().size(), 6000u);
  EXPECT_EQ(sent().back(), '\xFF');
}

// A far end that stopped reading: the line takes nothing more, and Esc is answered at once,
// not after a time-out for each byte still to go; the end mark gets a second.
TEST_F(TransferCommandTest, AsciiUploadToAFarEndThatStoppedReadingStopsOnEsc) {
  write_file("up.txt", std::string(6000, 'y'));
  line().write_capacity = 0;
  const int64_t esc_at = pc.host.now_us() + 5'000'000;
  pc.host.type_at(esc_at, keys::kEsc);
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(comm_state.transfer_count, 0);
  EXPECT_GE(pc.host.now_us(), esc_at);
  EXPECT_LT(pc.host.now_us() - esc_at, 1'500'000);
}

TEST_F(TransferCommandTest, AsciiUploadStopsWhenTheCarrierIsLost) {
  comm_state.direct = 0;  // the carrier is watched
  line().carrier_on = true;
  write_file("up.txt", std::string(6000, 'z'));
  line().on_sent = [&](platform::fake::FakeLine&, uint8_t) { line().carrier_on = false; };
  transfer('u', "up.txt", 'a');
  run_loop();
  EXPECT_EQ(comm_state.connected, 0);
  EXPECT_EQ(sent().find('\xFF'), std::string::npos);  // no end mark on a dead line
  EXPECT_NE(sent().find("ATH0"), std::string::npos);  // the line was hung up
  EXPECT_LT(sent().size(), 6000u + 30);
}

struct AsciiEndCase {
  const char* name;
  std::string incoming;  // after "Text"
  int64_t min_seconds;
};
void PrintTo(const AsciiEndCase& c, std::ostream* os) { *os << c.name; }

class AsciiDownloadEnds : public TransferCommandTest,
                          public ::testing::WithParamInterface<AsciiEndCase> {};

TEST_P(AsciiDownloadEnds, StoresSevenBitTextUpToTheEnd) {
  send_when_waiting(std::string("Te\xF8t\r\n") + GetParam().incoming);
  const int64_t began = pc.host.now_us();
  transfer('d', "down.txt", 'a');
  run_loop();
  EXPECT_EQ(read_file("down.txt"), "Text\r\n");  // F8h loses bit 7: x
  EXPECT_GE(pc.host.now_us() - began, GetParam().min_seconds * kSecond);
  EXPECT_EQ(comm_state.transfer_count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AsciiDownloadEnds,
    ::testing::Values(AsciiEndCase{"Nul", std::string(1, '\0') + "after", 0},
                      AsciiEndCase{"Del", "\x7F" "after", 0},
                      AsciiEndCase{"EndOfUpload", "\xFF" "after", 0},
                      AsciiEndCase{"Byte80h", "\x80" "after", 0},
                      // Nothing more for 60 seconds, the menu download's time-out.
                      AsciiEndCase{"TimeOut", "", 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferCommandTest, AsciiDownloadTextAfterTheEndGoesToTheTerminal) {
  send_when_waiting(std::string("stored") + '\0' + "shown");
  transfer('d', "down.txt", 'a');
  run_loop();
  EXPECT_EQ(read_file("down.txt"), "stored");
  EXPECT_EQ(row(3, 2, 6), "shown");
}

TEST_F(TransferCommandTest, AsciiDownloadSendsTypedKeysAndShowsTheirEcho) {
  const int64_t t0 = pc.host.now_us() + 10 * kSecond;
  line().send_at(t0, "abc");
  pc.host.type_at(t0 + 1 * kSecond, 'k');
  line().send_at(t0 + 2 * kSecond, "d");
  line().on_sent = [&](platform::fake::FakeLine& l, uint8_t c) {
    if (c != 'k') return;
    l.send("k");  // the echo
    l.send_at(*l.clock + kSecond, std::string("ef") + '\0');
  };
  transfer('d', "down.txt", 'a');
  run_loop();
  EXPECT_EQ(sent(), "k");
  EXPECT_EQ(read_file("down.txt"), "abcdef");
  EXPECT_EQ(row(3, 2, 2), "k");  // the echo is shown, not stored
}

TEST_F(TransferCommandTest, AsciiDownloadInAnswerModeAwaitsNoEcho) {
  comm_state.answer_mode = 1;
  const int64_t t0 = pc.host.now_us() + 10 * kSecond;
  line().send_at(t0, "abc");
  line().send_at(t0 + 1 * kSecond, "d");
  pc.host.type_at(t0 + 2 * kSecond, 'k');
  line().on_sent = [&](platform::fake::FakeLine& l, uint8_t c) {
    if (c == 'k') l.send(std::string("ef") + '\0');
  };
  transfer('d', "down.txt", 'a');
  run_loop();
  EXPECT_EQ(sent(), "k");
  EXPECT_EQ(read_file("down.txt"), "abcdef");
}

TEST_F(TransferCommandTest, AsciiDownloadEscStops) {
  send_when_waiting("abc");
  pc.host.type_at(pc.host.now_us() + 30 * kSecond, keys::kEsc);
  line().send_at(pc.host.now_us() + 31 * kSecond, "late");
  transfer('d', "down.txt", 'a');
  run_loop();
  EXPECT_EQ(read_file("down.txt"), "abc");  // Esc is seen at once, not when "late" comes
}

class AsciiDownloadOntoAFullDisk : public TransferCommandTest,
                                   public ::testing::WithParamInterface<size_t> {};

TEST_P(AsciiDownloadOntoAFullDisk, SaysSo) {
  std::string text(GetParam(), 'w');
  text.push_back('\0');
  std::string message;
  at_idle({[&] { line().send(text); },
           [&] {
             message = error_message();
             key(keys::kEsc);
           }});
  FileTarget target;
  ASSERT_TRUE(target.open("down.txt"));
  platform::testing::FileSizeLimit full(0);  // every write fails
  try {
    ascii_download(target);
  } catch (const platform::fake::Starved&) {
  }
  EXPECT_EQ(message, "Cannot write file");
}

// More than the stream holds fails on the way; a short text only when it is flushed at the
// end, which must not pass for written either.
INSTANTIATE_TEST_SUITE_P(Lengths, AsciiDownloadOntoAFullDisk, ::testing::Values(5000, 5),
                         [](const auto& info) { return info.param > 100 ? "Long" : "Short"; });

}  // namespace
}  // namespace transfer::testing
