/*
 * Drives TcpLine over real loopback sockets and checks its connecting, data transfer, loss of
 * carrier, retries and error texts. A test opens a line from a tcp:HOST:PORT setting, and a
 * LinePump built on it runs the line and collects received bytes and notices, while a Listener
 * supplies the far end as a plain descriptor. The fixture starts with both ends connected; the
 * connect tests choose for themselves whether somebody listens. Retries are not waited for: the
 * line's own next deadline is passed to service() as the current time.
 */
#include "platform/posix/tcp_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/posix_line.h"
#include "tests/posix_lines/line_test_support.h"

namespace posix_lines_test {
namespace {

using platform::posix::TcpLine;

// A listening peer on the loopback interface, on a port the kernel picks.
class Listener {
 public:
  // Failures are kept in ok_ instead of asserted, so that a caller can choose between failing and
  // skipping. The port argument applies to IPv4 only; 0 asks the kernel for a free one.
  explicit Listener(int family = AF_INET, int port = 0) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets a test bind again a port that an earlier Listener has just given up.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(uint16_t(port));
      len = sizeof *a;
    }
    // The chain stops at the first failing call. getsockname comes last because the port picked
    // for a request of 0 is known only after bind.
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 &&
          listen(fd_, 4) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
    port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // The next connection, or -1 when none came within `timeout_ms`.
  int accept_one(int timeout_ms = 2000) {
    pollfd p{fd_, POLLIN, 0};
    // Waiting in poll puts a limit on the wait, where accept4 alone would block the test. A
    // timeout (0) and an error (-1) both end here.
    if (poll(&p, 1, timeout_ms) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  void stop() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok());
    std::string error;
    line = TcpLine::open("tcp:127.0.0.1:" + std::to_string(listener.port()), error);
    ASSERT_TRUE(line) << error;
    pump = std::make_unique<LinePump>(*line);
    // The kernel completes the handshake from the listen queue, so carrier can come up before
    // accept_one() has taken the connection.
    ASSERT_TRUE(pump->until([&] { return line->carrier(); }));
    peer = listener.accept_one();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
  }
  void close_peer() {
    ::close(peer);
    // TearDown closes peer only when it is not negative, so this prevents a second close of the
    // same number.
    peer = -1;
  }

  Listener listener;
  std::unique_ptr<TcpLine> line;
  // Declared after line, so it is destroyed before the line it was built on.
  std::unique_ptr<LinePump> pump;
  int peer = -1;
};

TEST_F(TcpLineTest, CarriesBinaryBothWays) {
  ASSERT_TRUE(pump->send(all_bytes()));
  EXPECT_EQ(read_fd(peer, 256), all_bytes());
  ASSERT_TRUE(write_fd(peer, all_bytes()));
  EXPECT_TRUE(pump->until([&] { return pump->received.size() >= 256; }));
  EXPECT_EQ(pump->received, all_bytes());
}

TEST_F(TcpLineTest, PeerCloseDropsCarrierToldOnceThenReconnects) {
  // Data and end of stream can both be waiting when the line is next served; the bytes have to
  // come out first.
  ASSERT_TRUE(write_fd(peer, "bye"));
  close_peer();
  ASSERT_TRUE(pump->until([&] { return !line->carrier(); }));
  EXPECT_EQ(pump->received, "bye") << "what the peer sent before it left still arrives";
  // Extra time in which a repeated notice would show up.
  pump->run_for(100);
  ASSERT_EQ(pump->notices.size(), 1u);
  EXPECT_EQ(pump->notices[0],
            line->name() + ": connection closed by the peer (trying again every 3 s)");
  const std::string dropped = "into the void";
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(dropped.data()), dropped.size()),
            dropped.size());

  // The next try comes on the line's own deadline, a few seconds on.
  const int64_t retry = line->next_deadline_us();
  // More than a second ahead means that the retry is really put off, not made at once.
  ASSERT_GT(retry, monotonic_us() + 1'000'000);
  line->service(retry);
  ASSERT_TRUE(pump->until([&] { return line->carrier(); }));
  peer = listener.accept_one();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump->send("again"));
  EXPECT_EQ(read_fd(peer, 5), "again");
  // Comparing the whole list also proves that the loss was not told again on reconnecting.
  EXPECT_EQ(pump->notices,
            (std::vector<std::string>{
                line->name() + ": connection closed by the peer (trying again every 3 s)",
                line->name() + ": connected"}));
}

// While the program's buffer is full it takes no bytes; a peer hanging up then must wake the
// host once, not at every poll.
TEST_F(TcpLineTest, PeerHangUpWhileNotReadingDoesNotSpin) {
  pump->want_read = false;
  ASSERT_TRUE(write_fd(peer, "last words"));
  close_peer();
  // The hang-up may cause a few wakeups at first, so counting starts after 50 ms. A line that kept
  // waking the host would pass far more than 3 times in the next 300 ms.
  pump->run_for(50);
  pump->passes = 0;
  pump->run_for(300);
  EXPECT_LE(pump->passes, 3);
  pump->want_read = true;
  ASSERT_TRUE(pump->until([&] { return !line->carrier(); }));
  EXPECT_EQ(pump->received, "last words");
}

