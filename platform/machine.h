// The small PC the programs run on: display memory and console, the BIOS keyboard buffer,
// the 18.2 Hz tick, the I/O ports of two 8250 UARTs and the 8259, the interrupt vectors, and
// the wait points through which every wait of the programs goes. One thread: interrupts are
// delivered at the wait points, never asynchronously. Ticks are PC timer ticks (65536 /
// 1193182 s); time is the host's microseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/text_screen.h"
#include "platform/uart.h"

namespace platform {

using Handler = void (*)();
// A receive handler's form for a run of bytes: takes what it can of `n` bytes, each as the
// byte handler would have on its own interrupt, and says how many. Fewer than `n` means the
// next one would be left in the receive register.
using BlockHandler = size_t (*)(const uint8_t* bytes, size_t n);

constexpr int kTickVector = 0x1C;
constexpr int kCom1Vector = 0x0C;
constexpr int kCom2Vector = 0x0B;

class Machine {
 public:
  explicit Machine(Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  TextScreen& screen() { return screen_; }
  Console& console() { return console_; }
  Keyboard& keyboard() { return keyboard_; }
  Uart& uart(int port) { return uarts_[port == 2 ? 1 : 0]; }
  Pic& pic() { return pic_; }

  // I/O ports: 3F8h-3FFh and 2F8h-2FFh are the UARTs, 20h and 21h the 8259.
  uint8_t inp(uint16_t port);
  void outp(uint16_t port, uint8_t value);
  // Bytes written to one port in order: to a UART's transmitter (Uart::out_run) for as long
  // as it has room; returns how many were written.
  size_t outp_run(uint16_t port, const uint8_t* bytes, size_t n);

  Handler get_vector(int n) const { return vectors_[n & 0xFF]; }
  void set_vector(int n, Handler h) { vectors_[n & 0xFF] = h; }
  // While COM vector `n` holds `handler`, received bytes that would each raise it are handed
  // to `block` a run at a time instead: one call, not one interrupt, a byte.
  void set_block_handler(int n, Handler handler, BlockHandler block);

  // --- Wait points -------------------------------------------------------------------
  // BIOS keyboard status: is a key waiting? Delivers what is pending first; cheap enough to
  // call on every pass of a polling loop (inline: the terminal loop asks once a byte).
  bool key_waiting() {
    if (keyboard_.waiting()) return true;
    deliver_pending();
    return keyboard_.waiting();
  }
  // DOS direct console input: one byte, blocking (an extended key reads as 0, then its scan).
  int read_key_byte();
  // One key whole, blocking (get_key's read: a character key keeps its code point).
  int read_key();
  // Sleeps until something happens (a key, a received byte, a line event) or `max_ticks`
  // ticks have passed (negative: no limit), delivering interrupts. Callers re-check their
  // condition and call again.
  void wait_ticks(int max_ticks);
  // A wait of whole seconds, delivering interrupts all the while.
  void pause_seconds(int seconds);
  // A pause shorter than a tick, in microseconds, delivering interrupts all the while (the
  // PC had no timer this fine; the XMODEM sender uses it to let a fast peer finish its turn).
  void pause_us(int64_t us);
  // Runs a shell command (Host::start_command) and waits until it has ended, delivering
  // interrupts all the while. False when it could not be started.
  bool run_command(const char* command);
  // Delivers what is pending without sleeping (the non-blocking tests use this).
  void deliver_pending() {
    // The common case inline: nothing read and waiting, and not yet time to ask the host.
    if (++cheap_calls_ % kClockCheckEvery != 0) {
      // Only a byte left waiting in a receive register is raised again here; new bytes are
      // fed at the wait points and at the periodic poll.
      for (int i = 0; i < 2; ++i)
        if (uarts_[i].rx_full()) deliver_line(i, false, false);
      return;
    }
    deliver_pending_slow();
  }

  // Raises the receive interrupts for bytes already read from the lines and not yet received,
  // as a delivery would, but without asking the host or reading the clock: for the terminal
  // loop, which empties the receive buffer and takes more within the same pass. Ticks, keys
  // and new reads wait for the next wait point or poll.
  void deliver_buffered() {
    for (int i = 0; i < 2; ++i) deliver_line(i, true, false);
  }

  // Presents the screen now if anything changed (called before the program sleeps).
  void present();
  // Whether the insert-mode cursor shape is in force (cursor start line below 6).
  bool insert_cursor() const { return console_.cursor_start_line() < 6; }

  // A sleep ends no later than `time_us` (host microseconds), so that something timed (a
  // flow-control hold running out, a log to flush) happens although nothing else wakes the
  // program. One-shot: once that time has come the request is gone (callers ask again). Each
  // request holds until its own time, whatever earlier ones wake the program meanwhile; of
  // more than kMaxWakes at once the latest are dropped.
  void wake_by(int64_t time_us);
  // wake_by the time tick number `tick` (counted as ticks() counts) falls due: asked again
  // for the same tick, from any moment, it stays one wake-up.
  void wake_at_tick(uint64_t tick) { wake_by(tick_time_us(tick)); }
  int64_t now_us() { return host_.now_us(); }
  // Runs just before the program sleeps (the log's flush); null for none.
  void set_before_sleep(void (*hook)()) { before_sleep_ = hook; }
  // Runs whenever the machine is about to see whether the screen needs presenting, and
  // before it presents: for a part of the screen that is drawn into display memory only when
  // it is shown (the ANSI window). Null for none.
  void set_before_present(void (*hook)()) { before_present_ = hook; }

  // Throws EndRequested when an end was asked for and has not been thrown yet. Cheap: for
  // code that computes for long without waiting (a script in an endless loop).
  void check_end() {
    if (!ending_ && host_.end_requested()) end_now();
  }
  // The program is ending on the host's request: shut-down runs, timed strings are skipped.
  bool ending() const { return ending_; }
  // For code that computes for long without waiting: check_end, and, once the last look at
  // the host is kComputePollUs old, a look (keys, the line, the screen, what waits to be
  // sent). Costs a clock read otherwise.
  static constexpr int64_t kComputePollUs = 10'000;
  void computing() {
    check_end();
    if (host_.now_us() - last_poll_us_ >= kComputePollUs) poll_host();
  }
  // Runs at the end of every delivery that leaves keys waiting (a script watching for Esc);
  // it may read them, and may throw to leave the wait it is in, as EndRequested does. Null
  // for none.
  using KeyWatch = void (*)(Keyboard& keyboard);
  void set_key_watch(KeyWatch watch) { key_watch_ = watch; }
  KeyWatch key_watch() const { return key_watch_; }

  uint32_t ticks() const { return ticks_delivered_; }
  // A one-line notice a COM port's line gave (a device gone or back, a TCP peer refusing):
  // the oldest not yet taken, false when there is none. `port` is 1 or 2.
  bool take_line_notice(int& port, std::string& text);
  bool line_notice_waiting() const { return !notices_.empty(); }

  // --- The screen's size ---------------------------------------------------------------
  // The screen follows the host terminal's size, from kMinColumns x kMinRows (a smaller
  // terminal leaves the screen as it was, the host showing a message meanwhile) to
  // kMaxColumns x kMaxRows; or it keeps `columns` x `rows` whatever the terminal's size.
  void set_fixed_size(int columns, int rows);
  // Lays the screen out again at its new size, from a wait point once the host's terminal
  // changed size; it resizes the screen itself (TextScreen::resize). Null (the default):
  // the screen is resized and the console fitted to it, nothing redrawn.
  using ResizeHandler = void (*)(int columns, int rows);
  void set_resize_handler(ResizeHandler handler) { resize_handler_ = handler; }

  // The terminal's size, for the lines that can tell their far end (Line::set_window_size).
  void set_window_size(int columns, int rows) {
    for (Uart& u : uarts_)
      if (u.line()) u.line()->set_window_size(columns, rows);
  }

  // A key string from the host terminal's description (terminfo), for the decoder.
  void add_key_sequence(std::string_view sequence, int key) { decoder_.add_sequence(sequence, key); }
  // A key the host decoded itself (tests, the script's stuffed keys): queued as typed.
  void type_key(int code) {
    keyboard_.push_key(code);
    ++activity_;
  }

 private:
  static constexpr unsigned kClockCheckEvery = 64;  // cheap tests read the clock this often
  [[noreturn]] void end_now();
  void deliver_pending_slow();
  // Takes the host terminal's size when it has changed since last asked.
  void follow_host_size();
  void resize_screen(int columns, int rows);
  // Asks the host what arrived, without sleeping, and delivers it.
  void poll_host();
  // Ticks, keys and the lines; `feed_lines` false only retries bytes left in a register.
  void deliver(bool read_host, bool feed_lines = true);
  void wait_until(int64_t deadline_us);
  void deliver_ticks(int64_t now);
  void deliver_keys(int64_t now, bool read_host);
  void deliver_line(int index, bool feed, bool read_host);
  void collect_notices();
  void maybe_present(int64_t now);
  // Runs the before-present hook and says whether there is anything to present.
  bool dirty();
  // present() without the hook, for a caller that has just run it (dirty()).
  void show();
  int64_t tick_time_us(uint64_t tick) const;
  WaitInterest interest() const;

  Host& host_;
  TextScreen screen_;
  Console console_{screen_};
  Keyboard keyboard_;
  KeyDecoder decoder_;
  std::vector<int> decoded_;
  Uart uarts_[2];
  Pic pic_;
  Handler vectors_[256];
  struct BlockEntry {
    Handler handler = nullptr;
    BlockHandler block = nullptr;
  };
  BlockEntry block_[2];  // by COM port index

  int64_t epoch_us_;
  uint32_t ticks_delivered_ = 0;
  int64_t last_poll_us_ = -1'000'000;
  int64_t last_present_us_ = -1'000'000;
  uint64_t presented_generation_ = 0;
  uint64_t presented_cursor_generation_ = ~0ull;
  long presented_bells_ = 0;
  uint64_t activity_ = 0;  // counts keys, interrupts and ticks delivered
  unsigned cheap_calls_ = 0;
  bool ending_ = false;
  // The wake-ups asked for and not yet come, in no order.
  static constexpr int kMaxWakes = 8;
  int64_t wakes_[kMaxWakes] = {};
  int wake_count_ = 0;
  int64_t earliest_wake() const;
  // Forgets the wake-ups whose time has come; true when there were any.
  bool drop_wakes_due(int64_t now);
  void (*before_sleep_)() = nullptr;
  KeyWatch key_watch_ = nullptr;
  void (*before_present_)() = nullptr;
  ResizeHandler resize_handler_ = nullptr;
  uint64_t size_changes_seen_ = 0;
  int fixed_columns_ = 0, fixed_rows_ = 0;  // 0: the screen follows the terminal
  // Notices the lines gave, oldest first; a line that gives them faster than the program
  // shows them loses the oldest.
  static constexpr size_t kMaxNotices = 16;
  std::deque<std::pair<int, std::string>> notices_;
};

// A key watch for the lifetime of this object; the one before it is put back after.
class ScopedKeyWatch {
 public:
  explicit ScopedKeyWatch(Machine::KeyWatch watch);
  ~ScopedKeyWatch();
  ScopedKeyWatch(const ScopedKeyWatch&) = delete;
  ScopedKeyWatch& operator=(const ScopedKeyWatch&) = delete;

 private:
  Machine::KeyWatch before_;
};

// Makes `machine` the program's one machine (pc.h); null for none.
inline void set_pc(Machine* machine) {
  g_pc = machine;
  g_console = machine ? &machine->console() : nullptr;
  g_screen = machine ? &machine->screen() : nullptr;
}

// Short forms used throughout the programs.
inline uint8_t inp(uint16_t port) { return pc().inp(port); }
inline void outp(uint16_t port, uint8_t value) { pc().outp(port, value); }
inline size_t outp_run(uint16_t port, const uint8_t* bytes, size_t n) {
  return pc().outp_run(port, bytes, n);
}
inline Handler get_vector(int n) { return pc().get_vector(n); }
inline void set_vector(int n, Handler h) { pc().set_vector(n, h); }

// Seconds to ticks as the PC counts them: s * 182 / 10 + 1, formed in 16 bits.
constexpr uint16_t seconds_to_ticks(int seconds) {
  return uint16_t(uint16_t(seconds * 182) / 10 + 1);
}
static_assert(seconds_to_ticks(1) == 19 && seconds_to_ticks(6) == 110);
static_assert(seconds_to_ticks(10) == 183 && seconds_to_ticks(60) == 1093);

}  // namespace platform
