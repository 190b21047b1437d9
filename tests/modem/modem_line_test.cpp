// The modem backend against TCP peers on 127.0.0.1 that the tests play. A small driver does
// what the host's wait does: poll over the line's descriptors up to its deadline, then
// after_poll, service and read.
#include "platform/posix/modem_line.h"
#include "platform/posix/monotonic_clock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace platform::posix {
namespace {

int64_t now_us() { return platform::posix::monotonic_us(); }

// --- Test peers -----------------------------------------------------------------------------

// One end of a TCP connection the test plays, non-blocking.
struct Peer {
  int fd = -1;
  std::string received;
  bool closed = false;  // the modem's side went away

  Peer() = default;
  explicit Peer(int f) : fd(f) {}
  Peer(Peer&& o) noexcept : fd(o.fd), received(std::move(o.received)), closed(o.closed) {
    o.fd = -1;
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void pump() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        received.append(buf, size_t(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
      return;
    }
  }
  void send(const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
  }
  void close() {
    ::close(fd);
    fd = -1;
  }
};

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}

// A listening socket on 127.0.0.1 with a free port.
struct Server {
  int fd = -1;
  int port = 0;
  explicit Server(int backlog = 4) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = loopback(0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Server() { ::close(fd); }
  int accept_one() { return accept4(fd, nullptr, nullptr, SOCK_NONBLOCK); }
};

// A free port with nobody listening on it.
int closed_port() {
  Server s;
  return s.port;
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = loopback(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// The telnet a test server sees: data with IAC IAC undone, and the negotiations apart.
struct TelnetView {
  std::string data;
  std::string negotiations;  // "DO 1 WILL 0 ..."
};

TelnetView telnet_view(const std::string& wire) {
  static const char* const kVerbs[] = {"WILL", "WONT", "DO", "DONT"};
  TelnetView v;
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto b = uint8_t(wire[i]);
    if (b != 255) {
      v.data += wire[i];
    } else if (i + 1 < wire.size() && uint8_t(wire[i + 1]) == 255) {
      v.data += wire[++i];
    } else if (i + 2 < wire.size() && uint8_t(wire[i + 1]) >= 251) {
      v.negotiations += std::string(kVerbs[uint8_t(wire[i + 1]) - 251]) + " " +
                        std::to_string(uint8_t(wire[i + 2])) + " ";
      i += 2;
    } else {
      ++i;  // another command
    }
  }
  return v;
}

// --- The driver -----------------------------------------------------------------------------

class ModemLineTest : public ::testing::Test {
 public:
  const ModemLine& line() const { return *line_; }

 protected:
  void open(const std::string& setting = "modem") {
    std::string error;
    auto line = open_modem_line(setting, error);
    ASSERT_TRUE(line) << error;
    line_.reset(static_cast<ModemLine*>(line.release()));
    line_->configure({2400, 8, 'N', 1});
    line_->set_control(true, true);
  }

  void type(const std::string& s) {
    size_t done = 0;
    for (int i = 0; i < 1000 && done < s.size(); ++i) {
      done += line_->write(reinterpret_cast<const uint8_t*>(s.data()) + done, s.size() - done);
      if (done < s.size()) round(5);
    }
    ASSERT_EQ(done, s.size());
  }

  // One pass of the host's wait, sleeping at most `max_ms`.
  void round(int max_ms) {
    std::vector<pollfd> fds;
    line_->add_poll_fds(fds, true, false);
    int timeout = max_ms;
    const int64_t d = line_->next_deadline_us();
    if (d >= 0) timeout = int(std::clamp<int64_t>((d - now_us() + 999) / 1000, 0, max_ms));
    ::poll(fds.data(), fds.size(), timeout);
    line_->after_poll(fds.data(), fds.size());
    const int64_t now = now_us();
    if (line_->next_deadline_us() >= 0 && now >= line_->next_deadline_us()) line_->service(now);
    uint8_t buf[512];
    for (size_t n; (n = line_->read(buf, sizeof buf)) > 0;)
      dte_.append(reinterpret_cast<char*>(buf), n);
    for (Peer* p : peers_) p->pump();
  }

  // Runs the line until `done` holds or `ms` milliseconds pass.
  bool until(const std::function<bool()>& done, int ms = 3000) {
    const int64_t end = now_us() + int64_t(ms) * 1000;
    while (!done()) {
      if (now_us() >= end) return false;
      round(5);
    }
    return true;
  }
  bool until_dte(const std::string& s, int ms = 3000) {
    return until([&] { return dte_.find(s) != std::string::npos; }, ms);
  }
  void run_ms(int ms) {
    until([] { return false; }, ms);
  }
  // Takes what the DTE received so far.
  std::string dte() {
    std::string s;
    s.swap(dte_);
    return s;
  }
  void watch(Peer& p) { peers_.push_back(&p); }
  Peer accept_from(Server& s) {
    int fd = -1;
    EXPECT_TRUE(until([&] { return (fd = s.accept_one()) >= 0; }));
    return Peer(fd);
  }

  // Echo off and a short guard time, so an escape takes a fifth of a second each side.
  void set_up_quick() {
    type("ATE0S12=10\r");
    ASSERT_TRUE(until_dte("OK"));
    dte();
  }

  // Dials the server and answers as the host; returns the host's end.
  Peer dial(Server& s) {
    type("ATDT127.0.0.1:" + std::to_string(s.port) + "\r");
    Peer p = accept_from(s);
    EXPECT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
    dte();
    return p;
  }

  // Nothing ready and nothing due soon: the line would sleep.
  void expect_idle() {
    std::vector<pollfd> fds;
    line_->add_poll_fds(fds, true, false);
    EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 0);
    EXPECT_EQ(line_->next_deadline_us(), -1);
  }

  std::unique_ptr<ModemLine> line_;
  std::string dte_;
  std::vector<Peer*> peers_;
};

// --- Opening --------------------------------------------------------------------------------

TEST_F(ModemLineTest, OpensWithOrWithoutAListeningPort) {
  std::string error;
  auto plain = open_modem_line("modem", error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name(), "modem");
  EXPECT_FALSE(plain->carrier());

  auto answering = open_modem_line("modem:0", error);
  ASSERT_TRUE(answering);
  const int port = static_cast<ModemLine&>(*answering).listen_port();
  EXPECT_GT(port, 0);

  const std::string taken = "modem:" + std::to_string(port);
  EXPECT_FALSE(open_modem_line(taken, error));
  EXPECT_EQ(error,
            taken + ": cannot listen on port " + std::to_string(port) + ": Address already in use");

  for (const char* bad : {"modem:", "modem:x23", "modem:65536", "modem:-1", "modemx"}) {
    error.clear();
    EXPECT_FALSE(open_modem_line(bad, error)) << bad;
    EXPECT_EQ(error.rfind(std::string(bad) + ": not a port number", 0), 0u) << error;
  }
}

TEST_F(ModemLineTest, ProgramsSetUpStringsGetOk) {
  open();
  type("ATZ\r");
  ASSERT_TRUE(until_dte("ATZ\r\r\nOK\r\n"));
  type("AT&C1E0M1S7=60S11=55V1X3S0=0\r");  // echoed: E0 takes effect after the line
  ASSERT_TRUE(until_dte("S0=0\r\r\nOK\r\n"));
  EXPECT_EQ(dte(), "ATZ\r\r\nOK\r\nAT&C1E0M1S7=60S11=55V1X3S0=0\r\r\nOK\r\n");
  expect_idle();
}

// --- Dialling -------------------------------------------------------------------------------

TEST_F(ModemLineTest, DialConnectsAndPassesBytesBothWays) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  EXPECT_TRUE(line_->carrier());

