#include "platform/machine.h"

#include <algorithm>

namespace platform {

namespace {

void default_handler() {}

constexpr int64_t kPollIntervalUs = 1000;     // non-blocking tests ask the host at most this often
constexpr int64_t kFrameIntervalUs = 16'667;  // the display presents at most 60 times a second

constexpr int kIrq[2] = {4, 3};
constexpr int kVector[2] = {kCom1Vector, kCom2Vector};

}  // namespace

Machine::Machine(Host& host) : host_(host) {
  std::fill(std::begin(vectors_), std::end(vectors_), &default_handler);
  for (int i = 0; i < 2; ++i) uarts_[i].attach(host_.line(i + 1));
  epoch_us_ = host_.now_us();
  follow_host_size();
}

Machine::~Machine() {
  if (g_pc == this) set_pc(nullptr);
}

uint8_t Machine::inp(uint16_t port) {
  if (port >= 0x3F8 && port <= 0x3FF) return uarts_[0].in(port - 0x3F8);
  if (port >= 0x2F8 && port <= 0x2FF) return uarts_[1].in(port - 0x2F8);
  if (port == 0x21) return pic_.mask;
  return 0xFF;
}

void Machine::outp(uint16_t port, uint8_t value) {
  if (port >= 0x3F8 && port <= 0x3FF) return uarts_[0].out(port - 0x3F8, value);
  if (port >= 0x2F8 && port <= 0x2FF) return uarts_[1].out(port - 0x2F8, value);
  if (port == 0x21) {
    pic_.mask = value;
  } else if (port == 0x20 && value == 0x20) {
    pic_.eoi();
  }
}

size_t Machine::outp_run(uint16_t port, const uint8_t* bytes, size_t n) {
  if (port == 0x3F8) return uarts_[0].out_run(bytes, n);
  if (port == 0x2F8) return uarts_[1].out_run(bytes, n);
  for (size_t i = 0; i < n; ++i) outp(port, bytes[i]);
  return n;
}

int64_t Machine::tick_time_us(uint64_t tick) const {
  // Tick k falls at k * 65536 / 1193182 seconds after the epoch (rounded up).
  return epoch_us_ + int64_t((tick * 65'536'000'000ull + 1'193'181) / 1'193'182);
}

void Machine::deliver_ticks(int64_t now) {
  const uint64_t elapsed = uint64_t(std::max<int64_t>(0, now - epoch_us_)) * 1'193'182ull /
                           65'536'000'000ull;
  // After a long sleep (a suspended laptop) the counters only need to see that time passed.
  if (elapsed > uint64_t(ticks_delivered_) + 100'000) ticks_delivered_ = uint32_t(elapsed - 100'000);
  while (ticks_delivered_ < elapsed) {
    ++ticks_delivered_;
    ++activity_;
    vectors_[kTickVector]();
  }
}

void Machine::deliver_keys(int64_t now, bool read_host) {
  decoded_.clear();
  if (read_host) {
    uint8_t buf[256];
    const size_t n = host_.read_keyboard(buf, sizeof buf);
    if (n) decoder_.feed(buf, n, now, decoded_);
  }
  const int64_t d = decoder_.deadline_us();
  if (d >= 0 && now >= d) decoder_.advance(now, decoded_);
  for (int k : decoded_) {
    keyboard_.push_key(k);
    ++activity_;
  }
}

void Machine::set_block_handler(int n, Handler handler, BlockHandler block) {
  for (int i = 0; i < 2; ++i)
    if (n == kVector[i]) block_[i] = {handler, block};
}

void Machine::deliver_line(int index, bool feed, bool read_host) {
  Uart& u = uarts_[index];
  if (!u.line()) return;
  const uint8_t bit = uint8_t(1 << kIrq[index]);
  const BlockEntry& block = block_[index];
  int budget = Uart::kBurst;
  for (;;) {
    if (!u.rx_full()) {
      if (!feed || budget == 0) return;
      if (u.chunk_empty()) {
        if (!read_host) return;
        u.fill_chunk();
        read_host = false;  // one read a delivery: the kernel holds the rest
        if (u.chunk_empty()) return;
      }
      // A run at once where each byte would have raised the handler in turn: nothing in
      // service, so each interrupt's end of interrupt would have left the controller as it is.
      if (block.block && vectors_[kVector[index]] == block.handler && u.rx_interrupt_enabled() &&
          !(pic_.mask & bit) && pic_.in_service == 0) {
        const size_t took = block.block(u.chunk_data(), std::min(u.chunk_left(), size_t(budget)));
        if (took > 0) {
          u.chunk_taken(took);
          budget -= int(took);
          activity_ += took;
          continue;
        }
      }
      u.load_next();
      --budget;
    }
    // The byte waits in the receive register until the driver's handler takes it; while it
    // waits, every delivery raises the interrupt again.
    if (!u.interrupt_wanted() || (pic_.mask & bit) || (pic_.in_service & bit)) return;
    Handler h = vectors_[kVector[index]];
    if (h == &default_handler) return;
    pic_.in_service |= bit;
    h();
    if (u.rx_full()) return;  // the handler left it there (its buffer is full): no news
    ++activity_;
  }
}

void Machine::collect_notices() {
  for (int i = 0; i < 2; ++i) {
    Line* line = uarts_[i].line();
    if (!line) continue;
    for (std::string n = line->take_notice(); !n.empty(); n = line->take_notice()) {
      if (notices_.size() == kMaxNotices) notices_.pop_front();
      notices_.emplace_back(i + 1, std::move(n));
      ++activity_;
    }
  }
}

bool Machine::take_line_notice(int& port, std::string& text) {
  if (notices_.empty()) return false;
  port = notices_.front().first;
  text = std::move(notices_.front().second);
  notices_.pop_front();
  return true;
}

void Machine::end_now() {
  ending_ = true;
  throw EndRequested{};
}

void Machine::set_fixed_size(int columns, int rows) {
  fixed_columns_ = std::clamp(columns, kMinColumns, kMaxColumns);
  fixed_rows_ = std::clamp(rows, kMinRows, kMaxRows);
  host_.set_minimum_size(fixed_columns_, fixed_rows_);
  resize_screen(fixed_columns_, fixed_rows_);
}

void Machine::follow_host_size() {
  size_changes_seen_ = host_.size_changes();
  if (fixed_columns_) return;  // the host redraws a fixed screen itself
  int columns = 0, rows = 0;
  host_.terminal_size(columns, rows);
  if (columns < kMinColumns || rows < kMinRows) return;
  resize_screen(std::min(columns, kMaxColumns), std::min(rows, kMaxRows));
}

void Machine::resize_screen(int columns, int rows) {
  if (columns == screen_.columns() && rows == screen_.rows()) return;
  const int old_columns = screen_.columns(), old_rows = screen_.rows();
  if (resize_handler_) {
    resize_handler_(columns, rows);
    return;
  }
  screen_.resize(columns, rows);
  console_.screen_resized(old_columns, old_rows);
}

void Machine::deliver(bool read_host, bool feed_lines) {
  check_end();
  if (read_host && host_.size_changes() != size_changes_seen_) follow_host_size();
  const int64_t now = host_.now_us();
  deliver_ticks(now);
  deliver_keys(now, read_host);
  for (int i = 0; i < 2; ++i) deliver_line(i, feed_lines, read_host);
  if (read_host) {
    // Room made in a transmitter is news too: a sender waiting for it must not sleep on.
    for (auto& u : uarts_)
      if (u.tx_pending() && u.flush_tx()) ++activity_;
    collect_notices();
  }
  maybe_present(now);
  if (key_watch_ && keyboard_.waiting()) key_watch_(keyboard_);
}

void Machine::poll_host() {
  last_poll_us_ = host_.now_us();
  host_.wait(0, interest());
  deliver(true);
}

void Machine::deliver_pending_slow() {
  if (host_.now_us() - last_poll_us_ >= kPollIntervalUs) {
    poll_host();
  } else {
    deliver(false, false);
  }
}

int Machine::read_key_byte() {
  while (!keyboard_.waiting()) wait_ticks(-1);
  return keyboard_.read_byte();
}

int Machine::read_key() {
  while (!keyboard_.waiting()) wait_ticks(-1);
  return keyboard_.read_key();
}

WaitInterest Machine::interest() const {
  WaitInterest w;
  for (int i = 0; i < 2; ++i) {
    const Uart& u = uarts_[i];
    if (!u.line()) continue;
    w.line_read[i] = !u.rx_full() && u.chunk_empty();
    w.line_write[i] = u.tx_pending();
  }
  return w;
}

void Machine::wait_until(int64_t deadline) {
  const uint64_t start_activity = activity_;
  // Bytes already read are delivered without asking the host, and a line whose last read
  // filled the buffer is read again first (a flood costs a read a chunk, not a poll and a
  // read); the host is polled when that brings nothing, and at least once a millisecond (the
  // keys, the signals) however much comes.
  if (host_.now_us() - last_poll_us_ < kPollIntervalUs) {
    deliver(true);
    if (activity_ != start_activity) return;
  }
  poll_host();
  int64_t now = host_.now_us();
  if (activity_ != start_activity || (deadline >= 0 && now >= deadline)) return;

  // About to sleep: what must happen first (the hook may ask to be woken).
  if (before_sleep_) before_sleep_();
  if (drop_wakes_due(now)) return;  // the caller's timed work is due now
  if (const int64_t wake = earliest_wake(); wake >= 0 && (deadline < 0 || wake < deadline))
    deadline = wake;
  const int64_t key_deadline = decoder_.deadline_us();
  if (key_deadline >= 0 && (deadline < 0 || key_deadline < deadline)) deadline = key_deadline;
  if (dirty()) {
    // About to sleep: show the screen, but no sooner than a frame after the last one.
    const int64_t frame = last_present_us_ + kFrameIntervalUs;
    if (frame <= now)
      show();
    else if (deadline < 0 || frame < deadline)
      deadline = frame;
  }
  const int64_t timeout = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - now);
  host_.wait(timeout, interest());
  last_poll_us_ = host_.now_us();
  drop_wakes_due(last_poll_us_);
  deliver(true);
}

void Machine::wake_by(int64_t time_us) {
  for (int i = 0; i < wake_count_; ++i)
    if (wakes_[i] == time_us) return;
  if (wake_count_ < kMaxWakes) {
    wakes_[wake_count_++] = time_us;
    return;
  }
  // Full: the latest gives way to an earlier one.
  int latest = 0;
  for (int i = 1; i < wake_count_; ++i)
    if (wakes_[i] > wakes_[latest]) latest = i;
  if (time_us < wakes_[latest]) wakes_[latest] = time_us;
}

int64_t Machine::earliest_wake() const {
  int64_t earliest = -1;
  for (int i = 0; i < wake_count_; ++i)
    if (earliest < 0 || wakes_[i] < earliest) earliest = wakes_[i];
  return earliest;
}

bool Machine::drop_wakes_due(int64_t now) {
  bool dropped = false;
  for (int i = 0; i < wake_count_;) {
    if (wakes_[i] <= now) {
      wakes_[i] = wakes_[--wake_count_];
      dropped = true;
    } else {
      ++i;
    }
  }
  return dropped;
}

void Machine::wait_ticks(int max_ticks) {
  if (max_ticks == 0) return poll_host();
  wait_until(max_ticks > 0 ? tick_time_us(uint64_t(ticks_delivered_) + unsigned(max_ticks)) : -1);
}

void Machine::pause_seconds(int seconds) {
  const int64_t end = host_.now_us() + int64_t(seconds) * 1'000'000;
  while (host_.now_us() < end) wait_until(end);
}

void Machine::pause_us(int64_t us) {
  const int64_t end = host_.now_us() + us;
  while (host_.now_us() < end) wait_until(end);
}

bool Machine::run_command(const char* command) {
  if (!host_.start_command(command)) return false;
  // A wait left early (the program asked to end) ends the command too.
  struct Stop {
    Host& host;
    ~Stop() {
      if (host.command_running()) host.stop_command();
    }
  } stop{host_};
  while (host_.command_running()) wait_until(-1);
  return true;
}

bool Machine::dirty() {
  if (before_present_) before_present_();
  return screen_.generation() != presented_generation_ || console_.bells() != presented_bells_ ||
         console_.cursor_generation() != presented_cursor_generation_ || host_.needs_present();
}

void Machine::maybe_present(int64_t now) {
  if (now - last_present_us_ >= kFrameIntervalUs && dirty()) show();
}

void Machine::present() {
  if (before_present_) before_present_();
  show();
}

void Machine::show() {
  CursorState c;
  c.column = console_.cursor_column();
  c.row = console_.cursor_row();
  c.hidden = console_.cursor_hidden();
  c.insert_shape = insert_cursor();
  host_.present(screen_, c);
  if (console_.bells() != presented_bells_) {
    presented_bells_ = console_.bells();
    host_.bell();
  }
  presented_generation_ = screen_.generation();
  presented_cursor_generation_ = console_.cursor_generation();
  last_present_us_ = host_.now_us();
}

ScopedKeyWatch::ScopedKeyWatch(Machine::KeyWatch watch) : before_(pc().key_watch()) {
  pc().set_key_watch(watch);
}

ScopedKeyWatch::~ScopedKeyWatch() { pc().set_key_watch(before_); }

}  // namespace platform
