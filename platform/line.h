// A line backend: what sits behind one COM port's UART (a serial device, a pty, a TCP cable,
// the built-in modem, or a test's fake line). The UART model (uart.h) is its only user. All
// calls are non-blocking; the host's wait (host.h) sleeps until a line has something to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct LineFormat {
  int baud = 2400;
  int data_bits = 7;
  char parity = 'E';  // 'N', 'O', 'E', 'M' (mark), 'S' (space)
  int stop_bits = 1;
  bool operator==(const LineFormat&) const = default;
};

class Line {
 public:
  virtual ~Line() = default;

  // What the user calls the line in messages ("/dev/ttyUSB0", "pty:/tmp/a", "modem").
  virtual std::string name() const = 0;

  virtual void configure(const LineFormat& format) = 0;
  virtual void set_control(bool dtr, bool rts) = 0;
  virtual bool carrier() = 0;

  // After configure: whether the line refused the speed (one the device cannot run at). It
  // then runs on at `kept_baud`, the speed it had, with the rest of the format applied, and
  // has said why through take_notice. Asking again takes the answer.
  virtual bool speed_refused(int& /*kept_baud*/) { return false; }
  // Whether DTR and RTS (set_control) reach modem-control lines at all.
  virtual bool has_control_lines() { return false; }
  // RTS/CTS flow control by the line itself; false when it cannot do it.
  virtual bool set_hardware_flow(bool on) { return !on; }
  // Holds the line in the break (spacing) state until called with false; false when the line
  // cannot send a break.
  virtual bool set_break(bool on) { return !on; }

  // Received bytes that have arrived, at most `cap`; 0 when none. Never blocks.
  virtual size_t read(uint8_t* buf, size_t cap) = 0;
  // Bytes the line takes now, at most `n`; fewer (even 0) when it cannot take more yet.
  virtual size_t write(const uint8_t* buf, size_t n) = 0;

  // Lines with timers of their own (the built-in modem's rings and time-outs) say when they
  // next need `service`; -1 for never. Times are the host clock's microseconds.
  virtual int64_t next_deadline_us() { return -1; }
  virtual void service(int64_t /*now_us*/) {}

  // A one-line event the user should be told about once (an unplugged device), naming the
  // line but not the COM port (the program adds that); empty if none.
  virtual std::string take_notice() { return {}; }

  // Ends whatever connection the line holds, where the line can (the built-in modem's call,
  // a TCP cable's connection): for a hang-up that neither the modem's command string nor a
  // DTR drop achieved. The carrier goes down.
  virtual void disconnect() {}

  // The size of the terminal the program shows the far end's text in, for a line that can
  // tell the far end (telnet's NAWS through the built-in modem, a pty's window size). Not
  // called for the glass teletype, which has no screen to address.
  virtual void set_window_size(int /*columns*/, int /*rows*/) {}
};

}  // namespace platform
