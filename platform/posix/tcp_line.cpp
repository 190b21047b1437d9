/*
 * Carries a serial line over an outgoing TCP connection that is renewed whenever it is lost.
 * connect_next walks the resolved addresses without blocking; after_poll finishes an attempt under
 * way, and when no address is left the line waits until service finds the retry time reached. read
 * takes bytes only after after_poll has marked the socket readable, so polling has to come first.
 * Two flags shared by these paths keep the notices to one per outage and one on return.
 */
#include "platform/posix/tcp_line.h"

#include "platform/posix/monotonic_clock.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::posix {

namespace {

// "HOST:PORT" or "[V6ADDR]:PORT"; false when either part is missing.
bool split_host_port(const std::string& s, std::string& host, std::string& port) {
  // "[::1]:23" has its bracket at index 4, so the host is "::1" and the port "23"; the brackets
  // keep the address's own colons apart from the port's.
  if (!s.empty() && s[0] == '[') {
    const size_t close = s.find(']');
    if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    host = s.substr(1, close - 1);
    port = s.substr(close + 2);
  } else {
    // The last colon divides, so a bare "::1:23" also gives "::1" and "23".
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
  }
  return !host.empty() && !port.empty();
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::open(const std::string& setting, std::string& error) {
  std::string host, port;
  // Drops everything up to the first colon, "tcp:"; with no colon at all npos + 1 wraps to 0 and
  // the whole setting is parsed.
  if (!split_host_port(setting.substr(setting.find(':') + 1), host, port)) {
    error = setting + ": expected tcp:HOST:PORT";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Resolved once, here, and blocking; every later retry uses these same addresses.
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = setting + ": cannot resolve " + host + " port " + port + ": " +
            (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    return nullptr;
  }
  std::unique_ptr<TcpLine> line(new TcpLine);
  line->name_ = setting;
  append_addresses(found, line->addresses_);
  freeaddrinfo(found);
  // A failed connection is no error of open: the line is returned all the same, already waiting to
  // retry.
  line->connect_next(monotonic_us());
  return line;
}

TcpLine::~TcpLine() { close_socket(); }

// Leaves state_ to the caller; both flags describe the old socket and must not carry over to the
// next.
void TcpLine::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  readable_ = false;
  peer_closing_ = false;
}

void TcpLine::connect_next(int64_t now_us) {
  // Reported as it stands when the loop finds no address to try.
  int err = ECONNREFUSED;
  while (next_address_ < addresses_.size()) {
    // Advanced before the attempt, so a failure that after_poll learns of later goes on with the
    // following address.
    const SocketAddress& a = addresses_[next_address_++];
    const int fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      fd_ = fd;
      connected();
      return;
    }
    if (errno == EINPROGRESS) {
      fd_ = fd;
      state_ = State::kConnecting;
      return;
    }
    err = errno;
    ::close(fd);
  }
  attempt_failed(err, now_us);
}

void TcpLine::connected() {
  state_ = State::kConnected;
  next_address_ = 0;
  failure_told_ = false;
  // Silent on a first connection that succeeds at once; told only after a loss, a reported failure
  // or a hang-up.
  if (down_told_) notices_.push(name_ + ": connected");
  down_told_ = false;
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a keystroke goes at once
}

void TcpLine::attempt_failed(int err, int64_t now_us) {
  close_socket();
  state_ = State::kWaiting;
  next_address_ = 0;
  retry_at_us_ = now_us + kRetryIntervalUs;
  if (!failure_told_) {
    notices_.push(name_ + ": " + std::strerror(err) + retry_text());
    down_told_ = true;
  }
  failure_told_ = true;
}

std::string TcpLine::retry_text() {
  return " (trying again every " + std::to_string(kRetryIntervalUs / 1'000'000) + " s)";
}

void TcpLine::drop(const std::string& why) {
  notices_.push(name_ + ": " + why + retry_text());
  failure_told_ = true;  // the attempts that follow stay quiet until one succeeds
  down_told_ = true;
  wait_to_retry();
}

void TcpLine::wait_to_retry() {
  close_socket();
  state_ = State::kWaiting;
  next_address_ = 0;
  retry_at_us_ = monotonic_us() + kRetryIntervalUs;
}

// The program's own hang-up: no notice of the loss (the program says what it did), but a
// failure to come back is told, and so is coming back.
void TcpLine::disconnect() {
  // Already waiting: the retry time and the notice flags stay as they are.
  if (state_ == State::kWaiting) return;
  failure_told_ = false;
  down_told_ = true;
  wait_to_retry();
}

size_t TcpLine::read(uint8_t* buf, size_t cap) {
  // A zero cap is turned away here because recv's 0 must mean end of stream below.
  if (state_ != State::kConnected || !readable_ || cap == 0) return 0;
  const ssize_t n = recv(fd_, buf, cap, 0);
  if (n > 0) {
    // Once the peer has closed, keep reading until its end of stream arrives.
    if (size_t(n) < cap && !peer_closing_) readable_ = false;
    return size_t(n);
  }
  if (n == 0) {
    drop("connection closed by the peer");
  } else if (errno == EAGAIN || errno == EINTR) {
    readable_ = false;
  } else {
    drop(std::string("connection lost: ") + std::strerror(errno));
  }
  return 0;
}

size_t TcpLine::write(const uint8_t* buf, size_t n) {
  if (state_ != State::kConnected) return n;  // no cable plugged in: the bytes go nowhere
  // MSG_NOSIGNAL makes a closed peer an EPIPE error here instead of a SIGPIPE that could end the
  // program.
  const ssize_t w = send(fd_, buf, n, MSG_NOSIGNAL);
  if (w >= 0) return size_t(w);
  if (errno == EAGAIN || errno == EINTR) return 0;
  drop(std::string("connection lost: ") + std::strerror(errno));
  // Counted as taken, just as while disconnected, so the caller does not hold on to them.
  return n;
}

int64_t TcpLine::next_deadline_us() { return state_ == State::kWaiting ? retry_at_us_ : -1; }

void TcpLine::service(int64_t now_us) {
  if (state_ == State::kWaiting && now_us >= retry_at_us_) connect_next(now_us);
}

std::string TcpLine::take_notice() { return notices_.take(); }

void TcpLine::add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) {
  if (fd_ < 0) return;
  short events = 0;
  if (state_ == State::kConnecting) {
    // A non-blocking connect reports its end, good or bad, as writability.
    events = POLLOUT;
  } else {
    if (want_read) events |= POLLIN;
    if (want_write) events |= POLLOUT;
    // While the program takes no bytes, still wake when the peer hangs up, but only once:
    // the condition stays, and asking again would wake us at every poll.
    if (!want_read && !peer_closing_) events |= POLLRDHUP;
  }
  fds.push_back({fd_, events, 0});
}

void TcpLine::after_poll(const pollfd* fds, size_t count) {
  if (fd_ < 0 || count == 0) return;
  const short revents = fds[0].revents;
  if (revents == 0) return;
  if (state_ == State::kConnecting) {
    // SO_ERROR holds the outcome of the connect; 0 means it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && !(revents & (POLLERR | POLLHUP))) {
      connected();
      return;
    }
    // Closed first, since connect_next overwrites fd_ and the descriptor would leak.
    close_socket();
    const int64_t now = monotonic_us();
    if (next_address_ < addresses_.size())
      connect_next(now);
    else
      attempt_failed(err ? err : ECONNREFUSED, now);
    return;
  }
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    drop(err ? std::string("connection lost: ") + std::strerror(err)
             : std::string("connection closed by the peer"));
    return;
  }
  // Stays set until the socket is closed, so short reads no longer clear readable_ and the end of
  // stream is reached.
  if (revents & POLLRDHUP) peer_closing_ = true;
  if (revents & (POLLIN | POLLRDHUP)) readable_ = true;
}

void TcpLine::emergency_cleanup() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::posix
