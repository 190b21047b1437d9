#include "platform/modem/hayes_modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace platform::modem {

namespace {

// The registers Z and &F restore; the others read 0.
struct RegisterDefault {
  int n;
  uint8_t value;
};
constexpr RegisterDefault kRegisterDefaults[] = {
    {0, 0},    // rings before answering; 0: never by itself
    {1, 0},    // rings counted
    {2, 43},   // escape character '+'; above 127 disables the escape
    {3, 13},   // end of command line, and CR of results
    {4, 10},   // LF of results
    {5, 8},    // backspace in a command line
    {6, 2},    // seconds of dial tone wait (kept, never used)
    {7, 50},   // seconds to wait for the connection
    {8, 2},    // comma pause (kept, never used)
    {9, 6},    // carrier detect time (kept, never used)
    {10, 14},  // tenths of a second DCD stays on after the remote hangs up
    {11, 95},  // tone duration (kept, never used)
    {12, 50},  // guard time around the escape, fiftieths of a second
};

constexpr const char* kIdentity = "VARNOKET BUILT-IN MODEM";

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// value := {digit}; absent digits read as 0
bool read_value(std::string_view line, size_t& i, int& value) {
  value = 0;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
    value = value * 10 + (line[i++] - '0');
    if (value > 999) return false;
  }
  return true;
}

}  // namespace

HayesModem::HayesModem() { reset_settings(); }

void HayesModem::reset_settings() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  x_level_ = 4;
  speaker_ = 1;
  dcd_mode_ = 1;
  dtr_mode_ = 2;
  std::fill(std::begin(s_), std::end(s_), uint8_t(0));
  for (const RegisterDefault& d : kRegisterDefaults) s_[d.n] = d.value;
}

bool HayesModem::dcd() const { return dcd_mode_ == 0 || call_up() || carrier_hold_us_ >= 0; }

// --- Output ---------------------------------------------------------------------------------

size_t HayesModem::read_to_dte(uint8_t* buf, size_t cap) {
  const size_t n = std::min(cap, to_dte_size());
  std::memcpy(buf, out_.data() + out_pos_, n);
  out_pos_ += n;
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ >= 65536 && out_pos_ * 2 >= out_.size()) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  return n;
}

std::string HayesModem::take_to_dte() {
  std::string s = out_.substr(out_pos_);
  out_.clear();
  out_pos_ = 0;
  return s;
}

std::vector<NetAction> HayesModem::take_actions() {
  std::vector<NetAction> a;
  a.swap(actions_);
  return a;
}

void HayesModem::emit(NetAction::Kind kind, std::string_view data) {
  if (kind == NetAction::Kind::kSend && !actions_.empty() &&
      actions_.back().kind == NetAction::Kind::kSend) {
    actions_.back().data.append(data);
    return;
  }
  actions_.push_back({kind, std::string(data)});
}

void HayesModem::report(Result r) {
  if (quiet_) return;
  out_ += format_result(r, speed_, {verbose_, x_level_, char(s_[3]), char(s_[4])});
}

void HayesModem::info_line(const std::string& text) {
  if (verbose_) out_ += {char(s_[3]), char(s_[4])};
  out_ += text;
  out_ += {char(s_[3]), char(s_[4])};
}

// --- DTE side -------------------------------------------------------------------------------

void HayesModem::from_dte(std::string_view bytes, int64_t now_us) {
  advance(now_us);
  size_t online_from = bytes.size();  // once on line, the rest goes to the remote as one piece
  for (size_t k = 0; k < bytes.size(); ++k) {
    const uint8_t b = uint8_t(bytes[k]);
    switch (state_) {
      case State::kOnline:
        if (online_from == bytes.size()) online_from = k;
        online_byte(b, now_us);
        break;
      case State::kDialing:
      case State::kAnswering:
        // A key typed after the command abandons the call attempt and is itself dropped.
        // What came with the command line (the LF of a CR LF) does not count as typed.
        if (now_us > command_time_us_) {
          end_call();
          report(Result::kNoCarrier);
        }
        break;
      case State::kCommand:
        if (draining(now_us)) break;
        command_byte(b);
        break;
      case State::kOnlineCommand:
        command_byte(b);
        break;
    }
  }
  if (online_from < bytes.size()) emit(NetAction::Kind::kSend, bytes.substr(online_from));
}

