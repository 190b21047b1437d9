#include "serial/serial_port.h"

#include "serial/modem.h"

#include <algorithm>
#include <cstring>

namespace serial {

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEoi = 0x20;

// UART register offsets from the base.
constexpr int kRbrThr = 0;  // divisor low byte while DLAB is set
constexpr int kIer = 1;     // divisor high byte while DLAB is set
constexpr int kIir = 2;  // the FIFO control register when written
constexpr int kLcr = 3;
constexpr int kMcr = 4;
constexpr int kLsr = 5;
constexpr int kMsr = 6;

constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kLsrThrEmpty = platform::Uart::kLsrThrEmpty;
constexpr uint8_t kMcrDtr = platform::Uart::kMcrDtr;
constexpr uint8_t kMcrRts = platform::Uart::kMcrRts;
constexpr uint8_t kMcrOut2 = platform::Uart::kMcrOut2;
constexpr uint8_t kMcrAutoFlow = platform::Uart::kMcrAutoFlow;
constexpr uint8_t kLcrBreak = platform::Uart::kLcrBreak;
constexpr uint8_t kIerReceivedData = 0x01;

// Parity codes for bits 3-5 of the line control register, by CommParams::parity.
constexpr uint8_t kParityBits[3] = {0x00, 0x08, 0x18};  // none, odd, even

constexpr int port_vector(int port) { return 0x0C - (port - 1); }
constexpr int port_irq(int port) { return 4 - (port - 1); }
static_assert(port_base(2) == 0x2F8 && port_vector(1) == platform::kCom1Vector &&
              port_vector(2) == platform::kCom2Vector && port_irq(2) == 3);

int valid_port(int port) { return port == 2 ? 2 : 1; }

// Storing one more would leave the positions equal, which reads as empty; so the ring takes
// 1024 characters when the read position is at the start and 1023 otherwise.
bool ring_full() {
  const SerialState& s = serial_state;
  if (s.rx_count >= kRxBufferSize) return true;
  const int w = s.rx_write == kRxBufferSize ? 0 : s.rx_write;
  return w + 1 == s.rx_read;
}

// XOFF from inside the handler. The transmitter only drains at wait points, which a handler
// never reaches, so if it is full we cannot wait for it here: xoff_sent stays clear and the
// next received character tries again.
void maybe_send_xoff(uint16_t base) {
  SerialState& s = serial_state;
  if (!comm_params.xon_xoff || s.xoff_sent || s.rx_count <= kXoffAbove) return;
  if (!(platform::inp(base + kLsr) & kLsrThrEmpty)) return;
  platform::outp(base + kRbrThr, kXoff);
  s.xoff_sent = 1;
}

bool held() { return comm_params.xon_xoff && serial_state.peer_hold; }

bool transmitter_ready(uint16_t base) { return platform::inp(base + kLsr) & kLsrThrEmpty; }

uint16_t hold_limit_ticks() { return platform::seconds_to_ticks(comm_params.timeout_seconds); }

// A wake-up at the tick the hold would time out on, so that what waits goes out although
// nothing else wakes the program.
void wake_at_hold_end() {
  const int left = int(hold_limit_ticks()) - int(serial_state.hold_ticks);
  platform::Machine& m = platform::pc();
  m.wake_at_tick(uint64_t(m.ticks()) + unsigned(std::max(left, 1)));
}

// Moves queued characters to the transmitter while the peer lets us and the transmitter takes
// them. Bounded work, no waiting: it runs in the handlers too.
void transmit_service() {
  SerialState& s = serial_state;
  if (s.tx_count == 0) return;
  if (held()) {
    if (s.hold_ticks < hold_limit_ticks()) {
      wake_at_hold_end();  // the hold may have begun after the queue did
      return;
    }
    s.peer_hold = 0;  // the hold timed out: it ends, and what waited goes
  }
  const uint16_t base = port_base(port_in_use());
  while (s.tx_count > 0 && transmitter_ready(base)) {
    platform::outp(base + kRbrThr, s.tx_queue[s.tx_head]);
    s.tx_head = uint16_t((s.tx_head + 1) % kTxQueueSize);
    --s.tx_count;
  }
  // The transmitter is full and the rest waits: look again at the next tick (the tick
  // handler comes back here), which a sleeping program would otherwise never see.
  if (s.tx_count > 0) {
    platform::Machine& m = platform::pc();
    m.wake_at_tick(uint64_t(m.ticks()) + 1);
  }
}

// A received XON or XOFF, with flow control on: the peer's hold begins or ends.
void flow_byte(uint8_t c) {
  SerialState& s = serial_state;
  if (c == kXoff) {
    if (!s.peer_hold) s.hold_ticks = 0;  // a new hold: its own time-out
    s.peer_hold = 1;
  } else {
    s.peer_hold = 0;
    transmit_service();
  }
}

// One received character per interrupt.
template <int kPort>
void receive_interrupt() {
  constexpr uint16_t base = port_base(kPort);
  SerialState& s = serial_state;
  platform::outp(kPicCommand, kEoi);
  if (s.open_port != kPort) {
    // A port we moved away from keeps its handler until shut-down; its bytes are not ours.
    platform::inp(base + kRbrThr);
    return;
  }
  if (ring_full()) {
    // Leave the byte in the receive register: nothing is dropped. The machine raises the
    // interrupt again at every delivery, so it is stored once a read has made room.
    maybe_send_xoff(base);
    return;
  }
  const uint8_t c = platform::inp(base + kRbrThr);
  if (comm_params.xon_xoff && (c == kXoff || c == kXon)) {
    flow_byte(c);
  } else {
    if (s.rx_write == kRxBufferSize) s.rx_write = 0;
    s.rx_buffer[s.rx_write++] = c;
    // rx_count is also decremented by receive_char; the handler runs only at the wait
    // points of the one thread, never between the read and write of that update, so both
    // changes are indivisible with respect to each other.
    ++s.rx_count;
  }
  maybe_send_xoff(base);
}

// How many characters can be stored one after the other from the write position before the
// ring is full (ring_full's two tests).
size_t ring_room_in_a_row() {
  const SerialState& s = serial_state;
  if (s.rx_count >= kRxBufferSize) return 0;
  const int w = s.rx_write == kRxBufferSize ? 0 : s.rx_write;
  const int to_end = kRxBufferSize - w;
  const int room = s.rx_read > w ? s.rx_read - 1 - w : to_end;
  return size_t(std::min(room, kRxBufferSize - s.rx_count));
}

// Where the first XON or XOFF among `n` bytes is; n when there is none.
size_t first_flow_byte(const uint8_t* p, size_t n) {
  if (const void* x = std::memchr(p, kXon, n)) n = size_t(static_cast<const uint8_t*>(x) - p);
  if (const void* x = std::memchr(p, kXoff, n)) n = size_t(static_cast<const uint8_t*>(x) - p);
  return n;
}

// The receive handler for a run of bytes, as receive_interrupt would take them one by one:
// plain text copied into the ring a piece at a time, each piece ending where the next byte
// is an XON or XOFF, where the ring is full, or where the XOFF threshold is passed (so that
// the XOFF goes out after the same character as before).
template <int kPort>
size_t receive_block(const uint8_t* bytes, size_t n) {
  constexpr uint16_t base = port_base(kPort);
  SerialState& s = serial_state;
  if (s.open_port != kPort) return n;  // not ours: read and dropped
  const bool flow = comm_params.xon_xoff;
  size_t i = 0;
  while (i < n) {
    size_t run = std::min(n - i, ring_room_in_a_row());
    if (run == 0) break;  // full: the next byte waits in the register
    const bool xoff_due = flow && !s.xoff_sent;
    // Past the threshold with no XOFF sent (the transmitter could not take it), it is tried
    // again after every character.
    if (xoff_due)
      run = std::min(run, s.rx_count > kXoffAbove ? 1 : size_t(kXoffAbove + 1 - s.rx_count));
    if (flow) run = first_flow_byte(bytes + i, run);
    if (run == 0) {
      flow_byte(bytes[i++]);
    } else {
      if (s.rx_write == kRxBufferSize) s.rx_write = 0;
      std::memcpy(s.rx_buffer + s.rx_write, bytes + i, run);
      s.rx_write = uint16_t(s.rx_write + run);
      s.rx_count = int16_t(s.rx_count + int(run));
      i += run;
    }
    maybe_send_xoff(base);
  }
  return i;
}

constexpr platform::Handler kReceiveHandler[2] = {&receive_interrupt<1>, &receive_interrupt<2>};
constexpr platform::BlockHandler kReceiveBlock[2] = {&receive_block<1>, &receive_block<2>};

void tick_interrupt() {
  SerialState& s = serial_state;
  if (s.saved_tick_vector) s.saved_tick_vector();  // chain first, as an interrupt call
  if (s.timeout_ticks) --s.timeout_ticks;
  if (s.tx_count) {
    if (held() && s.hold_ticks < 0xFFFF) ++s.hold_ticks;
    transmit_service();
  }
}

}  // namespace

