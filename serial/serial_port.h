// The serial port driver: programs the 8250 of COM1 or COM2 from CommParams, receives into a
// 1024-byte ring in the port's interrupt handler, sends by polling the transmitter, does
// XON/XOFF both ways, and keeps the one shared time-out counter that the tick hook (1Ch)
// counts down. Times are timer ticks (18.2 a second) unless a name says seconds. The modem
// strings and the wait for result lines are in modem.h.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace serial {

// The line parameters; the configuration file, the Parameters menu and the directory change
// them, the driver and the modem layer read them whenever they program the port.
struct CommParams {
  int port = 1;            // 1 = COM1, 2 = COM2
  int parity = 2;          // 0 none, 1 odd, 2 even
  int stop_bits = 1;       // 1 or 2
  int word_length = 7;     // 5 to 8 data bits (the program offers 7 and 8)
  int baud = 2400;         // kMinSpeed to kMaxSpeed, most often one of kStandardSpeeds
  int timeout_seconds = 10;  // allowed to receive_char and send_char
  int xon_xoff = 1;        // flow control both ways
  char dial_mode = 'T';    // T tone, P pulse: the fourth letter of the dial prefix
  int rts_cts = 0;         // RTS/CTS flow control, by the line itself; not stored in the file
};

// The speeds lines are commonly run at: the menu's cycle (110 to 2400), the faster ones of
// modems and serial consoles, which the divisor latch holds, and those of today's boards and
// USB adapters above 115200, which it cannot. Any other whole speed from kMinSpeed to
// kMaxSpeed may be asked for too; the device says whether it runs at it.
constexpr int kStandardSpeeds[] = {
    110,     150,     300,     600,     1200,    2400,    4800,    9600,    19200,   38400,
    57600,   115200,  230400,  460800,  500000,  576000,  921600,  1000000, 1152000, 1500000,
    2000000, 2500000, 3000000, 3500000, 4000000,
};
constexpr int kMinSpeed = 50;  // the slowest speed a termios line has
constexpr int kMaxSpeed = 4000000;
constexpr bool is_standard_speed(int baud) {
  for (int b : kStandardSpeeds)
    if (b == baud) return true;
  return false;
}
constexpr bool is_line_speed(int baud) { return baud >= kMinSpeed && baud <= kMaxSpeed; }
static_assert(is_standard_speed(115200) && is_standard_speed(921600) && !is_standard_speed(12345));

// The modem-control lines the program holds up while a port is open: the command line's
// --dtr and --rts at start, the terminal's keys later. A hang-up's DTR drop puts DTR back as
// this says.
struct ControlLines {
  bool dtr = true;
  bool rts = true;
};
inline ControlLines control_lines;

constexpr int kRxBufferSize = 1024;
constexpr int kXoffAbove = 768;  // XOFF once more than this many characters are held
constexpr int kXonBelow = 256;   // XON once a read leaves fewer than this
constexpr uint8_t kXon = 0x11;   // DC1
constexpr uint8_t kXoff = 0x13;  // DC3
// What send_char holds while the peer's XOFF holds the line (typed keys, a script's text).
constexpr int kTxQueueSize = 4096;

struct SerialState {
  uint8_t rx_buffer[kRxBufferSize] = {};
  // Positions are indexes into rx_buffer; kRxBufferSize is "just past the last byte". Each
  // wraps lazily, only when it is about to be used. Equal positions mean empty.
  uint16_t rx_write = 0;  // advanced only by the receive handler
  uint16_t rx_read = 0;   // advanced only by the main program
  int16_t rx_count = 0;   // characters held, for flow control
  int xoff_sent = 0;      // we sent XOFF and owe the peer an XON
  int peer_hold = 0;      // the peer sent XOFF: sending waits for its XON
  uint16_t timeout_ticks = 0;  // the shared time-out counter; 0 = expired
  // Characters held back while the peer holds the line: tx_count of them from tx_head, in
  // order. They go out on the peer's XON, or when the hold has lasted timeout_seconds
  // (hold_ticks counts it while something is queued, from the hold's XOFF or the first
  // character queued, whichever is later), whichever comes first.
  uint8_t tx_queue[kTxQueueSize] = {};
  uint16_t tx_head = 0;
  uint16_t tx_count = 0;
  uint16_t hold_ticks = 0;
  uint8_t line_control = 0;    // the line control value last written (DLAB clear)
  // The vector each port's interrupt had before the driver first replaced it (index port - 1);
  // null until saved. Both are kept so that a port change gives every vector back.
  platform::Handler saved_serial_vector[2] = {nullptr, nullptr};
  platform::Handler saved_tick_vector = nullptr;  // the 1Ch vector found; null until saved
  int open_port = 0;  // the port serial_open last programmed; 0 before the first
};

inline CommParams comm_params;
inline SerialState serial_state;