  const std::string up("hello\xff\r\n\x00+", 10);
  type(up);
  ASSERT_TRUE(until([&] { return host.received.size() == up.size(); }));
  EXPECT_EQ(host.received, up);  // raw TCP: 8-bit clean, nothing added

  const std::string down("world\x00\xff\r\x81", 9);
  host.send(down);
  ASSERT_TRUE(until([&] { return dte_.size() == down.size(); }));
  EXPECT_EQ(dte(), down);
  expect_idle();  // connected with nothing arriving: no wake-ups
}

TEST_F(ModemLineTest, EscapeThenHangUp) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  run_ms(250);
  type("+++");
  ASSERT_TRUE(until_dte("\r\nOK\r\n"));
  EXPECT_EQ(host.received, "+++");  // the escape passed through to the remote
  EXPECT_TRUE(line_->carrier());

  type("ATO\r");
  ASSERT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
  dte();
  run_ms(250);
  type("+++");
  ASSERT_TRUE(until_dte("\r\nOK\r\n"));
  type("ATH0\r");
  ASSERT_TRUE(until_dte("\r\nOK\r\n\r\nOK\r\n"));
  EXPECT_FALSE(line_->carrier());
  ASSERT_TRUE(until([&] { return host.closed; }));
}

TEST_F(ModemLineTest, SpeedInConnectIsTheUartsSpeed) {
  open();
  set_up_quick();
  line_->configure({1200, 7, 'E', 1});
  Server server;
  type("ATDT127.0.0.1:" + std::to_string(server.port) + "\r");
  Peer host = accept_from(server);
  EXPECT_TRUE(until_dte("\r\nCONNECT 1200\r\n"));
}

