#include "transfer/autostart.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "transfer/batch_engines.h"
#include "transfer/commands.h"

namespace transfer {

namespace {

constexpr uint8_t kStart[StartWatch::kLength] = {'*', '*', 0x18, 'B', '0', '0'};
// A start comes in one burst; held bytes wait for the rest this long, and at least as long as
// 20 bytes take at the line's speed.
constexpr int64_t kLeastHoldUs = 50'000;

int64_t hold_us() {
  const int baud = std::max(serial::comm_params.baud, 50);
  return std::max<int64_t>(kLeastHoldUs, 20 * 10 * int64_t(1'000'000) / baud);
}

void show_held(int n) {
  StartWatch& w = start_watch;
  for (int i = 0; i < n; ++i) terminal::terminal_output(w.held[i]);
  std::copy(w.held + n, w.held + w.count, w.held);
  w.count -= n;
}

// The download the start asks for, with the menu's time-out for each character.
void start_download() {
  serial::CommParams& p = serial::comm_params;
  const int kept = p.timeout_seconds;
  p.timeout_seconds = kMenuDownloadTimeout;
  zmodem_download(transfer_options.download_directory);
  p.timeout_seconds = kept;
}

}  // namespace

size_t text_before_start(const uint8_t* bytes, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const void* at = std::memchr(bytes + k, '*', n - k);
    if (!at) return n;
    k = size_t(static_cast<const uint8_t*>(at) - bytes);
    const size_t m = std::min(n - k, size_t(StartWatch::kLength));
    if (std::equal(bytes + k, bytes + k + m, kStart)) return k;
  }
  return n;
}

void watch_start_byte(int c) {
  StartWatch& w = start_watch;
  w.held[w.count++] = uint8_t(c);
  // The longest run of what is held that begins the start stays held; what is before it is
  // text ("***" shows one '*' and keeps two).
  for (;;) {
    if (std::equal(w.held, w.held + w.count, kStart)) break;
    show_held(1);
    if (w.count == 0) return;
  }
  if (w.count < StartWatch::kLength) {
    platform::Machine& m = platform::pc();
    w.release_at_us = m.now_us() + hold_us();
    m.wake_by(w.release_at_us);
    return;
  }
  w.count = 0;
  // A sender that started with no line up gets nothing from us to answer it.
  if (!terminal::comm_state.connected) {
    for (uint8_t b : kStart) terminal::terminal_output(b);
    return;
  }
  start_download();
}

void release_held_start() {
  StartWatch& w = start_watch;
  if (platform::pc().now_us() >= w.release_at_us) show_held(w.count);
}

}  // namespace transfer
