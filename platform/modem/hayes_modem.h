// The built-in modem's Hayes command interpreter: a push machine between the DTE (the UART
// side: command lines, data, DTR) and the network (a TCP call, reported by events). It reads
// no clock and no descriptor: each input carries the time in microseconds, `deadline` says
// when `advance` is next due, and what the network must do comes out of `take_actions`.
// Sockets, name look-ups and telnet belong to the line backend (posix/modem_line.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem/result_codes.h"

namespace platform::modem {

struct NetAction {
  enum class Kind : uint8_t {
    kDial,          // `data`: the number, dial modifier T or P removed
    kAnswer,        // take the caller that rang
    kHangUp,        // end the call or the attempt at one; harmless when there is none
    kSend,          // `data`: bytes for the remote, exactly as the DTE sent them
    kRefuseCaller,  // turn away the caller incoming_call just announced, or the one ringing
  };
  Kind kind;
  std::string data;
  bool operator==(const NetAction&) const = default;
};

class HayesModem {
 public:
  enum class State : uint8_t {
    kCommand,        // on hook, reading command lines; may be ringing
    kDialing,        // waiting for the network to connect or fail, at most S7 seconds
    kAnswering,      // off hook for a caller, at most S7 seconds
    kOnline,         // data passes both ways; "+++" with guard times escapes
    kOnlineCommand,  // the call stays up while command lines are read
  };

  static constexpr int kRegisterCount = 32;  // S0 to S31
  static constexpr int64_t kRingPeriodUs = 3'000'000;
  static constexpr size_t kMaxCommandLine = 255;  // longer lines are an ERROR
  static constexpr int kDefaultSpeed = 2400;
  // A guard time counts as kept when it falls short by less than one unit of S12. The DTE
  // times its pauses from before its bytes reach the line, so a one-second pause around
  // "+++" can measure a few microseconds under a second here.
  static constexpr int64_t kGuardSlackUs = 20'000;

  HayesModem();

  // --- DTE side ---------------------------------------------------------------------------
  // Bytes the DTE sent at `now_us`. What fell due before them is settled first.
  void from_dte(std::string_view bytes, int64_t now_us);
  void set_dtr(bool on, int64_t now_us);
  // The UART's speed, named in CONNECT.
  void set_speed(int baud) { speed_ = baud; }
  bool dcd() const;

  // Bytes for the DTE (echo, results, the remote's data), taken in order.
  size_t read_to_dte(uint8_t* buf, size_t cap);
  std::string take_to_dte();
  size_t to_dte_size() const { return out_.size() - out_pos_; }
  // All the DTE has yet to receive, counting the remote's data held while in command mode;
  // the backend stops reading the network when this grows large.
  size_t dte_backlog() const { return to_dte_size() + held_.size(); }

  // --- Network side -----------------------------------------------------------------------
  void connected(int64_t now_us);
  // A failed dial. `reason` ("bbs.example: no such host"), when given, goes to the DTE on a
  // line of its own before the result, under V1: CR LF and the reason, whose line the
  // result's own CR LF ends, so the result's bytes stay exactly those of the table.
  void refused(std::string_view reason = {});    // the host turned the call away: BUSY
  void not_found(std::string_view reason = {});  // no such host, or no way there: NO CARRIER
  void timed_out(std::string_view reason = {});  // the network gave up waiting: NO ANSWER
  void remote_data(std::string_view bytes);
  // NO CARRIER; DCD stays on S10 tenths of a second more when a call was up, unless the DTE
  // was still sending: then DCD drops at once and what it sends on is dropped.
  void remote_closed();
  // The backend ends the call itself (the program found the call still up after its hang-up
  // string and a DTR drop): NO CARRIER, and DCD drops at once.
  void drop_call();
  // A caller on the listening port; it rings, is answered or is refused.
  void incoming_call(int64_t now_us);
  // The caller that was ringing went away before it was answered.
  void caller_hung_up();
  std::vector<NetAction> take_actions();

  // --- Time -------------------------------------------------------------------------------
  void advance(int64_t now_us);
  // When `advance` is next due (a ring, a call's time-out, the guard time after "+++", the end
  // of DCD's hold after the remote hung up); -1 for never.
  int64_t deadline() const;

  // --- Inspection -------------------------------------------------------------------------
  State state() const { return state_; }
  bool ringing() const { return ringing_; }
  int reg(int n) const { return s_[n]; }

 private:
  enum class Phase : uint8_t { kSeekA, kSeekT, kLine };
  enum class Step : uint8_t { kNext, kError, kStop };  // what a command leaves to the line

  void reset_settings();
  bool draining(int64_t now_us);
  void command_byte(uint8_t b);
  void online_byte(uint8_t b, int64_t now_us);
  void execute(std::string_view line);
  Step run_letter(char letter, bool ampersand, std::string_view line, size_t& i);
  Step s_register(std::string_view line, size_t& i);
  Step dial(std::string_view rest);

  Step cmd_answer(int);
  Step cmd_echo(int v);
  Step cmd_hang_up(int);
  Step cmd_info(int);
  Step cmd_speaker(int);
  Step cmd_online(int);
  Step cmd_quiet(int v);
  Step cmd_verbose(int v);
  Step cmd_extended(int v);
  Step cmd_reset(int);
  Step cmd_dcd(int v);
  Step cmd_dtr(int v);

  void report(Result r);
  void reason_line(std::string_view reason);
  void info_line(const std::string& text);
  void ring();
  void answer_caller();
  void go_online();
  void end_call();
  void emit(NetAction::Kind kind, std::string_view data = {});
  bool call_up() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
  // The silence needed before and after the escape (S12 in fiftieths, less the slack).
  int64_t guard_us() const {
    return std::max<int64_t>(0, int64_t(s_[12]) * 20'000 - kGuardSlackUs);
  }

  // Settings (Z and &F restore them).
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int x_level_ = 4;
  int speaker_ = 1;
  int dcd_mode_ = 1;  // &C
  int dtr_mode_ = 2;  // &D
  uint8_t s_[kRegisterCount] = {};

  State state_ = State::kCommand;
  int64_t now_us_ = 0;
  int speed_ = kDefaultSpeed;
  bool dtr_ = false;

  Phase phase_ = Phase::kSeekA;
  std::string line_, last_line_;
  bool line_overflow_ = false;
  int64_t command_time_us_ = -1;  // when the last command line was executed

  int64_t call_deadline_us_ = -1;  // dialling or answering gives up then
  // After the remote hung up: DCD stays on until then (-1: no hold). A command line or a DTR
  // drop ends the hold, since the DTE is then dealing with the modem already.
  int64_t carrier_hold_us_ = -1;
  bool have_caller_ = false;       // answering: the network has been told to take the caller
  bool ringing_ = false;
  int64_t next_ring_us_ = -1;

  int64_t last_dte_us_ = 0;  // on line: when the DTE last sent a byte (or the call came up)
  int64_t last_data_us_ = -1;  // when the DTE last sent a byte on this call; -1: none yet
  // After the remote hung up on a DTE still sending: when its last byte came, all of them
  // dropped until one comes a guard time later (-1: not draining).
  int64_t drain_from_us_ = -1;
  int escape_count_ = 0;     // escape characters seen in a row with the guard time before
  int64_t escape_deadline_us_ = -1;

  std::string out_;  // for the DTE, from out_pos_
  size_t out_pos_ = 0;
  std::string held_;  // the remote's data while in command mode on line
  std::vector<NetAction> actions_;
};

}  // namespace platform::modem
