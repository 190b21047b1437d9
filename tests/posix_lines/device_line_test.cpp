#include "platform/posix/device_line.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/line_speed.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/uucp_lock.h"
#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

using platform::LineFormat;
using platform::posix::apply_line_format;
using platform::posix::default_lock_dir;
using platform::posix::lock_file_name;
using platform::posix::open_line;
using platform::posix::PosixLine;
using platform::posix::speed_constant;

namespace fs = std::filesystem;

bool have_socat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// Two ptys joined by socat: the line opens one end (`device`, a symlink to /dev/pts/N), the
// test plays the far side on the other (`far`).
class SocatPair {
 public:
  SocatPair(std::string device, std::string far)
      : device_(std::move(device)), far_(std::move(far)) {}
  ~SocatPair() { stop(); }

  bool start() {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      const std::string a = "pty,raw,echo=0,link=" + device_;
      const std::string b = "pty,raw,echo=0,link=" + far_;
      execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const int64_t end = monotonic_us() + 5'000'000;
    while (monotonic_us() < end) {
      if (fs::exists(device_) && fs::exists(far_)) return true;
      usleep(10'000);
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string device_, far_;
  pid_t pid_ = -1;
};

class DeviceLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    lock_dir = default_lock_dir();
    if (lock_dir.empty() || access(lock_dir.c_str(), W_OK) != 0)
      GTEST_SKIP() << "the lock directory is not writable here";
    ASSERT_TRUE(socat.start());
    real = fs::canonical(device).string();
    lock_path = lock_dir + "/" + lock_file_name(real);
    ASSERT_FALSE(fs::exists(lock_path)) << "someone else holds " << lock_path;
  }
  void TearDown() override {
    line.reset();
    if (far_fd >= 0) ::close(far_fd);
    if (!lock_path.empty() && slurp(lock_path) == hdb(getpid())) fs::remove(lock_path);
  }
  void open_device(const std::string& setting) {
    std::string error;
    line = open_line(setting, error);
    ASSERT_TRUE(line) << error;
    ASSERT_EQ(line->name(), setting);
  }
  void open_far() {
    far_fd = ::open(far.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far_fd, 0) << std::strerror(errno);
  }
  // The device's settings, seen through a descriptor of our own as stty would see them.
  termios device_termios() {
    termios t{};
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }

  TempDir dir;
  std::string device = dir / "ttyTEST", far = dir / "far";
  SocatPair socat{device, far};
  std::string lock_dir, real, lock_path;
  std::unique_ptr<PosixLine> line;
  int far_fd = -1;
};

TEST_F(DeviceLineTest, TalksBinaryBothWays) {
  open_device(device);
  open_far();
  line->configure({9600, 8, 'N', 1});
  LinePump pump(*line);
  ASSERT_TRUE(pump.send(all_bytes()));
  EXPECT_EQ(read_fd(far_fd, 256), all_bytes());
  ASSERT_TRUE(write_fd(far_fd, all_bytes()));
  EXPECT_TRUE(pump.until([&] { return pump.received.size() >= 256; }));
  EXPECT_EQ(pump.received, all_bytes());
  EXPECT_TRUE(line->carrier()) << "a pty has no DCD to report: the carrier counts as present";
}

// A pty keeps eight data bits without parity whatever is asked (the kernel's rule), so
// through the device the speed, the stop bits and the parity kind show; the mapping of
// every field is checked on a bare termios below.
TEST_F(DeviceLineTest, ProgramsTheFormatAndRestoresTheOldSettingsAtClose) {
  // A far-end-held descriptor keeps settings of its own we can recognise afterwards.
  const int keep = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  termios before;
  ASSERT_EQ(tcgetattr(keep, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  cfsetospeed(&before, B1200);
  cfsetispeed(&before, B1200);
  ASSERT_EQ(tcsetattr(keep, TCSANOW, &before), 0);

  open_device(device);
  termios t = device_termios();
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG)) << "raw at open";
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_EQ(t.c_cc[VMIN], 1);

  struct Case {
    LineFormat format;
    speed_t speed;
    bool two_stop_bits;
    tcflag_t parity_kind;  // PARODD and CMSPAR, which the pty keeps
  };
  const Case cases[] = {
      {{2400, 7, 'E', 1}, B2400, false, 0},
      {{300, 8, 'N', 2}, B300, true, 0},
      {{110, 7, 'O', 1}, B110, false, PARODD},
      {{19200, 7, 'M', 1}, B19200, false, PARODD | CMSPAR},
      {{600, 7, 'S', 2}, B600, true, CMSPAR},
  };
  for (const Case& c : cases) {
    line->configure(c.format);
    t = device_termios();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.format.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.format.baud;
    EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.two_stop_bits) << c.format.baud;
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity_kind) << c.format.baud;
  }

  line.reset();
  ASSERT_EQ(tcgetattr(keep, &t), 0);
  ::close(keep);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

