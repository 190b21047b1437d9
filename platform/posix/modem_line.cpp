#include "platform/posix/modem_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/files.h"
#include "platform/posix/monotonic_clock.h"

namespace platform::posix {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A failed connect's reason as the DTE reads it, after "host:port: ".
std::string connect_reason(int err) {
  switch (err) {
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "timed out";
    case EHOSTUNREACH: return "no route to host";
    case ENETUNREACH: return "network unreachable";
    default: return err ? std::strerror(err) : "cannot be reached";
  }
}

std::string lookup_reason(int rc) {
  switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_FAIL:
      return "no such host";
    case EAI_AGAIN: return "the name server does not answer";
    default: return gai_strerror(rc);
  }
}

// Runs on a thread of the C library's once the look-up is done: it only writes a byte to
// the look-up's pipe, whose number it was given, so it touches nothing of ours.
void lookup_done(sigval value) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(value.sival_int, &byte, 1);
}

}  // namespace

// --- Name look-ups --------------------------------------------------------------------------

// getaddrinfo blocks, so names go to getaddrinfo_a, which reports through a pipe that poll
// watches. The request and its strings must outlive the C library's work on them, so a
// look-up that cannot be cancelled is kept until its byte arrives.
struct ModemLine::Lookup {
  std::string host, service;
  addrinfo hints{};
  gaicb request{};
  sigevent notify{};
  int pipe_fds[2] = {-1, -1};

  ~Lookup() {
    if (request.ar_result) freeaddrinfo(request.ar_result);
    close_fd(pipe_fds[0]);
    close_fd(pipe_fds[1]);
  }
};

