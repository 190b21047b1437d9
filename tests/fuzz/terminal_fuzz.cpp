// Fuzz target: the terminal window fed arbitrary line bytes. varnoket starts on the fake
// platform with a direct connection; the input's first byte chooses flow control, logging,
// answer mode (every character echoed to the caller) and the window's emulation (the glass
// teletype, or the ANSI screen under code page 437 or UTF-8); the rest arrives on the line at
// once and runs through the UART, the receive ring and the terminal loop. Beyond no crash:
// - nothing outside the terminal area changes: menu bar, frame and status line stay as
//   start-up drew them; nothing is drawn outside the screen's cells;
// - as a teletype, the area shows exactly what a glass teletype of 78 x 21 makes of the bytes
//   (backspace, tab, line feed, return; every other code a character; bell a gap), and the
//   cursor stands where they put it; as an ANSI screen the cursor stays inside the area;
// - the log holds every byte shown, in order; as a teletype the line gets nothing back but
//   our flow control, or, answering, the echo of every byte shown (in order, none lost); the
//   ANSI screen's answers to the host's reports stay in proportion to what it sent.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/window.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace {

constexpr int kColumns = 78, kRows = 21;
constexpr uint8_t kAttr = 0x07;  // light grey on black, the window's colours

// The glass teletype the terminal window is meant to be.
struct Teletype {
  platform::Cell cells[kRows][kColumns];
  int column = 0, row = 0;
  Teletype() {
    for (auto& r : cells)
      for (auto& c : r) c = {' ', kAttr};
  }
  void new_line() {
    if (row < kRows - 1) {
      ++row;
    } else {
      std::memmove(cells[0], cells[1], sizeof cells[0] * (kRows - 1));
      for (auto& c : cells[kRows - 1]) c = {' ', kAttr};
    }
    column = 0;
  }
  void put(uint8_t c) {
    switch (c) {
      case 8:
        if (column > 0) --column;
        return;
      case 9:
        while (column % 4 != 0) put(' ');
        return;
      case 10:
        new_line();
        return;
      case 13:
        column = 0;
        return;
      default:
        if (c != 7) cells[row][column] = {c, kAttr};
        if (++column == kColumns) new_line();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch();
  fuzz::Pc pc;
  varnoket::reset_program();
  const uint8_t mode = data[0];
  const bool flow = mode & 1, logging = mode & 2, answering = mode & 4, ansi = mode & 8;
  terminal::comm_state.direct = 1;
  varnoket::run_options.ansi = ansi;
  varnoket::run_options.utf8 = mode & 16;
  varnoket::startup();
  serial::comm_params.xon_xoff = flow;
  terminal::comm_state.connected = 1;
  terminal::comm_state.answer_mode = answering;
  if (logging) FUZZ_CHECK(terminal::open_log("varnoket.log", nullptr), "cannot open the log");
  const platform::TextScreen start = platform::screen();
  pc.line().carrier_on = true;
  pc.line().sent.clear();

  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  pc.line().send(bytes);
  try {
    varnoket::terminal_loop();
  } catch (const platform::fake::Starved&) {
  }

  // What the program shows: the bytes without the peer's XON and XOFF when it obeys them.
  std::string shown;
  for (char c : bytes)
    if (!flow || (c != char(serial::kXon) && c != char(serial::kXoff))) shown += c;
  const platform::TextScreen& s = platform::screen();
  fuzz::check_same_outside(start, s, 2, 3, 79, 23, "outside the terminal area");
  const ui::Window& w = ui::current_window;
  if (!ansi) {
    Teletype model;
    for (char c : shown) model.put(uint8_t(c));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c)
        FUZZ_CHECK(s.at(c + 2, r + 3) == model.cells[r][c],
                   "terminal cell (" + std::to_string(c) + ", " + std::to_string(r) +
                       ") is not what the bytes make");
    FUZZ_CHECK(w.cursor_column == model.column && w.current_row == model.row,
               "the terminal cursor is not where the bytes put it");
    FUZZ_CHECK(platform::console().cursor_column() == w.cursor_column + 2 &&
                   platform::console().cursor_row() == w.current_row + 3,
               "the screen cursor is not on the terminal cursor");
  } else {
    const int column = platform::console().cursor_column(), row = platform::console().cursor_row();
    FUZZ_CHECK(platform::console().cursor_hidden() ||
                   (column >= 2 && column <= 79 && row >= 3 && row <= 23),
               "the screen cursor is outside the terminal area");
  }

  if (logging) {
    terminal::close_log();
    FUZZ_CHECK(fuzz::read_file("varnoket.log") == shown, "the log is not what was shown");
  }
  std::string echoed;
  for (uint8_t c : pc.line().sent)
    if (!flow || (c != serial::kXon && c != serial::kXoff)) echoed += char(c);
  if (ansi) {
    FUZZ_CHECK(echoed.size() <= (answering ? shown.size() : 0) + 16 * bytes.size() + 64,
               "the screen's answers outgrow what came");
  } else {
    const std::string want = answering ? shown : std::string();
    const size_t differs = size_t(
        std::mismatch(echoed.begin(), echoed.end(), want.begin(), want.end()).first - echoed.begin());
    FUZZ_CHECK(echoed == want,
               std::string(answering ? "the caller's echo is not what was shown"
                                     : "the line got bytes back") +
                   ": " + std::to_string(echoed.size()) + " bytes for " +
                   std::to_string(want.size()) + ", first difference at " + std::to_string(differs));
  }

  varnoket::reset_program();
  return 0;
}
