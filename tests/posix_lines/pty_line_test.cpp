#include "platform/posix/pty_line.h"
#include "platform/posix/line_speed.h"
#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

using platform::LineFormat;
using platform::posix::PtyLine;

namespace fs = std::filesystem;

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line = PtyLine::open(link, error);
    ASSERT_TRUE(line) << error;
  }
  void TearDown() override {
    if (far >= 0) ::close(far);
  }
  // The far end: another program opening the symlink.
  void open_far() {
    far = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0) << std::strerror(errno);
  }
  void close_far() {
    ::close(far);
    far = -1;
  }

  TempDir dir;
  std::string link = dir / "com";
  std::unique_ptr<PtyLine> line;
  int far = -1;
};

TEST_F(PtyLineTest, LinkPointsAtTheFarEndAndGoesAtClose) {
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string(), line->far_end());
  EXPECT_EQ(line->far_end().rfind("/dev/pts/", 0), 0u);
  EXPECT_EQ(line->name(), "pty:" + link);
  line.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(PtyLineTest, EmergencyCleanupRemovesTheLink) {
  line->emergency_cleanup();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(PtyLineTest, FarEndExchangesBinaryBothWays) {
  open_far();
  LinePump pump(*line);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  ASSERT_TRUE(pump.send(all_bytes()));
  EXPECT_EQ(read_fd(far, 256), all_bytes());
  ASSERT_TRUE(write_fd(far, all_bytes()));
  EXPECT_TRUE(pump.until([&] { return pump.received.size() >= 256; }));
  EXPECT_EQ(pump.received, all_bytes());
}

TEST_F(PtyLineTest, CarrierFollowsTheFarEndOpeningAndClosing) {
  LinePump pump(*line);
  EXPECT_FALSE(line->carrier());
  for (int round = 0; round < 2; ++round) {
    open_far();
    EXPECT_TRUE(pump.until([&] { return line->carrier(); })) << "round " << round;
    close_far();
    EXPECT_TRUE(pump.until([&] { return !line->carrier(); })) << "round " << round;
  }
}

TEST_F(PtyLineTest, DoesNotSpinWhileTheFarEndIsClosed) {
  LinePump pump(*line);
  open_far();
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  close_far();
  ASSERT_TRUE(pump.until([&] { return !line->carrier(); }));

  std::vector<pollfd> fds;
  line->add_poll_fds(fds, true, true);
  EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0)
      << "a hung-up master would make every poll return at once";
  pump.passes = 0;
  pump.run_for(300);
  EXPECT_LE(pump.passes, 2) << "a closed far end must not wake the program";
}

TEST_F(PtyLineTest, BytesSentBeforeTheFarEndOpensWaitForIt) {
  // A peer that opens the link just after the program started still sees what it sent.
  const std::string early = "ATZ\r";
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(early.data()), early.size()),
            early.size());
  open_far();
  LinePump pump(*line);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  ASSERT_TRUE(pump.send("fresh"));
  EXPECT_EQ(read_fd(far, 9), "ATZ\rfresh");
}

TEST_F(PtyLineTest, AFullQueueWithNobodyThereNeverHoldsTheSenderUp) {
  const std::string block(4096, 'x');
  for (int i = 0; i < 64; ++i)
    for (size_t done = 0; done < block.size();) {
      const size_t n = line->write(reinterpret_cast<const uint8_t*>(block.data()) + done,
                                   block.size() - done);
      ASSERT_GT(n, 0u) << "block " << i;
      done += n;
    }
}

TEST_F(PtyLineTest, BytesTheFarEndSentBeforeClosingStillArrive) {
  open_far();
  LinePump pump(*line);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  pump.want_read = false;  // the program is busy while the far end says goodbye and leaves
  ASSERT_TRUE(write_fd(far, "bye"));
  close_far();
  ASSERT_TRUE(pump.until([&] { return !line->carrier(); }));
  pump.want_read = true;
  EXPECT_TRUE(pump.until([&] { return pump.received == "bye"; })) << pump.received;
}

// The last bytes before the program ends reach a far end that reads them only a while after
// the line is closed (a peer busy elsewhere, or not scheduled yet on a loaded machine).
TEST_F(PtyLineTest, LastBytesReachAFarEndThatReadsLate) {
  open_far();
  LinePump pump(*line);
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  ASSERT_TRUE(pump.send("last words"));
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    got = read_fd(far, 10);
  });
  line.reset();
  reader.join();
  EXPECT_EQ(got, "last words");
}