TEST_F(ModemLineTest, RefusedCallIsBusy) {
  open();
  set_up_quick();
  type("ATDT127.0.0.1:" + std::to_string(closed_port()) + "\r");
  ASSERT_TRUE(until_dte("\r\nBUSY\r\n"));
  EXPECT_FALSE(line_->carrier());
  expect_idle();
}

TEST_F(ModemLineTest, HostThatNeverAcceptsIsNoAnswerAfterS7) {
  open();
  set_up_quick();
  Server server(0);                            // a backlog of one, taken by the filler below:
  const int filler = connect_to(server.port);  // the modem's connect then hangs
  const int64_t start = now_us();
  type("ATS7=1DT127.0.0.1:" + std::to_string(server.port) + "\r");
  ASSERT_TRUE(until_dte("\r\nNO ANSWER\r\n", 5000));
  EXPECT_GE(now_us() - start, 1'000'000);
  EXPECT_FALSE(line_->carrier());
  expect_idle();
  ::close(filler);
}

TEST_F(ModemLineTest, NumberWithoutAliasIsNoCarrier) {
  open();
  set_up_quick();
  type("ATDT5551234\r");
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n"));
}

TEST_F(ModemLineTest, KeyWhileDialingAbandonsTheCall) {
  open();
  set_up_quick();
  Server server(0);
  const int filler = connect_to(server.port);
  type("ATDT127.0.0.1:" + std::to_string(server.port) + "\r");
  run_ms(100);
  type("x");
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n"));
  expect_idle();  // the hanging connect was dropped with the call
  ::close(filler);
}

TEST_F(ModemLineTest, NamesAreLookedUpWithoutBlocking) {
  open();
  set_up_quick();
  Server server;  // on 127.0.0.1 only: "localhost" may try ::1 first and be refused there
  type("ATDTlocalhost:" + std::to_string(server.port) + "\r");
  Peer host = accept_from(server);
  ASSERT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
}

TEST_F(ModemLineTest, AliasFileInTheCurrentDirectoryNamesTheHost) {
  const auto old = std::filesystem::current_path();
  const auto dir =
      std::filesystem::temp_directory_path() / ("modem_alias_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  Server server;
  std::ofstream(dir / "modem.aliases") << "# test\n555-1234=127.0.0.1:" << server.port << "\n";
  open();
  set_up_quick();
  type("ATDT555-1234\r");
  Peer host = accept_from(server);
  const bool connected = until_dte("\r\nCONNECT 2400\r\n");
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(connected);
}

TEST_F(ModemLineTest, RemoteCloseIsNoCarrierAndDropsDcd) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  host.send("last words");
  host.close();
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n"));
  EXPECT_EQ(dte(), "last words\r\nNO CARRIER\r\n");
  // DCD follows S10 tenths of a second later (1.4 s by default), so the DTE reads the result
  // before it sees the carrier go.
  const int64_t closed = now_us();
  EXPECT_TRUE(line_->carrier());
  ASSERT_TRUE(until([&] { return !line_->carrier(); }, 3000));
  EXPECT_GE(now_us() - closed, 1'300'000);
  expect_idle();
}