// The escape: S2 three times, with at least the guard time of silence before the first and
// after the third, and less than the guard time between them.
void HayesModem::online_byte(uint8_t b, int64_t now_us) {
  const int64_t guard = guard_us();
  const int esc = s_[2];
  if (escape_count_ == 3) {  // the silence after the escape was broken
    escape_count_ = 0;
    escape_deadline_us_ = -1;
  }
  if (esc <= 127 && b == esc) {
    const int64_t gap = now_us - last_dte_us_;
    if (escape_count_ > 0 && (guard == 0 || gap < guard))  // no guard time: no timing at all
      ++escape_count_;
    else
      escape_count_ = gap >= guard ? 1 : 0;
    if (escape_count_ == 3) escape_deadline_us_ = now_us + guard;
  } else {
    escape_count_ = 0;
  }
  last_dte_us_ = last_data_us_ = now_us;
}

// After the remote hung up on a DTE that was sending, what the DTE goes on sending is the data
// of a call that has gone, not command lines: a file's bytes would otherwise dial ("A/"
// repeats the dial), reset or hang up at random. Such bytes are dropped for as long as they
// keep coming less than the guard time apart; the first after a guard time's silence is read
// as a command again (the DTE has stopped and is dealing with the modem).
bool HayesModem::draining(int64_t now_us) {
  if (drain_from_us_ < 0) return false;
  if (now_us - drain_from_us_ >= guard_us()) {
    drain_from_us_ = -1;
    return false;
  }
  drain_from_us_ = now_us;
  return true;
}

void HayesModem::command_byte(uint8_t b) {
  if (echo_) out_ += char(b);
  const char c = char(b & 0x7F);  // the DTE may send with parity
  switch (phase_) {
    case Phase::kSeekA:
      if (upper(c) == 'A') phase_ = Phase::kSeekT;
      break;
    case Phase::kSeekT:
      if (upper(c) == 'T') {
        phase_ = Phase::kLine;
        line_.clear();
        line_overflow_ = false;
      } else if (c == '/') {  // "A/" repeats the last line at once
        phase_ = Phase::kSeekA;
        command_time_us_ = now_us_;
        carrier_hold_us_ = -1;
        execute(last_line_);
      } else if (upper(c) != 'A') {
        phase_ = Phase::kSeekA;
      }
      break;
    case Phase::kLine:
      if (c == char(s_[3])) {
        phase_ = Phase::kSeekA;
        if (line_overflow_) {
          report(Result::kError);
        } else {
          last_line_ = line_;
          command_time_us_ = now_us_;
          carrier_hold_us_ = -1;
          execute(line_);
        }
      } else if (c == char(s_[5])) {
        if (!line_.empty()) line_.pop_back();
      } else if (c >= 32 && c < 127) {
        if (line_.size() < kMaxCommandLine)
          line_ += c;
        else
          line_overflow_ = true;
      }
      break;
  }
}

void HayesModem::set_dtr(bool on, int64_t now_us) {
  advance(now_us);
  const bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped) return;
  carrier_hold_us_ = -1;
  drain_from_us_ = -1;
  if (dtr_mode_ == 1 && state_ == State::kOnline) {
    state_ = State::kOnlineCommand;
    phase_ = Phase::kSeekA;
    report(Result::kOk);
  } else if (dtr_mode_ == 2 && state_ != State::kCommand) {
    // No result: the DTE that dropped DTR is not listening, and a late NO CARRIER would be
    // read as the answer to its next dial.
    end_call();
  }
}

// --- Command lines --------------------------------------------------------------------------

// line := {command}; blanks anywhere are ignored. The first bad command ends the line with
// ERROR; the commands before it stay done.
void HayesModem::execute(std::string_view raw) {
  std::string line;
  for (char c : raw)
    if (c != ' ') line += c;
  size_t i = 0;
  while (i < line.size()) {
    char c = upper(line[i++]);
    bool ampersand = false;
    if (c == '&') {
      if (i == line.size()) return report(Result::kError);
      ampersand = true;
      c = upper(line[i++]);
    }
    Step step;
    if (!ampersand && c == 'D')
      step = dial(std::string_view(line).substr(i));
    else if (!ampersand && c == 'S')
      step = s_register(line, i);
    else
      step = run_letter(c, ampersand, line, i);
    if (step == Step::kError) return report(Result::kError);
    if (step == Step::kStop) return;
  }
  report(Result::kOk);
}