// The serial library back to the values the program is loaded with: CommParams, the driver's
// state and the modem layer's hooks.
void reset_serial();

// COM1's registers at 3F8h, COM2's at 2F8h.
constexpr uint16_t port_base(int port) { return uint16_t(0x3F8 - (port - 1) * 0x100); }
// The port the UART was last programmed for (a port cycled in the menu takes over only when
// it is opened), or the configured one before the first serial_open.
int port_in_use();
// Data Carrier Detect of the port in use (modem status register bit 7).
bool carrier_detect();

// Whether everything written has left the transmitter (line status bit 6): false while the
// line has not taken it, as when the far side stops reading.
bool transmitter_drained();
// Drops what the transmitter still holds (the FIFO's transmit clear).
void clear_transmitter();
// Data Terminal Ready low for a second, then back as control_lines has it: a modem set to
// &D2 hangs up.
void drop_dtr();
// Whether the port in use has DTR and RTS lines that reach something.
bool control_lines_present();
// DTR and RTS of the port in use set as control_lines says (after it is changed).
void apply_control_lines();
// Whether RTS/CTS flow control is on at the port in use (the line took it).
bool hardware_flow_on();
// How long send_break holds the break.
constexpr int64_t kBreakUs = 250'000;
// Holds the line of the port in use in the break state for kBreakUs, delivering interrupts
// meanwhile; false, and nothing done, when the line cannot send a break.
bool send_break();
// Ends the connection of the port in use where its line can (see platform::Line::disconnect).
void disconnect_line();
// Whether the port in use has a line behind it at all.
bool line_present();

// The line control value for the current CommParams (DLAB clear), and the divisor latch:
// 115200 / baud, or 0 when the latch cannot hold the speed (the UART then carries it beside
// the latch: platform::Uart::set_exact_speed).
uint8_t line_control_value();
uint16_t divisor_for(int baud);

void tick_hook_install();
void tick_hook_remove();
// Programs the port from CommParams. What the line refuses is not kept there: a speed it
// cannot run at gives way to the one it runs on (the line says why in a notice), and RTS/CTS
// flow control it cannot do is turned off (rts_cts cleared).
void serial_open();
void serial_restore_vector();

void receive_flush();
// Whether a received character waits, after delivering what is pending (inline: the
// terminal loop asks once a byte).
inline int receive_ready() {
  platform::pc().deliver_pending();
  return serial_state.rx_write != serial_state.rx_read;
}
int receive_char();
// The received characters waiting one after the other in the ring, without waiting or taking
// them; take_received(n) then takes the first n, as n calls of receive_char would. The run
// stops before a character whose read would send our XON (receive_char takes that one), so it
// is empty then, as when nothing waits. For the terminal loop, which shows a run at a time.
std::span<const uint8_t> received_run();
void take_received(size_t n);
// receive_byte_within's value for a wait that ran out.
constexpr int kNoByte = -1;
// The next byte (0-255) within `seconds` of the shared counter, loaded for them in place of
// timeout_seconds (which is left as it is); kNoByte when the wait ran out with nothing
// received. A byte that came with the last tick is a byte, a NUL too: for the transfer
// engines, to which a NUL is data.
int receive_byte_within(int seconds);
// The bytes waiting in the ring, up to `max` of them, taken in one go without waiting (XON
// sent as receive_byte_within would): for the streaming engines, which read megabytes.
// Returns how many.
int receive_waiting(uint8_t* out, int max);
// receive_char with a time-out of its own, as receive_byte_within, but 0 for an expired wait
// and bytes 80h-FFh negative, as receive_char gives them.
int receive_char_within(int seconds);
// Sends one character. While the peer holds the line with XOFF it is queued (and sent on the
// peer's XON or when the hold times out) and the call returns at once; only a full queue
// waits, up to timeout_seconds. 1 when sent or queued, 0 when the time-out expired.
int send_char(int c);
// Sends one character at once, whatever the peer's hold (after what is queued, so the order
// stays): our own XON and XOFF, and the modem's command strings, which must reach the modem
// whole and on time. Waits only for the transmitter, up to timeout_seconds.
int send_char_now(int c);
// Sends one character only if that needs no waiting: the transmitter takes it now, or the
// peer's hold queues it with room to spare. 0, and nothing sent, otherwise. For what the
// program sends by itself (a terminal's answers), which must never stall it.
int send_char_if_ready(int c);
// send_char_if_ready for a run of bytes: as many as go without waiting, in order; returns
// how many. The transmitter takes what it has room for in one block write.
int send_chars_if_ready(const uint8_t* bytes, int n);
// Characters queued behind the peer's hold, not yet sent.
int transmit_queued();
// Sends what is queued at once, whatever the peer's hold: the program is ending, and what
// the user typed must not be lost with it.
void transmit_flush_now();
void load_timeout(int seconds);

}  // namespace serial