void reset_serial() {
  comm_params = CommParams{};
  serial_state = SerialState{};
  control_lines = ControlLines{};
  modem_hooks = ModemHooks{};
  modem_options = ModemOptions{};
}

int port_in_use() {
  return serial_state.open_port ? serial_state.open_port : valid_port(comm_params.port);
}

bool carrier_detect() {
  return platform::inp(port_base(port_in_use()) + kMsr) & platform::Uart::kMsrDcd;
}

bool transmitter_drained() {
  return platform::inp(port_base(port_in_use()) + kLsr) & platform::Uart::kLsrTxEmpty;
}

void clear_transmitter() {
  platform::outp(port_base(port_in_use()) + kIir, platform::Uart::kFcrClearTx);
}

namespace {

// The modem control value with DTR and RTS as control_lines has them, the rest as it is.
uint8_t with_control_lines(uint8_t mcr) {
  mcr &= uint8_t(~(kMcrDtr | kMcrRts));
  if (control_lines.dtr) mcr |= kMcrDtr;
  if (control_lines.rts) mcr |= kMcrRts;
  return mcr;
}

}  // namespace

void drop_dtr() {
  const uint16_t base = port_base(port_in_use());
  platform::outp(base + kMcr, platform::inp(base + kMcr) & uint8_t(~kMcrDtr));
  platform::pc().pause_seconds(1);
  platform::outp(base + kMcr, with_control_lines(platform::inp(base + kMcr)));
}