namespace {

// Look-ups still running when their line went away (the end of the program): kept
// reachable rather than freed under the C library's feet.
std::vector<void*>& abandoned_lookups() {
  static std::vector<void*> v;
  return v;
}

void drain(int fd) {
  char buf[16];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

// --- The line -------------------------------------------------------------------------------

ModemLine::ModemLine(std::string name, int listen_fd, int ready_fd)
    : name_(std::move(name)), listen_fd_(listen_fd), ready_fd_(ready_fd) {
  if (listen_fd_ >= 0) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      listen_port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }
}

ModemLine::~ModemLine() {
  close_call();
  close_caller();
  close_fd(arriving_fd_);
  close_fd(listen_fd_);
  close_fd(ready_fd_);
  for (auto& o : orphans_) abandoned_lookups().push_back(o.release());
}

void ModemLine::emergency_cleanup() {
  // Only close(): this may run from a fatal signal's handler.
  for (int* fd : {&call_fd_, &caller_fd_, &arriving_fd_, &listen_fd_})
    if (*fd >= 0) ::close(*fd);
}

void ModemLine::configure(const LineFormat& format) { modem_.set_speed(format.baud); }

void ModemLine::set_control(bool dtr, bool) {
  const int64_t now = monotonic_us();
  modem_.set_dtr(dtr, now);
  run_actions(now);
}

size_t ModemLine::read(uint8_t* buf, size_t cap) { return modem_.read_to_dte(buf, cap); }

size_t ModemLine::write(const uint8_t* buf, size_t n) {
  const int64_t now = monotonic_us();
  size_t take = n;
  if (modem_.state() == modem::HayesModem::State::kOnline) {
    // On line the bytes go to the network: take only what its queue has room for, so the
    // UART holds the rest as a full transmitter would.
    if (out_full()) return 0;
    take = std::min(n, kOutCap - out_queued());
  }
  // Command bytes are always taken, however much of the remote's data the DTE has yet to
  // read: a hang-up must get through. Their echo grows only as fast as our own program types.
  const int auto_answer = modem_.reg(0);
  const bool answering = modem_.state() == modem::HayesModem::State::kAnswering;
  modem_.from_dte(std::string_view(reinterpret_cast<const char*>(buf), take), now);
  run_actions(now);
  if (listen_fd_ < 0 && ((auto_answer == 0 && modem_.reg(0) > 0) ||
                         (!answering && modem_.state() == modem::HayesModem::State::kAnswering)))
    tell_no_listening_port();
  return take;
}

// Told when the DTE asks for calls to be answered (ATS0=n, ATA) of a modem no caller can reach.
void ModemLine::tell_no_listening_port() {
  notices_.push(name_ + " cannot be called: it listens on no port");
  notices_.push("start varnoket with VARNOKET_COM" + std::to_string(com_port_) +
                "=modem:2323 to answer on port 2323");
}

int64_t ModemLine::next_deadline_us() {
  const int64_t modem = modem_.deadline();
  if (stalled_since_us_ < 0) return modem;
  const int64_t drop = stalled_since_us_ + stall_limit_us_;
  return modem < 0 ? drop : std::min(modem, drop);
}

void ModemLine::service(int64_t now_us) {
  modem_.advance(now_us);
  run_actions(now_us);
  if (stalled_since_us_ >= 0 && now_us >= stalled_since_us_ + stall_limit_us_ && call_fd_ >= 0) {
    notices_.push(name_ + ": hung up on a remote that read nothing for " +
                  std::to_string(stall_limit_us_ / 1'000'000) + " s");
    lose_call();
    run_actions(now_us);
  }
}

void ModemLine::disconnect() {
  const int64_t now = monotonic_us();
  modem_.advance(now);
  modem_.drop_call();
  run_actions(now);
}

// The modem's actions may give rise to events (a connect refused at once) whose own actions
// follow in the next round.
void ModemLine::run_actions(int64_t now_us) {
  using Kind = modem::NetAction::Kind;
  for (auto actions = modem_.take_actions(); !actions.empty(); actions = modem_.take_actions()) {
    for (const modem::NetAction& a : actions) {
      switch (a.kind) {
        case Kind::kDial:
          dial(a.data, now_us);
          break;
        case Kind::kAnswer:
          answer(now_us);
          break;
        case Kind::kHangUp:
          close_call();
          break;
        case Kind::kSend:
          send_remote(a.data);
          break;
        case Kind::kRefuseCaller:
          refuse_caller();
          break;
      }
    }
  }
}

// --- Poll -----------------------------------------------------------------------------------

void ModemLine::add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool /*want_write*/) {
  watched_.clear();
  auto watch = [&](int fd, short events, Role role) {
    fds.push_back({fd, events, 0});
    watched_.push_back({role, fd});
  };
  if (listen_fd_ >= 0) watch(listen_fd_, POLLIN, Role::kListen);
  if (caller_fd_ >= 0 && caller_early_.size() < kEarlyCap) watch(caller_fd_, POLLIN, Role::kCaller);
  if (call_fd_ >= 0) {
    if (connecting_) {
      watch(call_fd_, POLLOUT, Role::kConnecting);
    } else {
      // Back-pressure both ways: the peer is read only while the DTE's side has room for
      // its data and the queue to it has room for the answers its negotiations ask.
      short events = 0;
      if (modem_.dte_backlog() < kBacklogCap && !out_full()) events |= POLLIN;
      if (out_pos_ < out_.size()) events |= POLLOUT;
      if (events) watch(call_fd_, events, Role::kCall);
    }
  }
  if (lookup_) watch(lookup_->pipe_fds[0], POLLIN, Role::kLookup);
  for (const auto& o : orphans_) watch(o->pipe_fds[0], POLLIN, Role::kOrphan);
  // Bytes already waiting for the DTE: the wait must not sleep while the machine can take them.
  if (want_read && modem_.to_dte_size() > 0) watch(ready_fd_, POLLIN, Role::kReady);
}