TEST_F(ModemLineTest, DtrDropHangsUp) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  line_->set_control(false, false);
  EXPECT_FALSE(line_->carrier());
  ASSERT_TRUE(until([&] { return host.closed; }));
}

// --- Answering ------------------------------------------------------------------------------

TEST_F(ModemLineTest, CallerRingsAndIsAnsweredWithAta) {
  open("modem:0");
  set_up_quick();
  Peer caller(connect_to(line_->listen_port()));
  watch(caller);
  ASSERT_TRUE(until_dte("\r\nRING\r\n"));
  EXPECT_FALSE(line_->carrier());
  // Ringing wakes the line only for the next ring.
  const int64_t next = line_->next_deadline_us();
  EXPECT_GT(next, now_us() + 2'000'000);
  EXPECT_LE(next, now_us() + 3'000'000);

  type("ATA\r");
  ASSERT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
  EXPECT_TRUE(line_->carrier());
  caller.send("from caller");
  ASSERT_TRUE(until_dte("from caller"));
  type("to caller");
  ASSERT_TRUE(until([&] { return caller.received == "to caller"; }));

  // A second caller while on line is turned away.
  Peer second(connect_to(line_->listen_port()));
  watch(second);
  ASSERT_TRUE(until([&] { return second.closed; }));
  EXPECT_TRUE(line_->carrier());
}

TEST_F(ModemLineTest, AutoAnswerOnFirstRing) {
  open("modem:0");
  set_up_quick();
  type("ATS0=1\r");
  ASSERT_TRUE(until_dte("OK"));
  dte();
  Peer caller(connect_to(line_->listen_port()));
  ASSERT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
  EXPECT_EQ(dte(), "\r\nRING\r\n\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(line_->carrier());
}

TEST_F(ModemLineTest, CallerWhoHangsUpStopsTheRinging) {
  open("modem:0");
  set_up_quick();
  {
    Peer caller(connect_to(line_->listen_port()));
    ASSERT_TRUE(until_dte("\r\nRING\r\n"));
  }
  ASSERT_TRUE(until([&] { return line_->next_deadline_us() < 0; }));
  expect_idle();
}

// --- Telnet ---------------------------------------------------------------------------------

constexpr char kIac = '\xff', kWill = '\xfb', kDo = '\xfd', kDont = '\xfe';

TEST_F(ModemLineTest, HostSpeakingTelnetGetsTelnet) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  // The host opens with negotiations: ECHO and SGA offered, our BINARY asked for.
  host.send({kIac, kWill, '\x01', kIac, kWill, '\x03', kIac, kDo, '\x00'});
  host.send(
      std::string("a\xff\xff"
                  "b\r\0c",
                  7));
  ASSERT_TRUE(until([&] { return dte_.size() >= 5; }));
  EXPECT_EQ(dte(),
            "a\xff"
            "b\rc");  // IAC IAC is one 0xFF; CR NUL is CR outside BINARY

  type(std::string("x\xff\ry", 4));
  ASSERT_TRUE(until([&] { return telnet_view(host.received).data.size() >= 4; }));
  const TelnetView v = telnet_view(host.received);
  EXPECT_EQ(v.data, "x\xff\ry");  // BINARY agreed for our side: CR goes alone
  EXPECT_NE(v.negotiations.find("DO 1 "), std::string::npos) << v.negotiations;  // ECHO taken
  EXPECT_NE(v.negotiations.find("WILL 0 "), std::string::npos) << v.negotiations;
  EXPECT_NE(v.negotiations.find("DO 0 "), std::string::npos) << v.negotiations;
  EXPECT_NE(v.negotiations.find("DO 3 "), std::string::npos) << v.negotiations;
}