// command := letter [value] | "&" letter [value], value at most the row's limit
HayesModem::Step HayesModem::run_letter(char letter, bool ampersand, std::string_view line,
                                        size_t& i) {
  struct Row {
    char letter;
    bool ampersand;
    int max;
    Step (HayesModem::*run)(int);
  };
  static constexpr Row kRows[] = {
      {'A', false, 0, &HayesModem::cmd_answer},   {'E', false, 1, &HayesModem::cmd_echo},
      {'H', false, 0, &HayesModem::cmd_hang_up},  {'I', false, 9, &HayesModem::cmd_info},
      {'M', false, 3, &HayesModem::cmd_speaker},  {'O', false, 0, &HayesModem::cmd_online},
      {'Q', false, 1, &HayesModem::cmd_quiet},    {'V', false, 1, &HayesModem::cmd_verbose},
      {'X', false, 4, &HayesModem::cmd_extended}, {'Z', false, 0, &HayesModem::cmd_reset},
      {'C', true, 1, &HayesModem::cmd_dcd},       {'D', true, 2, &HayesModem::cmd_dtr},
      {'F', true, 0, &HayesModem::cmd_reset},
  };
  for (const Row& row : kRows) {
    if (row.letter != letter || row.ampersand != ampersand) continue;
    int value;
    if (!read_value(line, i, value) || value > row.max) return Step::kError;
    return (this->*row.run)(value);
  }
  return Step::kError;
}

// s_register := "S" n "=" [value] | "S" n "?"
HayesModem::Step HayesModem::s_register(std::string_view line, size_t& i) {
  const size_t start = i;
  int n;
  if (!read_value(line, i, n) || i == start || n >= kRegisterCount || i == line.size())
    return Step::kError;
  const char op = line[i++];
  if (op == '?') {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", s_[n]);
    info_line(text);
    return Step::kNext;
  }
  int value;
  if (op != '=' || !read_value(line, i, value) || value > 255) return Step::kError;
  s_[n] = uint8_t(value);
  return Step::kNext;
}

// dial := "D" ["T" | "P"] number; the number runs to the end of the line.
HayesModem::Step HayesModem::dial(std::string_view rest) {
  if (state_ != State::kCommand) return Step::kError;
  if (!rest.empty() && (upper(rest.front()) == 'T' || upper(rest.front()) == 'P'))
    rest.remove_prefix(1);
  if (rest.empty()) return Step::kError;
  if (ringing_) {
    emit(NetAction::Kind::kRefuseCaller);
    ringing_ = false;
    s_[1] = 0;
  }
  emit(NetAction::Kind::kDial, rest);
  state_ = State::kDialing;
  call_deadline_us_ = now_us_ + int64_t(s_[7]) * 1'000'000;
  return Step::kStop;
}

HayesModem::Step HayesModem::cmd_answer(int) {
  if (state_ != State::kCommand) return Step::kError;
  if (ringing_) {
    answer_caller();
  } else {
    // Off hook with nobody there: a caller within S7 seconds is taken at once.
    state_ = State::kAnswering;
    have_caller_ = false;
    call_deadline_us_ = now_us_ + int64_t(s_[7]) * 1'000'000;
  }
  return Step::kStop;
}