void ModemLine::after_poll(const pollfd* fds, size_t count) {
  const int64_t now = monotonic_us();
  modem_.advance(now);
  run_actions(now);
  for (size_t i = 0; i < count && i < watched_.size(); ++i) {
    const Watched w = watched_[i];
    const short rev = fds[i].revents;
    if (!rev || fds[i].fd != w.fd) continue;
    // An earlier entry's handling may have closed this descriptor.
    switch (w.role) {
      case Role::kListen:
        if (w.fd == listen_fd_) accept_callers(now);
        break;
      case Role::kCaller:
        if (w.fd == caller_fd_) read_caller();
        break;
      case Role::kConnecting:
        if (w.fd == call_fd_ && connecting_) finish_connect(now);
        break;
      case Role::kCall:
        if (w.fd == call_fd_ && !connecting_ && (rev & POLLOUT)) flush_out();
        // A full queue is not read into even when the peer has gone: with nobody to take
        // it, the queue would never drain, so the call is over.
        if (w.fd == call_fd_ && !connecting_ && out_full() && (rev & (POLLHUP | POLLERR)))
          lose_call();
        else if (w.fd == call_fd_ && !connecting_ && (rev & (POLLIN | POLLHUP | POLLERR)))
          read_remote();
        break;
      case Role::kLookup:
        if (lookup_ && w.fd == lookup_->pipe_fds[0]) finish_lookup(now);
        break;
      case Role::kOrphan:
        reap_orphan(w.fd);
        break;
      case Role::kReady:
        break;
    }
    run_actions(now);
  }
  watched_.clear();
}

// --- Dialling -------------------------------------------------------------------------------

void ModemLine::dial(const std::string& number, int64_t now_us) {
  close_call();
  modem::DialTarget target;
  std::string error;
  int file_err = 0;
  const modem::AliasTable aliases = read_alias(modem::kAliasFileName, number, file_err);
  if (file_err != 0)
    notices_.push(std::string(modem::kAliasFileName) + " is not read: " + file_error_text(file_err));
  if (!modem::dial_target(number, aliases, target, error)) {
    modem_.not_found(error);
    return;
  }
  call_port_ = target.port;
  call_target_ = (target.host.find(':') != std::string::npos ? "[" + target.host + "]"
                                                              : target.host) +
                 ":" + std::to_string(target.port);
  const std::string service = std::to_string(target.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* result = nullptr;
  // A numeric address needs no look-up and getaddrinfo returns at once.
  if (getaddrinfo(target.host.c_str(), service.c_str(), &hints, &result) == 0) {
    append_addresses(result, addresses_);
    freeaddrinfo(result);
    connect_next(now_us);
    return;
  }
  start_lookup(target.host, service, now_us);
}

void ModemLine::start_lookup(const std::string& host, const std::string& service, int64_t) {
  auto l = std::make_unique<Lookup>();
  l->host = host;
  l->service = service;
  l->hints.ai_family = AF_UNSPEC;
  l->hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it hides "localhost" on a machine with only loopback addresses, and an
  // address family that cannot be reached just fails over to the next address.
  l->hints.ai_flags = AI_NUMERICSERV;
  l->request.ar_name = l->host.c_str();
  l->request.ar_service = l->service.c_str();
  l->request.ar_request = &l->hints;
  if (pipe2(l->pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    modem_.not_found(call_target_ + ": cannot look the name up: " + std::strerror(errno));
    return;
  }
  l->notify.sigev_notify = SIGEV_THREAD;
  l->notify.sigev_notify_function = &lookup_done;
  l->notify.sigev_value.sival_int = l->pipe_fds[1];
  gaicb* list[1] = {&l->request};
  if (const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, &l->notify); rc != 0) {
    modem_.not_found(call_target_ + ": cannot look the name up: " + gai_strerror(rc));
    return;
  }
  lookup_ = std::move(l);
}

void ModemLine::finish_lookup(int64_t now_us) {
  drain(lookup_->pipe_fds[0]);
  const int rc = gai_error(&lookup_->request);
  if (rc == EAI_INPROGRESS) return;
  if (rc == 0) append_addresses(lookup_->request.ar_result, addresses_);
  lookup_.reset();
  if (addresses_.empty())
    modem_.not_found(call_target_ + ": " + lookup_reason(rc == 0 ? EAI_NONAME : rc));
  else
    connect_next(now_us);
}

void ModemLine::cancel_lookup() {
  if (!lookup_) return;
  if (gai_cancel(&lookup_->request) == EAI_CANCELED)
    lookup_.reset();  // never started: no byte will come
  else
    orphans_.push_back(std::move(lookup_));
}

void ModemLine::reap_orphan(int fd) {
  for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
    if ((*it)->pipe_fds[0] != fd) continue;
    drain(fd);
    if (gai_error(&(*it)->request) != EAI_INPROGRESS) orphans_.erase(it);
    return;
  }
}

