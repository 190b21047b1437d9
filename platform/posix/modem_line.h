// The built-in modem line backend, "modem" or "modem:PORT": the Hayes interpreter
// (modem/hayes_modem.h) in front of TCP. It dials hosts with non-blocking look-ups and
// connects, answers callers on PORT, and speaks telnet (through libtelnet) where the host does.
// Nothing here blocks, and every queue is capped: a peer that sends faster than we pass its
// bytes on, or that never reads what we send it, is simply not read for a while. Times are
// CLOCK_MONOTONIC microseconds, the host's clock.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/modem/dial_target.h"
#include "platform/modem/hayes_modem.h"
#include "platform/posix/notice_queue.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/remote_wire.h"
#include "platform/posix/socket_address.h"

namespace platform::posix {

// "modem" dials only; "modem:PORT" also answers on PORT, on every interface ("modem:0" takes
// a free port, for tests). On failure null and a one-line reason naming the setting, e.g.
// "modem:2323: cannot listen on port 2323: Address already in use".
std::unique_ptr<PosixLine> open_modem_line(const std::string& setting, std::string& error);

// The alias for `number` in the alias file `path` (dial_target.h's format), read line by line
// within dial_target.h's bounds and only up to the first line for that number: a table of
// that one alias, or an empty one. A name that is not a regular file (a FIFO, a device, a
// directory) is opened without blocking and not read: `err` says so (platform/files.h's
// codes); 0 otherwise, a missing file included.
modem::AliasTable read_alias(const char* path, std::string_view number, int& err);

class ModemLine : public PosixLine {
 public:
  // Bytes held for the DTE before the line stops reading the network.
  static constexpr size_t kBacklogCap = 64 * 1024;
  // Bytes queued for the network before write() takes no more and the peer is no longer
  // read (its telnet negotiations would queue answers).
  static constexpr size_t kOutCap = 64 * 1024;
  // A peer that reads nothing of a full queue for this long is hung up on.
  static constexpr int64_t kStallLimitUs = 30'000'000;
  // What a caller may send before it is answered (telnet offers, mostly).
  static constexpr size_t kEarlyCap = 4096;

  // Takes `listen_fd` (listening, non-blocking; -1 for none) and `ready_fd` (an eventfd left
  // readable) for its life.
  ModemLine(std::string name, int listen_fd, int ready_fd);
  ~ModemLine() override;
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  std::string name() const override { return name_; }
  void configure(const LineFormat& format) override;
  void set_control(bool dtr, bool rts) override;
  bool carrier() override { return modem_.dcd(); }
  size_t read(uint8_t* buf, size_t cap) override;
  size_t write(const uint8_t* buf, size_t n) override;
  int64_t next_deadline_us() override;
  void service(int64_t now_us) override;
  std::string take_notice() override { return notices_.take(); }
  // Ends the call (or the attempt at one) here: NO CARRIER to the DTE, DCD down at once.
  void disconnect() override;
  // Told to telnet hosts dialled from then on (NAWS); a telnet call already up keeps the
  // size it was given.
  // On a telnet call that asked for the size, the new one goes out at once.
  void set_window_size(int columns, int rows) override;

  void add_poll_fds(std::vector<pollfd>& fds, bool want_read, bool want_write) override;
  void after_poll(const pollfd* fds, size_t count) override;
  void emergency_cleanup() override;

  int listen_port() const { return listen_port_; }
  const modem::HayesModem& modem() const { return modem_; }
  // Bytes waiting to go to the network: at most kOutCap and one read's worth of answers.
  size_t out_queued() const { return out_.size() - out_pos_; }
  // Bytes the queue's storage holds, sent ones not yet discarded included.
  size_t out_storage() const { return out_.size(); }
  // For tests: a shorter wait before a peer that keeps the queue full is hung up on.
  void set_stall_limit_us(int64_t us) { stall_limit_us_ = us; }

 private:
  struct Lookup;
  enum class Role : uint8_t { kListen, kCaller, kConnecting, kCall, kLookup, kOrphan, kReady };
  struct Watched {
    Role role;
    int fd;
  };

  void run_actions(int64_t now_us);
  void dial(const std::string& number, int64_t now_us);
  void start_lookup(const std::string& host, const std::string& service, int64_t now_us);
  void finish_lookup(int64_t now_us);
  void cancel_lookup();
  void reap_orphan(int fd);
  void connect_next(int64_t now_us);
  void finish_connect(int64_t now_us);
  void on_connected(int64_t now_us);
  void answer(int64_t now_us);
  void refuse_caller();
  void accept_callers(int64_t now_us);
  void read_caller();
  void read_remote();
  void deliver_remote(const char* data, size_t n);
  void send_remote(const std::string& data);
  void flush_out();
  bool out_full() const { return out_queued() >= kOutCap; }
  void dial_failed(int err);
  void tell_no_listening_port();
  void lose_call();
  void close_call();
  void close_caller();

  std::string name_;
  modem::HayesModem modem_;
  int listen_fd_;
  int listen_port_ = 0;
  int ready_fd_;

  // The call: a connect in progress or an established connection.
  int call_fd_ = -1;
  bool connecting_ = false;
  int call_port_ = 0;
  std::vector<SocketAddress> addresses_;  // still to try, from next_address_
  size_t next_address_ = 0;
  bool refused_ = false, timed_out_ = false;  // how the addresses tried so far failed
  int connect_error_ = 0;                     // the last other reason an address failed
  std::string call_target_;                   // "host:port", for the reason a dial failed
  std::unique_ptr<Lookup> lookup_;
  std::vector<std::unique_ptr<Lookup>> orphans_;  // cancelled look-ups not yet finished

  std::string out_;  // for the network, from out_pos_
  RemoteWire wire_{out_};  // raw or telnet; what it sends goes to out_
  size_t out_pos_ = 0;
  int64_t stalled_since_us_ = -1;  // since when the queue has been full; -1 while it is not
  int64_t stall_limit_us_ = kStallLimitUs;

  // Answering.
  int caller_fd_ = -1;    // ringing
  int arriving_fd_ = -1;  // just accepted, while the modem decides about it
  std::string caller_early_;

  std::vector<Watched> watched_;  // what add_poll_fds added, in order
  NoticeQueue notices_;
};

}  // namespace platform::posix