// The program's own hang-up of a cable whose far end does not let go: the connection goes at
// once, quietly (the program says what it did), and comes back on the usual retry, told.
TEST_F(TcpLineTest, DisconnectDropsTheConnectionThenReconnects) {
  // Carrier must be down on return, before the pump has run again.
  line->disconnect();
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(read_fd(peer, 1, 1000), "") << "the peer should see the connection end";
  pump->run_for(50);
  // The streamed text is evaluated only on failure, when the list has an entry 0.
  EXPECT_TRUE(pump->notices.empty()) << pump->notices[0];
  const int64_t retry = line->next_deadline_us();
  ASSERT_GT(retry, monotonic_us() + 1'000'000);
  line->service(retry);
  ASSERT_TRUE(pump->until([&] { return line->carrier(); }));
  // The old descriptor is closed before peer is overwritten with the new connection.
  close_peer();
  peer = listener.accept_one();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(pump->notices, std::vector<std::string>{line->name() + ": connected"});
}

TEST(TcpLineConnect, ComingBackAfterARefusalIsTold) {
  int port;
  {
    // The inner scope ends the listener but keeps its port number, so the first connect is
    // refused.
    Listener gone;
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  std::string error;
  auto line = TcpLine::open("tcp:127.0.0.1:" + std::to_string(port), error);
  ASSERT_TRUE(line) << error;
  LinePump pump(*line);
  // The refusal must be told before the listener returns, or the expected first notice would be
  // absent.
  pump.run_for(50);
  Listener back(AF_INET, port);
  ASSERT_TRUE(back.ok());
  line->service(line->next_deadline_us());
  ASSERT_TRUE(pump.until([&] { return line->carrier(); }));
  const int peer = back.accept_one();
  EXPECT_GE(peer, 0);
  if (peer >= 0) ::close(peer);
  EXPECT_EQ(pump.notices,
            (std::vector<std::string>{line->name() + ": Connection refused (trying again every 3 s)",
                                      line->name() + ": connected"}));
}

TEST(TcpLineConnect, RefusedIsToldOnceAndRetriedQuietly) {
  int port;
  {
    Listener gone;  // a port nobody listens on any more
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  std::string error;
  auto line = TcpLine::open("tcp:127.0.0.1:" + std::to_string(port), error);
  ASSERT_TRUE(line) << "a peer not listening yet is no error: " << error;
  LinePump pump(*line);
  pump.run_for(100);
  // Three forced retries are all refused, yet the notice count below must stay at 1.
  for (int i = 0; i < 3; ++i) {
    line->service(line->next_deadline_us());
    pump.run_for(20);
  }
  EXPECT_FALSE(line->carrier());
  ASSERT_EQ(pump.notices.size(), 1u);
  EXPECT_NE(pump.notices[0].find("Connection refused"), std::string::npos) << pump.notices[0];

  pump.passes = 0;
  pump.run_for(300);
  EXPECT_LE(pump.passes, 2) << "waits for the retry, without polling";
}

TEST(TcpLineConnect, ReachesAnIpv6Peer) {
  Listener listener(AF_INET6);
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  std::string error;
  // The brackets keep the colons of the address apart from the one before the port.
  auto line = TcpLine::open("tcp:[::1]:" + std::to_string(listener.port()), error);
  ASSERT_TRUE(line) << error;
  LinePump pump(*line);
  EXPECT_TRUE(pump.until([&] { return line->carrier(); }));
  const int peer = listener.accept_one();
  EXPECT_GE(peer, 0);
  if (peer >= 0) ::close(peer);
}

TEST(TcpLineConnect, MalformedOrUnresolvableSettingsAreErrors) {
  struct Case {
    std::string setting, error;
  };
  const Case cases[] = {
      {"tcp:127.0.0.1", "tcp:127.0.0.1: expected tcp:HOST:PORT"},
      {"tcp::2323", "tcp::2323: expected tcp:HOST:PORT"},
      {"tcp:127.0.0.1:", "tcp:127.0.0.1:: expected tcp:HOST:PORT"},
      {"tcp:[::1:23", "tcp:[::1:23: expected tcp:HOST:PORT"},
      {"tcp:127.0.0.1:no-such-service", "tcp:127.0.0.1:no-such-service: cannot resolve "},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(TcpLine::open(c.setting, error)) << c.setting;
    // rfind from position 0 matches only at the start, so the resolver's own wording may follow
    // "cannot resolve ".
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace posix_lines_test