void ModemLine::connect_next(int64_t now_us) {
  while (next_address_ < addresses_.size()) {
    const SocketAddress& a = addresses_[next_address_++];
    const int fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      call_fd_ = fd;
      on_connected(now_us);
      return;
    }
    if (errno == EINPROGRESS) {
      call_fd_ = fd;
      connecting_ = true;
      return;
    }
    dial_failed(errno);
    ::close(fd);
  }
  // Every address failed: a refusal anywhere is the host saying busy.
  const bool refused = refused_, timed_out = timed_out_;
  const int err = connect_error_;
  close_call();
  if (refused)
    modem_.refused(call_target_ + ": " + connect_reason(ECONNREFUSED));
  else if (timed_out)
    modem_.timed_out(call_target_ + ": " + connect_reason(ETIMEDOUT));
  else
    modem_.not_found(call_target_ + ": " + connect_reason(err));
}

void ModemLine::dial_failed(int err) {
  if (err == ECONNREFUSED)
    refused_ = true;
  else if (err == ETIMEDOUT)
    timed_out_ = true;
  else
    connect_error_ = err;
}

void ModemLine::finish_connect(int64_t now_us) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(call_fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) {
    connecting_ = false;
    on_connected(now_us);
    return;
  }
  dial_failed(err);
  close_fd(call_fd_);
  connecting_ = false;
  connect_next(now_us);
}

void ModemLine::on_connected(int64_t now_us) {
  addresses_.clear();
  next_address_ = 0;
  wire_.reset();
  modem_.connected(now_us);
  if (call_port_ == modem::kTelnetPort) {
    wire_.start(true);
    flush_out();
  }
}

// --- Answering ------------------------------------------------------------------------------

void ModemLine::accept_callers(int64_t now_us) {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: no more; anything else: the caller gave up already
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    arriving_fd_ = fd;
    modem_.incoming_call(now_us);
    run_actions(now_us);
    if (arriving_fd_ >= 0) {  // neither refused nor answered: it rings
      close_caller();
      caller_fd_ = arriving_fd_;
      arriving_fd_ = -1;
    }
  }
}

void ModemLine::refuse_caller() {
  if (arriving_fd_ >= 0)
    close_fd(arriving_fd_);
  else
    close_caller();
}

void ModemLine::close_caller() {
  close_fd(caller_fd_);
  caller_early_.clear();
}