TEST_F(ModemLineTest, TelnetWithoutBinarySendsCrNulAndRefusesTheRest) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  // The host refuses BINARY for us and asks for a terminal type, which we do not do.
  host.send({kIac, kDont, '\x00', kIac, kDo, '\x18'});
  ASSERT_TRUE(until([&] {
    return telnet_view(host.received).negotiations.find("WONT 24") != std::string::npos;
  }));
  type("a\rb");
  ASSERT_TRUE(until([&] { return telnet_view(host.received).data.size() >= 4; }));
  EXPECT_EQ(telnet_view(host.received).data, std::string("a\r\0b", 4));
}

// The program's terminal size (an ANSI window) goes to a host that asks for it, and each new
// one after a resize; without one, NAWS is refused as any other option.
TEST_F(ModemLineTest, TelnetHostIsToldTheWindowSizeWhenThereIsOne) {
  open();
  set_up_quick();
  line_->set_window_size(78, 21);
  Server server;
  Peer host = dial(server);
  watch(host);
  host.send({kIac, kDo, '\x1f'});
  const std::string naws("\xff\xfa\x1f\x00\x4e\x00\x15\xff\xf0", 9);
  ASSERT_TRUE(until([&] { return host.received.find(naws) != std::string::npos; }))
      << telnet_view(host.received).negotiations;
  EXPECT_NE(telnet_view(host.received).negotiations.find("WILL 31 "), std::string::npos);
  // Resized during the call: the host hears each new size at once.
  line_->set_window_size(198, 56);
  line_->set_window_size(255, 20);  // 255 goes doubled, as an IAC
  const std::string second("\xff\xfa\x1f\x00\xc6\x00\x38\xff\xf0", 9);
  const std::string third("\xff\xfa\x1f\x00\xff\xff\x00\x14\xff\xf0", 10);
  ASSERT_TRUE(until([&] { return host.received.find(third) != std::string::npos; }))
      << telnet_view(host.received).negotiations;
  EXPECT_LT(host.received.find(second), host.received.find(third));
}

TEST_F(ModemLineTest, TelnetHostAskingForASizeThereIsNotIsRefused) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  host.send({kIac, kDo, '\x1f'});
  ASSERT_TRUE(until([&] {
    return telnet_view(host.received).negotiations.find("WONT 31") != std::string::npos;
  }));
  EXPECT_EQ(host.received.find("\xff\xfa"), std::string::npos);
}

TEST_F(ModemLineTest, TelnetCallerIsSpokenTelnetToAfterAnswer) {
  open("modem:0");
  set_up_quick();
  type("ATS0=1\r");
  Peer caller(connect_to(line_->listen_port()));
  watch(caller);
  caller.send({kIac, kWill, '\x03'});  // sent before the call is answered
  ASSERT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
  caller.send("\xff\xff");
  ASSERT_TRUE(until([&] { return dte_.find('\xff') != std::string::npos; }));
  EXPECT_EQ(dte(), "\r\nOK\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n\xff");
  ASSERT_TRUE(until([&] {
    return telnet_view(caller.received).negotiations.find("WILL 0") != std::string::npos;
  }));
}


// --- A peer that does not play fair -----------------------------------------------------------