bool control_lines_present() {
  platform::Line* line = platform::pc().uart(port_in_use()).line();
  return line && line->has_control_lines();
}

void apply_control_lines() {
  const uint16_t base = port_base(port_in_use());
  platform::outp(base + kMcr, with_control_lines(platform::inp(base + kMcr)));
}

bool hardware_flow_on() { return platform::inp(port_base(port_in_use()) + kMcr) & kMcrAutoFlow; }

bool send_break() {
  const uint16_t base = port_base(port_in_use());
  const uint8_t lcr = platform::inp(base + kLcr) & uint8_t(~kLcrBreak);
  platform::outp(base + kLcr, lcr | kLcrBreak);
  // The bit reads back clear where the line cannot hold a break.
  if (!(platform::inp(base + kLcr) & kLcrBreak)) return false;
  platform::pc().pause_us(kBreakUs);
  platform::outp(base + kLcr, lcr);
  return true;
}

void disconnect_line() {
  if (platform::Line* line = platform::pc().uart(port_in_use()).line()) line->disconnect();
}

bool line_present() { return platform::pc().uart(port_in_use()).line() != nullptr; }

uint8_t line_control_value() {
  const CommParams& p = comm_params;
  const int parity = p.parity >= 0 && p.parity <= 2 ? p.parity : 0;
  return uint8_t(((p.word_length - 5) & 0x03) | (((p.stop_bits - 1) & 0x01) << 2) |
                 kParityBits[parity]);
}

uint16_t divisor_for(int baud) {
  constexpr int kClock = platform::Uart::kDivisorClock;
  if (baud <= 1 || baud > kClock) return 0;
  // The latch holds the speed when the UART's division gives it back (110 by 1047 does).
  const int divisor = kClock / baud;
  return kClock / divisor == baud ? uint16_t(divisor) : 0;
}

void tick_hook_install() {
  SerialState& s = serial_state;
  if (s.saved_tick_vector) return;
  s.saved_tick_vector = platform::get_vector(platform::kTickVector);
  platform::set_vector(platform::kTickVector, &tick_interrupt);
}