// Speeds without a termios constant go by termios2 and reach the device whole, as its own
// termios2 shows them; a pty takes every speed, so none is refused.
TEST_F(DeviceLineTest, AnySpeedReachesTheDeviceWhole) {
  open_device(device);
  for (int baud : {921600, 1500000, 250000, 31250, 4000000, 9600, 1234567}) {
    line->configure({baud, 8, 'N', 1});
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::posix::speed_in_force(fd), baud);
    ::close(fd);
    int kept = 0;
    EXPECT_FALSE(line->speed_refused(kept)) << baud;
    EXPECT_TRUE(device_termios().c_cflag & CS8);
  }
  EXPECT_EQ(line->take_notice(), "");
}

// A pty has no modem-control lines: no RTS/CTS and no break either, which the program says.
TEST_F(DeviceLineTest, APtyHasNoControlLinesFlowOrBreak) {
  open_device(device);
  EXPECT_FALSE(line->has_control_lines());
  EXPECT_FALSE(line->set_hardware_flow(true));
  EXPECT_TRUE(line->set_hardware_flow(false));
  EXPECT_FALSE(device_termios().c_cflag & CRTSCTS);
  EXPECT_FALSE(line->set_break(true));
  EXPECT_TRUE(line->set_break(false));
}

TEST_F(DeviceLineTest, LockFileNamedAfterTheRealPathLastsWhileOpen) {
  open_device(device);  // a symlink: the lock is named after /dev/pts/N
  EXPECT_EQ(slurp(lock_path), hdb(getpid()));
  line.reset();
  EXPECT_FALSE(fs::exists(lock_path));
}

TEST_F(DeviceLineTest, SecondOpenIsRefusedByNameOrThroughASymlink) {
  open_device(device);
  const std::string link2 = dir / "another-name";
  fs::create_symlink(real, link2);
  for (const std::string& path : {device, real, link2}) {
    std::string error;
    EXPECT_FALSE(open_line(path, error)) << path;
    EXPECT_EQ(error, path + ": in use by PID " + std::to_string(getpid()) + " (" + own_name() +
                         ")");
  }
  EXPECT_EQ(slurp(lock_path), hdb(getpid())) << "the refused opens leave the lock alone";
}

TEST_F(DeviceLineTest, StaleLockOfADeadProcessIsTakenOver) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::ofstream(lock_path) << hdb(child);
  open_device(device);
  EXPECT_EQ(slurp(lock_path), hdb(getpid()));
}

TEST_F(DeviceLineTest, LiveLockNamesItsOwner) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::ofstream(lock_path) << hdb(child);
  std::string error;
  EXPECT_FALSE(open_line(device, error));
  EXPECT_EQ(error, device + ": in use by PID " + std::to_string(child) + " (" + own_name() + ")");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  fs::remove(lock_path);
}

// Runs `body` in a child process as user nobody; returns what it wrote, or nullopt when this
// machine cannot drop to another user.
std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
  if (geteuid() != 0) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = "\x01";  // could not become nobody
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) out = body();
    (void)!::write(fds[1], out.data(), out.size());
    _exit(0);
  }
  ::close(fds[1]);
  std::string out = read_fd(fds[0], 4096, 5000);
  ::close(fds[0]);
  waitpid(child, nullptr, 0);
  if (out == "\x01") return std::nullopt;
  return out;
}