// Sends telnet negotiations the modem must refuse (DO and WILL of TERMINAL-TYPE, each asking
// for an answer) as fast as the socket takes them, for `ms`, while the test never reads.
// Returns the largest the modem's queue to the peer grew meanwhile.
size_t flood_negotiations(ModemLineTest& t, Peer& host, int ms,
                          const std::function<void()>& round) {
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += i % 2 ? "\xff\xfd\x18" : "\xff\xfb\x18";
  const ModemLine& line = t.line();
  size_t most = 0;
  const int64_t end = now_us() + int64_t(ms) * 1000;
  while (now_us() < end) {
    for (int i = 0; i < 8; ++i)
      if (::send(host.fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
    round();
    most = std::max(most, line.out_storage());
  }
  return most;
}

TEST_F(ModemLineTest, PeerFloodingNegotiationsWithoutReadingIsHeldBackThenDropped) {
  open();
  set_up_quick();
  line_->set_stall_limit_us(1'500'000);
  Server server;
  Peer host = dial(server);  // not watched: the host never reads
  host.send({kIac, kDo, '\x18'});  // speaks telnet from its first byte
  const size_t most = flood_negotiations(*this, host, 700, [&] { round(1); });
  // The answers wait in a queue of a bounded size; the peer is not read while it is full.
  EXPECT_GE(line_->out_queued(), ModemLine::kOutCap) << "the flood should have filled the queue";
  EXPECT_LE(most, ModemLine::kOutCap + 32 * 1024);
  EXPECT_TRUE(line_->carrier());
  std::vector<pollfd> fds;
  line_->add_poll_fds(fds, true, false);
  EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 0) << "a held-back peer must not wake the line";

  // Full for the whole stall limit: the call is dropped.
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n", 4000));
  ASSERT_TRUE(until([&] { return !line_->carrier(); }));
  std::string notice = line_->take_notice();
  EXPECT_EQ(notice, "modem: hung up on a remote that read nothing for 1 s");
  EXPECT_LE(line_->out_storage(), 0u);
  host.pump();
  EXPECT_TRUE(host.closed || host.received.size() > 0);
}

TEST_F(ModemLineTest, DtrDropHangsUpACallWhosePeerDoesNotRead) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  host.send({kIac, kDo, '\x18'});
  flood_negotiations(*this, host, 400, [&] { round(1); });
  ASSERT_GE(line_->out_queued(), ModemLine::kOutCap);
  std::string typed(1000, 'x');  // the DTE is held back too: nothing more is taken
  EXPECT_EQ(line_->write(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()), 0u);

  line_->set_control(false, true);  // &D2, the default: hang up
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->out_storage(), 0u);
  const int64_t limit = now_us() + 3'000'000;
  while (!host.closed && now_us() < limit) host.pump();
  EXPECT_TRUE(host.closed) << "the connection should be closed";
}

TEST_F(ModemLineTest, DisconnectEndsTheCallAtOnce) {
  open();
  set_up_quick();
  Server server;
  Peer host = dial(server);
  watch(host);
  line_->disconnect();
  EXPECT_FALSE(line_->carrier()) << "DCD goes down at once, without the hold after a remote hang-up";
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n"));
  EXPECT_EQ(dte(), "\r\nNO CARRIER\r\n");
  ASSERT_TRUE(until([&] { return host.closed; }));
  type("AT\r");  // in command mode again
  ASSERT_TRUE(until_dte("\r\nOK\r\n"));
  line_->disconnect();  // with no call: nothing
  run_ms(20);
  EXPECT_EQ(dte(), "\r\nOK\r\n");
}

// --- Why a dial failed ------------------------------------------------------------------------

// What the modem layer waits for must stay exactly the result: the reason is a line before it.
TEST_F(ModemLineTest, FailedDialSaysWhyBeforeTheResult) {
  open();
  set_up_quick();
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port());
  type("ATDT" + closed + "\r");
  ASSERT_TRUE(until_dte("\r\nBUSY\r\n"));
  EXPECT_EQ(dte(), "\r\n" + closed + ": connection refused\r\nBUSY\r\n");

  type("ATDT5551234\r");
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n"));
  EXPECT_EQ(dte(), "\r\nno alias for the number 5551234\r\nNO CARRIER\r\n");

  type("ATDTno-such-host.invalid:23\r");
  ASSERT_TRUE(until_dte("\r\nNO CARRIER\r\n", 20000));
  const std::string got = dte();
  EXPECT_TRUE(got == "\r\nno-such-host.invalid:23: no such host\r\nNO CARRIER\r\n" ||
              got == "\r\nno-such-host.invalid:23: the name server does not answer\r\nNO CARRIER\r\n")
      << got;

  type("ATV0\r");  // numeric results: no words added
  ASSERT_TRUE(until_dte("0\r"));
  dte();
  type("ATDT" + closed + "\r");
  ASSERT_TRUE(until_dte("7\r"));
  EXPECT_EQ(dte(), "7\r");
}

// --- Answering without a port ---------------------------------------------------------------