void tick_hook_remove() {
  if (serial_state.saved_tick_vector)
    platform::set_vector(platform::kTickVector, serial_state.saved_tick_vector);
}

void serial_open() {
  SerialState& s = serial_state;
  const int port = valid_port(comm_params.port);
  const uint16_t base = port_base(port);

  platform::Uart& uart = platform::pc().uart(port);
  const uint8_t lcr = line_control_value();
  platform::outp(base + kLcr, lcr | kDlab);
  const uint16_t divisor = divisor_for(comm_params.baud);
  uart.set_exact_speed(divisor ? 0 : comm_params.baud);
  platform::outp(base + kRbrThr, uint8_t(divisor & 0xFF));
  platform::outp(base + kIer, uint8_t(divisor >> 8));
  platform::outp(base + kLcr, lcr);
  s.line_control = lcr;
  if (uart.take_speed_refused()) comm_params.baud = uart.format().baud;

  const int vector = port_vector(port);
  if (!s.saved_serial_vector[port - 1]) s.saved_serial_vector[port - 1] = platform::get_vector(vector);
  platform::set_vector(vector, kReceiveHandler[port - 1]);
  platform::pc().set_block_handler(vector, kReceiveHandler[port - 1], kReceiveBlock[port - 1]);
  s.open_port = port;

  uint8_t mcr = with_control_lines(platform::inp(base + kMcr)) | kMcrOut2;
  mcr = comm_params.rts_cts ? mcr | kMcrAutoFlow : mcr & uint8_t(~kMcrAutoFlow);
  platform::outp(base + kMcr, mcr);
  if (!(platform::inp(base + kMcr) & kMcrAutoFlow)) comm_params.rts_cts = 0;
  platform::outp(kPicMask, platform::inp(kPicMask) & uint8_t(~(1 << port_irq(port))));
  platform::outp(base + kIer, kIerReceivedData);
  platform::outp(kPicCommand, kEoi);

  // Clear anything pending, in this order.
  platform::inp(base + kRbrThr);
  platform::inp(base + kIir);
  platform::inp(base + kLsr);
  platform::inp(base + kMsr);
}

void serial_restore_vector() {
  SerialState& s = serial_state;
  for (int port = 1; port <= 2; ++port)
    if (s.saved_serial_vector[port - 1])
      platform::set_vector(port_vector(port), s.saved_serial_vector[port - 1]);
}

void receive_flush() {
  SerialState& s = serial_state;
  s.rx_write = 0;
  s.rx_read = 0;
  s.rx_count = 0;
}

int receive_char() { return receive_char_within(comm_params.timeout_seconds); }

int receive_char_within(int seconds) {
  const int c = receive_byte_within(seconds);
  return c == kNoByte ? 0 : int(int8_t(c));
}

int receive_waiting(uint8_t* out, int max) {
  SerialState& s = serial_state;
  int n = 0;
  while (n < max && s.rx_write != s.rx_read) {
    if (s.rx_read == kRxBufferSize) s.rx_read = 0;
    // One run: up to where the handler writes next, or to the ring's end.
    const int end = s.rx_write > s.rx_read ? s.rx_write : kRxBufferSize;
    const int run = std::min(end - int(s.rx_read), max - n);
    std::memcpy(out + n, s.rx_buffer + s.rx_read, size_t(run));
    s.rx_read = uint16_t(s.rx_read + run);
    s.rx_count = int16_t(s.rx_count - run);
    n += run;
  }
  if (n && s.xoff_sent && s.rx_count < kXonBelow) {
    s.xoff_sent = 0;
    send_char_now(kXon);
  }
  return n;
}

int receive_byte_within(int seconds) {
  SerialState& s = serial_state;
  load_timeout(seconds);
  while (s.rx_write == s.rx_read) {
    if (s.timeout_ticks == 0) return kNoByte;
    platform::pc().wait_ticks(s.timeout_ticks);
  }
  if (s.rx_read == kRxBufferSize) s.rx_read = 0;
  --s.rx_count;  // indivisible here: see the handler
  if (s.xoff_sent && s.rx_count < kXonBelow) {
    s.xoff_sent = 0;
    send_char_now(kXon);
  }
  return s.rx_buffer[s.rx_read++];
}

