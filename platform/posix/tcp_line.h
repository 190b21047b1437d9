// The TCP cable backend ("tcp:HOST:PORT", "tcp:[::1]:PORT"): a null-modem cable to a
// listening peer. The name is resolved once at open; the connection is made without
// blocking, carrier is present while it stands, and after the peer goes a new connection is
// tried every few seconds. Refusals, losses and the coming back are told as notices. Times
// are the monotonic clock's microseconds, as the host's.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/notice_queue.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/socket_address.h"

namespace platform::posix {

class TcpLine final : public PosixLine {
 public:
  static constexpr int64_t kRetryIntervalUs = 3'000'000;

  // `setting` is the whole "tcp:HOST:PORT". On a malformed setting or a name that does not
  // resolve, null with a one-line reason in `error`; a peer not listening yet is no error.
  static std::unique_ptr<TcpLine> open(const std::string& setting, std::string& error);
  ~TcpLine() override;

  std::string name() const override { return name_; }
  void configure(const LineFormat&) override {}
  void set_control(bool, bool) override {}
  bool carrier() override { return state_ == State::kConnected; }
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;
  int64_t next_deadline_us() override;
  void service(int64_t now_us) override;
  std::string take_notice() override;
  void disconnect() override;

  void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) override;
  void after_poll(const pollfd* fds, size_t count) override;
  void emergency_cleanup() override;

 private:
  enum class State { kConnecting, kConnected, kWaiting };

  TcpLine() = default;
  // Tries the addresses from `next_address_` on; ends connected, connecting, or waiting.
  void connect_next(int64_t now_us);
  void connected();
  void attempt_failed(int err, int64_t now_us);
  void drop(const std::string& why);
  void wait_to_retry();
  static std::string retry_text();
  void close_socket();

  std::string name_;
  std::vector<SocketAddress> addresses_;
  size_t next_address_ = 0;
  int fd_ = -1;
  State state_ = State::kWaiting;
  int64_t retry_at_us_ = 0;
  bool readable_ = false;
  bool peer_closing_ = false;  // the peer's end-of-stream was seen; read it to drop
  bool failure_told_ = false;  // one notice for a run of failed attempts
  bool down_told_ = false;     // the user was told the cable is down: tell its coming back
  NoticeQueue notices_;
};

}  // namespace platform::posix