TEST_F(DeviceLineTest, PermissionErrorSaysWhichGroupToJoin) {
  // Given to a serial group as the system does with its serial ports.
  const group* g = getgrnam("dialout");
  if (!g) GTEST_SKIP() << "no dialout group here";
  const std::string group = g->gr_name;
  ASSERT_EQ(chown(real.c_str(), 0, g->gr_gid), 0);
  ASSERT_EQ(chmod(real.c_str(), 0660), 0);
  const auto error = as_nobody([&] {
    std::string e;
    return open_line(real, e) ? std::string("opened") : e;
  });
  if (!error) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(*error, "cannot open " + real + ": Permission denied (join the group '" + group +
                        "': sudo usermod -aG " + group + " $USER, then log in again)");
  EXPECT_FALSE(fs::exists(lock_path)) << "the lock taken before the open is given back";
}

TEST_F(DeviceLineTest, HeldExclusively) {
  open_device(device);
  ASSERT_EQ(chmod(real.c_str(), 0666), 0);
  const auto result = as_nobody([&] {
    const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 ? std::string("opened") : std::string(std::strerror(errno));
  });
  if (!result) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(*result, std::strerror(EBUSY));
}

// TIOCEXCL belongs to the tty and outlives the descriptor: left set, it keeps everyone but
// root out after we close, and us too (we refuse a device another program holds that way).
TEST_F(DeviceLineTest, EveryCloseClearsTheExclusiveMode) {
  auto exclusive = [&] {
    int excl = -1;
    const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &excl), 0);
    ::close(fd);
    return excl;
  };
  for (const bool emergency : {false, true, false}) {
    SCOPED_TRACE(emergency ? "emergency cleanup" : "closed");
    // Refused as "in use" if the last close left the mode set.
    ASSERT_NO_FATAL_FAILURE(open_device(device));
    EXPECT_EQ(exclusive(), 1);
    if (emergency) line->emergency_cleanup();
    line.reset();
    EXPECT_EQ(exclusive(), 0);
    EXPECT_FALSE(fs::exists(lock_path));
  }
}

// A program that locks the port with flock alone (no lock file) is named all the same.
TEST_F(DeviceLineTest, FlockHolderIsNamed) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  ::close(ready[1]);
  ASSERT_EQ(read_fd(ready[0], 1), "y");
  ::close(ready[0]);
  std::string error;
  EXPECT_FALSE(open_line(device, error));
  EXPECT_EQ(error, device + ": in use by PID " + std::to_string(child) + " (" + own_name() + ")");
  EXPECT_FALSE(fs::exists(lock_path)) << "the lock taken before the open is given back";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(DeviceLineTest, LockFileNameIsThePathBelowDev) {
  open_device(device);
  std::string name = real.substr(std::string("/dev/").size());
  std::replace(name.begin(), name.end(), '/', '_');
  EXPECT_EQ(slurp(lock_dir + "/LCK.." + name), hdb(getpid()));
}

TEST_F(DeviceLineTest, UnpluggedDeviceIsToldOnceAndLeftAloneThenComesBack) {
  open_device(device);
  LinePump pump(*line);
  socat.stop();  // the far ptys vanish, as a USB adapter pulled out
  ASSERT_TRUE(pump.until([&] { return !pump.notices.empty(); }));
  pump.run_for(50);
  EXPECT_EQ(pump.notices,
            std::vector<std::string>{device + " is gone; it is reopened when it comes back"});
  EXPECT_FALSE(line->carrier());
  EXPECT_FALSE(fs::exists(lock_path));
  std::vector<pollfd> fds;
  line->add_poll_fds(fds, true, true);
  EXPECT_TRUE(fds.empty());
  pump.passes = 0;
  pump.run_for(300);
  EXPECT_LE(pump.passes, 2);
  const std::string lost = "lost";
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(lost.data()), lost.size()), 4u);

  // Plugged in again under the same name: the next retry finds it.
  SocatPair again{device, far};
  ASSERT_TRUE(again.start());
  lock_path = lock_dir + "/" + lock_file_name(fs::canonical(device).string());
  line->service(line->next_deadline_us());
  pump.run_for(20);
  ASSERT_EQ(pump.notices.size(), 2u);
  EXPECT_EQ(pump.notices[1], device + " is back");
  EXPECT_EQ(slurp(lock_path), hdb(getpid()));
  open_far();
  ASSERT_TRUE(pump.send("hello"));
  EXPECT_EQ(read_fd(far_fd, 5), "hello");
  line.reset();
  ::close(far_fd);
  far_fd = -1;
  again.stop();
}

