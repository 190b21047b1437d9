// Fuzz target: arbitrary received bytes through the ANSI parser and screen, under both
// character sets, drawn the way the terminal window draws them (the damaged spans copied
// into display memory at the window's interior). Checked after every byte: the cursor stays
// on the screen, every damaged span lies inside its row, so nothing is drawn outside the
// window's 78 x 21 cells (the frame and the rows around it stay as they were), an escape
// byte never becomes a cell under code page 437 (a sequence is never shown), and the answers
// sent back stay in proportion to what came in. There is no way from here to the host
// terminal: the screen gives cells and answers, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ansi/parser.h"
#include "ansi/screen.h"
#include "platform/text_screen.h"

namespace {

constexpr int kColumns = 78, kRows = 21;
constexpr int kLeft = 2, kTop = 3;  // the interior's first screen column and row

struct Replies {
  size_t bytes = 0;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void run(const uint8_t* data, size_t size, ansi::Charset charset) {
  Replies replies;
  ansi::ScreenHost host;
  host.context = &replies;
  host.reply = [](void* r, std::string_view b) { static_cast<Replies*>(r)->bytes += b.size(); };
  ansi::Screen screen(kColumns, kRows, charset, host);
  ansi::Parser parser(screen, charset);

  // Display memory with a sentinel everywhere outside the interior.
  static platform::TextScreen display;
  const platform::Cell sentinel{0xB1, 0x5A};
  display.fill(0, sentinel, display.cell_count());
  screen.clear_damage();

  for (size_t i = 0; i < size; ++i) {
    parser.feed(data[i]);
    check(screen.cursor_column() >= 0 && screen.cursor_column() < kColumns);
    check(screen.cursor_row() >= 0 && screen.cursor_row() < kRows);
    if (!screen.damaged()) continue;
    for (int r = 0; r < kRows; ++r) {
      const ansi::Screen::Span& s = screen.damage(r);
      if (s.first >= s.last) continue;
      check(s.first >= 0 && s.last <= kColumns);
      platform::Cell run[kColumns];
      for (int c = s.first; c < s.last; ++c) {
        run[c - s.first] = screen.shown(c, r);
        if (charset == ansi::Charset::kCp437) check(run[c - s.first].ch != 0x1B);
      }
      display.write(display.offset(kLeft + s.first, kTop + r), run,
                    s.last - s.first);
    }
    screen.clear_damage();
  }
  // The answers: at most one report (16 bytes) for every 3 bytes of request.
  check(replies.bytes <= 16 * (size / 3 + 1));
  for (int row = 1; row <= platform::kPcRows; ++row)
    for (int column = 1; column <= platform::kPcColumns; ++column) {
      const bool inside = column >= kLeft && column < kLeft + kColumns && row >= kTop &&
                          row < kTop + kRows;
      if (!inside) check(display.at(column, row) == sentinel);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(data, size, ansi::Charset::kCp437);
  run(data, size, ansi::Charset::kUtf8);
  return 0;
}
