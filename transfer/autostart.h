// The terminal's watch for a ZMODEM sender's start (its ZRQINIT: "**", ZDLE, "B00", what sz
// started on the far end sends): the terminal loop hands it every received byte it would show.
// Bytes that may begin the start are held back, not shown, until they turn out to be text
// (then shown, in order) or the start is whole (then dropped, and a download begins into the
// download directory). What is held is shown when the line has been quiet for longer than the
// start would take. Only a '*' costs more than a comparison: the loop's path stays as cheap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal/terminal_window.h"
#include "transfer/protocols.h"

namespace transfer {

struct StartWatch {
  static constexpr int kLength = 6;  // "**" ZDLE "B00"
  uint8_t held[kLength] = {};
  int count = 0;
  int64_t release_at_us = 0;  // when held bytes are shown, if nothing more has come
};
inline StartWatch start_watch;

// How many of these received bytes come before the first place a start may begin: the
// start whole, or a beginning of it that ends the bytes ("*", "**" ZDLE, ...); n when there
// is none. A '*' among text ("***", "*a") is text. For the terminal loop, which shows what
// comes before at once and hands the rest to terminal_received.
size_t text_before_start(const uint8_t* bytes, size_t n);

// Out of the loop's way: a byte that may be part of the start, and the quiet line's release.
void watch_start_byte(int c);
void release_held_start();

// A received byte for the terminal window: shown, or held as part of a ZMODEM start.
inline void terminal_received(int c) {
  if (start_watch.count == 0 && (c != '*' || !transfer_options.autostart)) {
    terminal::terminal_output(c);
    return;
  }
  watch_start_byte(c);
}
// Every pass of the terminal loop: held bytes shown once the line has been quiet.
inline void watch_start_idle() {
  if (start_watch.count) release_held_start();
}

}  // namespace transfer