TEST_F(ModemLineTest, AskedToAnswerWithoutAListeningPortSaysHowToGetOne) {
  const std::vector<std::string> told = {
      "modem cannot be called: it listens on no port",
      "start varnoket with VARNOKET_COM1=modem:2323 to answer on port 2323"};
  for (const char* command : {"ATS0=1\r", "ATA\r"}) {
    SCOPED_TRACE(command);
    open("modem");
    set_up_quick();
    type(command);
    run_ms(20);
    std::vector<std::string> notices;
    for (std::string n; !(n = line_->take_notice()).empty();) notices.push_back(n);
    EXPECT_EQ(notices, told);
  }
  open("modem:0");
  set_up_quick();
  type("ATS0=1\r");
  type("ATS0=0A\r");
  EXPECT_EQ(line_->take_notice(), "") << "a modem with a port can be called";
}

// --- The alias file -------------------------------------------------------------------------

// Runs the test in a fresh current directory, where the modem looks for its alias file.
class ModemAliasTest : public ModemLineTest {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("modem_alias_" + std::to_string(getpid()) + "_" + std::to_string(now_us()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
};

TEST_F(ModemAliasTest, CommentAfterTheValueAndBlanksAroundTheEqualsSign) {
  Server server;
  std::ofstream("modem.aliases") << "# the test host\n\t555-1234 \t=  127.0.0.1:" << server.port
                                 << "   # a comment after the value\n";
  open();
  set_up_quick();
  type("ATDT555-1234\r");
  Peer host = accept_from(server);
  EXPECT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
}

TEST_F(ModemAliasTest, AFifoIsNotRead) {
  ASSERT_EQ(mkfifo("modem.aliases", 0600), 0);
  Server server;
  open();
  set_up_quick();
  const int64_t start = now_us();
  type("ATDT127.0.0.1:" + std::to_string(server.port) + "\r");
  Peer host = accept_from(server);
  EXPECT_TRUE(until_dte("\r\nCONNECT 2400\r\n"));
  EXPECT_LT(now_us() - start, 1'000'000);
  EXPECT_EQ(line_->take_notice(), "modem.aliases is not read: not a regular file");
}

TEST_F(ModemAliasTest, ReadLineByLineToTheFirstMatchWithinBounds) {
  int err = -5;
  EXPECT_TRUE(read_alias("modem.aliases", "555", err).empty()) << "no file";
  EXPECT_EQ(err, 0);
  {
    std::ofstream f("modem.aliases");
    f << std::string(5000, 'x') << "\n";  // a line too long to be an alias is skipped
    f << "555 = first.example:1\n555 = second.example:2\n";
  }
  modem::AliasTable t = read_alias("modem.aliases", "5 5 5", err);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].target, "first.example:1");
  EXPECT_TRUE(read_alias("modem.aliases", "556", err).empty());

  // A NUL in a damaged line leaves that line a line: the next one is still read.
  {
    std::ofstream f("modem.aliases", std::ios::binary);
    f << std::string("1=bad\0host\n", 11) << "555=after.example:3\n";
  }
  t = read_alias("modem.aliases", "555", err);
  ASSERT_EQ(t.size(), 1u) << "the line after the NUL was lost";
  EXPECT_EQ(t[0].target, "after.example:3");

  // Past the bounds nothing more is read: by line count, and by size.
  {
    std::ofstream f("modem.aliases");
    for (int i = 0; i < modem::kMaxAliasFileLines; ++i) f << "# filler\n";
    f << "555=late.example\n";
  }
  EXPECT_TRUE(read_alias("modem.aliases", "555", err).empty());
  {
    std::ofstream f("modem.aliases");
    const std::string line(1000, '#');
    for (size_t n = 0; n <= modem::kMaxAliasFileBytes; n += line.size() + 1) f << line << "\n";
    f << "555=late.example\n";
  }
  EXPECT_TRUE(read_alias("modem.aliases", "555", err).empty());
  std::filesystem::remove("modem.aliases");
  std::filesystem::create_directory("modem.aliases");
  EXPECT_TRUE(read_alias("modem.aliases", "555", err).empty());
  EXPECT_NE(err, 0) << "a directory is not read and says so";
}

}  // namespace
}  // namespace platform::posix