TEST(DeviceLineOpen, MissingDeviceNamesItAndTheReason) {
  std::string error;
  EXPECT_FALSE(open_line("/dev/no-such-tty", error));
  EXPECT_EQ(error, "cannot open /dev/no-such-tty: No such file or directory");
}

TEST(DeviceLineOpen, NonTerminalIsRefused) {
  std::string error;
  EXPECT_FALSE(open_line("/dev/null", error));
  EXPECT_EQ(error.rfind("/dev/null: not a serial device (", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(default_lock_dir() + "/LCK..null"));
}

TEST(DeviceLineFormat, SpeedsMapToTheirConstants) {
  const std::pair<int, speed_t> cases[] = {
      {110, B110},     {150, B150},   {300, B300},       {600, B600},
      {1200, B1200},   {2400, B2400}, {4800, B4800},     {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600}, {1500000, B1500000},
      {4000000, B4000000},
      {109, B110},      // what 115200 / 1047 truncates to
      {7300, B9600},    // an odd divisor goes to the nearest speed
      {0, B50},
  };
  for (auto [baud, speed] : cases) EXPECT_EQ(speed_constant(baud), speed) << baud;
  EXPECT_TRUE(platform::posix::has_speed_constant(3500000));
  EXPECT_FALSE(platform::posix::has_speed_constant(250000));
  EXPECT_FALSE(platform::posix::has_speed_constant(109));
}

// Whether a device that reports a speed runs at the one asked: within 2%, as the kernel
// itself rounds; a driver's fallback (9600 for 3500000) is a refusal.
TEST(DeviceLineFormat, ASpeedRunsWithinTwoPercent) {
  const struct {
    int actual, asked;
    bool runs;
  } cases[] = {
      {921600, 921600, true},  {923077, 921600, true},  {940032, 921600, true},
      {940033, 921600, false}, {903168, 921600, true},  {903167, 921600, false},
      {9600, 3500000, false},  {3000000, 3500000, false}, {110, 110, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::posix::runs_at(c.actual, c.asked), c.runs) << c.actual << " for " << c.asked;
}

TEST(DeviceLineFormat, FieldsMapToTermiosBits) {
  struct Case {
    LineFormat format;
    tcflag_t bits;  // of CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
  };
  const Case cases[] = {
      {{2400, 7, 'E', 1}, CS7 | PARENB},
      {{2400, 8, 'N', 1}, CS8},
      {{2400, 8, 'N', 2}, CS8 | CSTOPB},
      {{2400, 7, 'O', 1}, CS7 | PARENB | PARODD},
      {{2400, 7, 'M', 1}, CS7 | PARENB | PARODD | CMSPAR},
      {{2400, 7, 'S', 1}, CS7 | PARENB | CMSPAR},
      {{2400, 5, 'N', 1}, CS5},
      {{2400, 6, 'E', 2}, CS6 | PARENB | CSTOPB},
  };
  const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  for (const Case& c : cases) {
    termios t{};
    t.c_cflag = mask;  // every bit set before: the mapping must also clear
    apply_line_format(t, c.format);
    EXPECT_EQ(t.c_cflag & mask, c.bits)
        << c.format.data_bits << c.format.parity << c.format.stop_bits;
    EXPECT_EQ(cfgetospeed(&t), B2400);
  }
}

}  // namespace
}  // namespace posix_lines_test