HayesModem::Step HayesModem::cmd_echo(int v) {
  echo_ = v;
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_hang_up(int) {
  if (state_ != State::kCommand) end_call();
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_info(int) {
  info_line(kIdentity);
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_speaker(int v) {
  speaker_ = v;  // there is no speaker; the setting is only kept
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_online(int) {
  if (state_ != State::kOnlineCommand) {
    report(Result::kNoCarrier);
    return Step::kStop;
  }
  go_online();
  return Step::kStop;
}

HayesModem::Step HayesModem::cmd_quiet(int v) {
  quiet_ = v;
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_verbose(int v) {
  verbose_ = v;
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_extended(int v) {
  x_level_ = v;
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_reset(int) {
  if (state_ != State::kCommand) end_call();
  reset_settings();
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_dcd(int v) {
  dcd_mode_ = v;
  return Step::kNext;
}

HayesModem::Step HayesModem::cmd_dtr(int v) {
  dtr_mode_ = v;
  return Step::kNext;
}

// --- Calls ----------------------------------------------------------------------------------

void HayesModem::ring() {
  report(Result::kRing);
  if (s_[1] < 255) ++s_[1];
  if (s_[0] > 0 && s_[1] >= s_[0])
    answer_caller();
  else
    next_ring_us_ = now_us_ + kRingPeriodUs;
}

void HayesModem::answer_caller() {
  emit(NetAction::Kind::kAnswer);
  ringing_ = false;
  s_[1] = 0;
  have_caller_ = true;
  state_ = State::kAnswering;
  call_deadline_us_ = now_us_ + int64_t(s_[7]) * 1'000'000;
}

void HayesModem::go_online() {
  state_ = State::kOnline;
  last_dte_us_ = now_us_;
  last_data_us_ = drain_from_us_ = -1;
  escape_count_ = 0;
  escape_deadline_us_ = -1;
  report(Result::kConnect);
  out_ += held_;
  held_.clear();
}

void HayesModem::end_call() {
  emit(NetAction::Kind::kHangUp);
  state_ = State::kCommand;
  phase_ = Phase::kSeekA;
  have_caller_ = false;
  call_deadline_us_ = -1;
  escape_count_ = 0;
  escape_deadline_us_ = -1;
  held_.clear();
}

void HayesModem::connected(int64_t now_us) {
  advance(now_us);
  if (state_ != State::kDialing && state_ != State::kAnswering) {
    emit(NetAction::Kind::kHangUp);  // too late: the attempt was given up
    return;
  }
  have_caller_ = false;
  call_deadline_us_ = -1;
  go_online();
}

void HayesModem::refused(std::string_view reason) {
  if (state_ != State::kDialing) return;
  end_call();
  reason_line(reason);
  report(Result::kBusy);
}

void HayesModem::not_found(std::string_view reason) {
  if (state_ != State::kDialing) return;
  end_call();
  reason_line(reason);
  report(Result::kNoCarrier);
}

void HayesModem::timed_out(std::string_view reason) {
  if (state_ != State::kDialing) return;
  end_call();
  reason_line(reason);
  report(Result::kNoAnswer);
}

// No CR LF after the reason: a blank line between it and the result would read as the empty
// result line ("\r\n\r\n") to a DTE matching results, and swallow the result's first CR LF.
void HayesModem::reason_line(std::string_view reason) {
  if (quiet_ || !verbose_ || reason.empty()) return;
  out_ += {char(s_[3]), char(s_[4])};
  out_.append(reason);
}

void HayesModem::drop_call() {
  carrier_hold_us_ = -1;
  if (state_ == State::kCommand) return;
  end_call();
  report(Result::kNoCarrier);
}

void HayesModem::remote_data(std::string_view bytes) {
  if (state_ == State::kOnline)
    out_.append(bytes);
  else if (state_ == State::kOnlineCommand)
    held_.append(bytes);
}

// The result goes to the DTE at once; DCD follows it S10 tenths of a second later, so that a
// DTE which hangs up on losing DCD, and drops what it has not read yet, has had time to read
// the NO CARRIER first. A DTE still sending (a byte within the guard time) reads no results:
// DCD drops at once to tell it, and what it sends on is drained (draining()).
void HayesModem::remote_closed() {
  if (state_ == State::kCommand) return;
  const bool was_up = call_up();
  const bool sending = state_ == State::kOnline && last_data_us_ >= 0 &&
                       now_us_ - last_data_us_ < guard_us();
  end_call();
  report(Result::kNoCarrier);
  if (sending)
    drain_from_us_ = last_data_us_;
  else if (was_up && s_[10] > 0)
    carrier_hold_us_ = now_us_ + int64_t(s_[10]) * 100'000;
}

void HayesModem::incoming_call(int64_t now_us) {
  advance(now_us);
  if (state_ == State::kCommand && !ringing_) {
    ringing_ = true;
    s_[1] = 0;
    ring();
  } else if (state_ == State::kAnswering && !have_caller_) {
    emit(NetAction::Kind::kAnswer);
    have_caller_ = true;
  } else {
    emit(NetAction::Kind::kRefuseCaller);
  }
}

void HayesModem::caller_hung_up() {
  if (ringing_) {
    ringing_ = false;
    s_[1] = 0;
  } else if (state_ == State::kAnswering && have_caller_) {
    end_call();
    report(Result::kNoCarrier);
  }
}

// --- Time -----------------------------------------------------------------------------------

void HayesModem::advance(int64_t now_us) {
  now_us_ = now_us;
  if (state_ == State::kOnline && escape_deadline_us_ >= 0 && now_us >= escape_deadline_us_) {
    escape_count_ = 0;
    escape_deadline_us_ = -1;
    state_ = State::kOnlineCommand;
    phase_ = Phase::kSeekA;
    report(Result::kOk);
  }
  if ((state_ == State::kDialing || state_ == State::kAnswering) && now_us >= call_deadline_us_) {
    const Result r = state_ == State::kDialing ? Result::kNoAnswer : Result::kNoCarrier;
    end_call();
    report(r);
  }
  if (carrier_hold_us_ >= 0 && now_us >= carrier_hold_us_) carrier_hold_us_ = -1;
  if (state_ == State::kCommand && ringing_ && now_us >= next_ring_us_) ring();
}

int64_t HayesModem::deadline() const {
  switch (state_) {
    case State::kDialing:
    case State::kAnswering:
      return call_deadline_us_;
    case State::kOnline:
      return escape_deadline_us_;
    case State::kCommand: {
      int64_t d = ringing_ ? next_ring_us_ : -1;
      if (carrier_hold_us_ >= 0 && (d < 0 || carrier_hold_us_ < d)) d = carrier_hold_us_;
      return d;
    }
    case State::kOnlineCommand:
      return -1;
  }
  return -1;
}

}  // namespace platform::modem