// What a caller sends before it is answered is kept for the call; its leaving ends the ringing.
void ModemLine::read_caller() {
  char buf[kEarlyCap];
  const ssize_t n = ::recv(caller_fd_, buf, kEarlyCap - caller_early_.size(), 0);
  if (n > 0) {
    caller_early_.append(buf, size_t(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  close_caller();
  modem_.caller_hung_up();
}

void ModemLine::answer(int64_t now_us) {
  int fd = arriving_fd_;
  std::string early;
  if (fd >= 0) {
    arriving_fd_ = -1;
  } else {
    fd = caller_fd_;
    caller_fd_ = -1;
    early.swap(caller_early_);
  }
  if (fd < 0) {
    modem_.caller_hung_up();
    return;
  }
  close_call();
  call_fd_ = fd;
  call_port_ = listen_port_;
  on_connected(now_us);
  if (!early.empty()) deliver_remote(early.data(), early.size());
}

// --- On line --------------------------------------------------------------------------------

void ModemLine::read_remote() {
  char buf[16384];
  const ssize_t n = ::recv(call_fd_, buf, sizeof buf, 0);
  if (n > 0) {
    deliver_remote(buf, size_t(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  lose_call();
}

// What the wire makes of the host's bytes goes to the modem; on telnet, the answers to the
// host's negotiations go out at once.
void ModemLine::deliver_remote(const char* data, size_t n) {
  if (n == 0 || call_fd_ < 0) return;
  modem_.remote_data(wire_.receive(data, n));
  if (wire_.telnet()) flush_out();
}

void ModemLine::set_window_size(int columns, int rows) {
  wire_.set_window_size(columns, rows);
  if (!connecting_ && wire_.telnet()) flush_out();
}

void ModemLine::send_remote(const std::string& data) {
  if (call_fd_ < 0 || connecting_) return;
  wire_.send(data);
  flush_out();
}

void ModemLine::flush_out() {
  while (call_fd_ >= 0 && out_pos_ < out_.size()) {
    const ssize_t n = ::send(call_fd_, out_.data() + out_pos_, out_.size() - out_pos_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_pos_ += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      lose_call();
      return;
    }
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ >= kOutCap / 4 && out_pos_ * 2 >= out_.size()) {
    // A peer that reads slowly never lets the queue run empty: drop what it has read.
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  if (!out_full())
    stalled_since_us_ = -1;
  else if (stalled_since_us_ < 0)
    stalled_since_us_ = monotonic_us();
}

void ModemLine::lose_call() {
  close_call();
  modem_.remote_closed();
}

void ModemLine::close_call() {
  close_fd(call_fd_);
  connecting_ = false;
  addresses_.clear();
  next_address_ = 0;
  refused_ = timed_out_ = false;
  cancel_lookup();
  wire_.reset();
  out_.clear();
  out_pos_ = 0;
  stalled_since_us_ = -1;
  connect_error_ = 0;
}

// --- Alias file -----------------------------------------------------------------------------

modem::AliasTable read_alias(const char* path, std::string_view number, int& err) {
  std::FILE* f = open_regular_file(path, "rb", err);
  if (!f) {
    if (err == ENOENT) err = 0;
    return {};
  }
  err = 0;
  modem::AliasTable found;
  std::string line;
  size_t bytes = 0;
  for (int lines = 0; lines < modem::kMaxAliasFileLines && bytes < modem::kMaxAliasFileBytes;
       ++lines) {
    // One line, its bytes counted rather than cut at a NUL, so that a NUL in a damaged line
    // cannot take the line after it along. A line too long to be an alias, or one the bound
    // cuts, is none.
    line.clear();
    bool any = false, ended = false, too_long = false;
    for (int c; bytes < modem::kMaxAliasFileBytes && (c = std::fgetc(f)) != EOF;) {
      ++bytes;
      any = true;
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() < modem::kMaxAliasLineLength)
        line += char(c);
      else
        too_long = true;
    }
    if (!any) break;
    if (too_long || (!ended && bytes >= modem::kMaxAliasFileBytes)) continue;
    modem::Alias alias;
    if (modem::parse_alias_line(line, alias) && modem::alias_matches(alias, number)) {
      found.push_back(std::move(alias));
      break;
    }
  }
  std::fclose(f);
  return found;
}

// --- Opening --------------------------------------------------------------------------------

namespace {

// A socket listening on `port` on every interface: IPv6 with IPv4 mapped where the system
// has IPv6, else IPv4. -1 with errno set on failure.
int listen_on(int port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1, zero = 0;
  if (fd >= 0) {
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0) return fd;
    const int e = errno;
    ::close(fd);
    if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
      errno = e;
      return -1;
    }
  }
  fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0) return fd;
  const int e = errno;
  ::close(fd);
  errno = e;
  return -1;
}

}  // namespace

std::unique_ptr<PosixLine> open_modem_line(const std::string& setting, std::string& error) {
  int listen_fd = -1;
  if (setting != "modem") {
    const std::string prefix = "modem:";
    const std::string port_text =
        setting.compare(0, prefix.size(), prefix) == 0 ? setting.substr(prefix.size()) : "";
    int port = -1;
    if (!port_text.empty() && port_text.size() <= 5 &&
        port_text.find_first_not_of("0123456789") == std::string::npos)
      port = std::stoi(port_text);
    if (port < 0 || port > 65535) {
      error = setting + ": not a port number (use modem or modem:PORT)";
      return nullptr;
    }
    listen_fd = listen_on(port);
    if (listen_fd < 0) {
      error = setting + ": cannot listen on port " + port_text + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  const int ready_fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  if (ready_fd < 0) {
    error = setting + ": cannot make an event descriptor: " + std::strerror(errno);
    if (listen_fd >= 0) ::close(listen_fd);
    return nullptr;
  }
  return std::make_unique<ModemLine>(setting, listen_fd, ready_fd);
}

}  // namespace platform::posix