// The far end reads the UART's format with tcgetattr, as stty would, and the speed with
// termios2 too. Linux holds a pty at eight data bits without parity, so the speed, the stop
// bits and the parity sense are what shows.
TEST_F(PtyLineTest, FarEndSeesTheConfiguredFormat) {
  struct Case {
    LineFormat format;
    speed_t speed;  // 0: no termios constant, only termios2 has it
    bool two_stop_bits, odd;
  };
  const Case cases[] = {
      {{2400, 7, 'E', 1}, B2400, false, false},
      {{110, 8, 'N', 2}, B110, true, false},
      {{150, 7, 'O', 1}, B150, false, true},
      {{9600, 8, 'N', 1}, B9600, false, false},
      {{250000, 8, 'N', 1}, 0, false, false},
      {{115200, 8, 'N', 1}, B115200, false, false},
      {{31250, 8, 'N', 2}, 0, true, false},
      {{921600, 8, 'N', 1}, B921600, false, false},
  };
  open_far();
  for (const Case& c : cases) {
    line->configure(c.format);
    EXPECT_EQ(platform::posix::speed_in_force(far), c.format.baud);
    termios t;
    ASSERT_EQ(tcgetattr(far, &t), 0);
    if (c.speed) {
      EXPECT_EQ(cfgetospeed(&t), c.speed) << c.format.baud;
      EXPECT_EQ(cfgetispeed(&t), c.speed) << c.format.baud;
    }
    EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.two_stop_bits) << c.format.baud;
    EXPECT_EQ(bool(t.c_cflag & PARODD), c.odd) << c.format.baud;
    // Raw, so that binary passes: no line editing, echo, signals or XON/XOFF of the kernel's.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
}

// What may stand at PATH before the line is opened.
TEST_F(PtyLineTest, FarEndGetsTheWindowSize) {
  open_far();
  winsize ws{};
  ASSERT_EQ(ioctl(far, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 0);  // none until the program has a screen to tell
  line->set_window_size(78, 21);
  ASSERT_EQ(ioctl(far, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 78);
  EXPECT_EQ(ws.ws_row, 21);
}

TEST(PtyLinePath, ReplacesOnlyLinksOfItsOwnKind) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const TempDir& dir)> make;
    std::string error;  // empty: the open succeeds and PATH points at the new pty
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const TempDir&) {}, ""},
      {"a dangling symlink",
       [](const std::string& p, const TempDir& d) { fs::create_symlink(d / "gone", p); }, ""},
      {"a link to another pty",
       [](const std::string& p, const TempDir&) { fs::create_symlink("/dev/pts/ptmx", p); }, ""},
      {"a regular file",
       [](const std::string& p, const TempDir&) { std::ofstream(p) << "keep me"; },
       " exists and is not a symlink"},
      {"a directory", [](const std::string& p, const TempDir&) { fs::create_directory(p); },
       " exists and is not a symlink"},
      {"a link to a regular file",
       [](const std::string& p, const TempDir& d) {
         std::ofstream(d / "file") << "keep me";
         fs::create_symlink(d / "file", p);
       },
       " exists and points to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "com";
    c.make(path, dir);
    std::string error;
    auto line = PtyLine::open(path, error);
    if (c.error.empty()) {
      ASSERT_TRUE(line) << error;
      EXPECT_EQ(fs::read_symlink(path).string(), line->far_end());
    } else {
      EXPECT_FALSE(line);
      EXPECT_EQ(error.rfind("pty:" + path + ": " + path + c.error, 0), 0u) << error;
      EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
    }
  }
}

TEST(PtyLinePath, ALinkToALiveLineIsRefusedNamingItsProcessAndLeftAsItWas) {
  TempDir dir;
  const std::string path = dir / "com";
  std::string error;
  auto first = PtyLine::open(path, error);
  ASSERT_TRUE(first) << error;
  auto second = PtyLine::open(path, error);
  EXPECT_FALSE(second);
  EXPECT_EQ(error, "pty:" + path + ": " + path + " is in use: it leads to " + first->far_end() +
                       ", the line of " + platform::posix::describe_process(::getpid()));
  EXPECT_EQ(fs::read_symlink(path).string(), first->far_end()) << "never re-pointed";
  // Once that line is gone its link goes too, and the name is free again.
  first.reset();
  second = PtyLine::open(path, error);
  EXPECT_TRUE(second) << error;
}

}  // namespace
}  // namespace posix_lines_test
