// The serial port driver: programs the 8250 of COM1 or COM2 from CommParams, receives into a
// 1024-byte ring in the port's interrupt handler, sends by polling the transmitter, does
// XON/XOFF both ways, and keeps the one shared time-out counter that the tick hook (1Ch)
// counts down. Times are timer ticks (18.2 a second) unless a name says seconds. The modem
// strings and the wait for result lines are in modem.h.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace serial {

// The line parameters; the configuration file, the Parameters menu and the directory change
// them, the driver and the modem layer read them whenever they program the port.
struct CommParams {
  int port = 1;            // 1 = COM1, 2 = COM2
  int parity = 2;          // 0 none, 1 odd, 2 even
  int stop_bits = 1;       // 1 or 2
  int word_length = 7;     // 5 to 8 data bits (the program offers 7 and 8)
  int baud = 2400;         // 110, 150, 300, 600, 1200 or 2400
  int timeout_seconds = 10;  // allowed to receive_char and send_char
  int xon_xoff = 1;        // flow control both ways
  char dial_mode = 'T';    // T tone, P pulse: the fourth letter of the dial prefix
};

constexpr int kRxBufferSize = 1024;
constexpr int kXoffAbove = 768;  // XOFF once more than this many characters are held
constexpr int kXonBelow = 256;   // XON once a read leaves fewer than this
constexpr uint8_t kXon = 0x11;   // DC1
constexpr uint8_t kXoff = 0x13;  // DC3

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

// The line control value for the current CommParams (DLAB clear), and the divisor latch.
uint8_t line_control_value();
uint16_t divisor_for(int baud);

void tick_hook_install();
void tick_hook_remove();
void serial_open();
void serial_restore_vector();

void receive_flush();
int receive_ready();
int receive_char();
int send_char(int c);
void load_timeout(int seconds);

}  // namespace serial