std::span<const uint8_t> received_run() {
  SerialState& s = serial_state;
  if (s.rx_write == s.rx_read) return {};
  if (s.rx_read == kRxBufferSize) s.rx_read = 0;
  const int end = s.rx_write > s.rx_read ? s.rx_write : kRxBufferSize;
  int n = end - s.rx_read;
  // The read that leaves fewer than kXonBelow held sends our XON: receive_char takes it.
  if (s.xoff_sent) n = std::min(n, s.rx_count - kXonBelow);
  if (n <= 0) return {};
  return {s.rx_buffer + s.rx_read, size_t(n)};
}

void take_received(size_t n) {
  SerialState& s = serial_state;
  s.rx_read = uint16_t(s.rx_read + n);
  s.rx_count = int16_t(s.rx_count - int(n));  // indivisible here: see the handler
}

namespace {

// Waits (delivering interrupts) until the transmitter takes a character, up to
// timeout_seconds; then writes it. 1 when written, 0 when the time-out expired.
int transmit(int c) {
  SerialState& s = serial_state;
  const uint16_t base = port_base(port_in_use());
  load_timeout(comm_params.timeout_seconds);
  for (;;) {
    if (transmitter_ready(base)) {
      platform::outp(base + kRbrThr, uint8_t(c));
      return 1;
    }
    if (s.timeout_ticks == 0) return 0;
    platform::pc().wait_ticks(s.timeout_ticks);
  }
}

// Puts `c` at the end of the queue, which has room. The first character queued starts the
// hold's count.
void enqueue(int c) {
  SerialState& s = serial_state;
  if (s.tx_count == 0) {
    s.hold_ticks = 0;
    wake_at_hold_end();
  }
  s.tx_queue[(s.tx_head + s.tx_count) % kTxQueueSize] = uint8_t(c);
  ++s.tx_count;
}

}  // namespace

int send_char(int c) {
  SerialState& s = serial_state;
  transmit_service();
  // A full queue waits for room, which the peer's XON or the hold's time-out makes.
  if (s.tx_count == kTxQueueSize) {
    load_timeout(comm_params.timeout_seconds);
    while (s.tx_count == kTxQueueSize) {
      if (s.timeout_ticks == 0) return 0;
      wake_at_hold_end();
      platform::pc().wait_ticks(s.timeout_ticks);
      transmit_service();
    }
  }
  // The hold over and the queue gone (the wait may have ended both): straight out.
  if (!held() && s.tx_count == 0) return transmit(c);
  // Held, or behind what is: queued, so the program goes on while the peer holds us.
  enqueue(c);
  return 1;
}

int send_char_if_ready(int c) {
  SerialState& s = serial_state;
  transmit_service();
  if (!held() && s.tx_count == 0) {
    const uint16_t base = port_base(port_in_use());
    if (!transmitter_ready(base)) return 0;
    platform::outp(base + kRbrThr, uint8_t(c));
    return 1;
  }
  if (s.tx_count == kTxQueueSize) return 0;
  enqueue(c);
  return 1;
}

int send_chars_if_ready(const uint8_t* bytes, int n) {
  SerialState& s = serial_state;
  transmit_service();
  int i = 0;
  if (held() || s.tx_count > 0) {
    while (i < n && send_char_if_ready(bytes[i])) ++i;
    return i;
  }
  const uint16_t base = port_base(port_in_use());
  return int(platform::outp_run(uint16_t(base + kRbrThr), bytes, size_t(n)));
}

int send_char_now(int c) {
  transmit_flush_now();
  if (serial_state.tx_count > 0) return 0;
  return transmit(c);
}

int transmit_queued() { return serial_state.tx_count; }

void transmit_flush_now() {
  SerialState& s = serial_state;
  while (s.tx_count > 0) {
    if (!transmit(s.tx_queue[s.tx_head])) return;
    s.tx_head = uint16_t((s.tx_head + 1) % kTxQueueSize);
    --s.tx_count;
  }
}

void load_timeout(int seconds) { serial_state.timeout_ticks = platform::seconds_to_ticks(seconds); }

}  // namespace serial
