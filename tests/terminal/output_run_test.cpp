// Received text shown a run at a time (terminal_output_run) ends exactly as shown a byte at a
// time (terminal_output): the same cells and colours, terminal and screen cursor, bells, log
// and lines in the scrollback, in the teletype and the ANSI screen, on the PC's screen and a
// larger one, for random text cut into random runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "terminal/terminal_window.h"
#include "tests/terminal/fixture.h"

namespace terminal::testing {
namespace {

struct Outcome {
  std::vector<platform::Cell> cells;
  int column, row;                // the terminal cursor (the window record's)
  int screen_column, screen_row;  // the console's
  long bells;
  std::string log;
  std::vector<std::vector<platform::Cell>> scrolled;  // what the scrollback took, in order
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.cells == b.cells && a.column == b.column && a.row == b.row &&
         a.screen_column == b.screen_column && a.screen_row == b.screen_row &&
         a.bells == b.bells && a.log == b.log && a.scrolled == b.scrolled;
}

// Text as hosts send it and as line noise makes it: words, line ends of every kind, tabs,
// backspaces, bells, bytes of the upper half, now and then a line longer than the window, and
// (for the ANSI screen) escape sequences, whole and cut off.
std::string random_text(std::mt19937& rng, size_t size) {
  static const char* const kPieces[] = {
      "\r\n", "\n", "\r", "\t", "\b", "\a", " ", "carrier", "CONNECT 2400", "\xB0\xB1\xDB",
      "\x1b[1;31m", "\x1b[0m", "\x1b[5;10H", "\x1b[2J", "\x1b[K", "\x1b[2;20r", "\x1bM", "\x1b[",
      "\x1b[4h", "\x1b(0lqk\x1b(B", "\x1b[?7l", "\x1b[?7h", "\x0e", "\x0f", "\x7f", "\x1b[3@"};
  std::string out;
  while (out.size() < size) {
    const unsigned pick = rng() % 40;
    if (pick < 26) {
      out += kPieces[pick];
    } else if (pick < 28) {
      out += std::string(60 + rng() % 60, char('a' + rng() % 26));  // wraps
    } else {
      for (unsigned n = 1 + rng() % 12; n > 0; --n) out += char(rng() % 256);
    }
  }
  return out;
}

struct Mode {
  const char* name;
  Emulation emulation;
  int columns, rows;
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class OutputRunTest : public TerminalTest, public ::testing::WithParamInterface<Mode> {
 protected:
  // The window opened afresh, the cursor somewhere in it, and the text shown byte by byte or
  // in runs of the given lengths (cycled).
  Outcome show(const std::string& text, const std::vector<size_t>& runs, const char* log_name) {
    reset_terminal();
    set_terminal_mode({GetParam().emulation, ansi::Charset::kCp437});
    pc.host.resize_terminal(GetParam().columns, GetParam().rows);
    pc.machine.wait_ticks(0);
    ui::clear_screen();
    open_terminal_window();
    EXPECT_EQ(ui::current_window.width, GetParam().columns);
    std::remove(log_name);
    EXPECT_TRUE(open_log(log_name, nullptr));
    for (unsigned char c : std::string("start\r\n\n\tx")) terminal_output(c);
    const long bells = platform::console().bells();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (runs.empty()) {
      for (size_t i = 0; i < text.size(); ++i) terminal_output(bytes[i]);
    } else {
      for (size_t i = 0, k = 0; i < text.size(); k = (k + 1) % runs.size()) {
        const size_t n = std::min(runs[k], text.size() - i);
        EXPECT_EQ(terminal_output_run(bytes + i, n), n);
        i += n;
      }
    }
    pc.machine.present();
    close_log();
    Outcome o;
    const platform::Cell* cells = platform::screen().cells();
    o.cells.assign(cells, cells + platform::screen().cell_count());
    o.column = ui::current_window.cursor_column;
    o.row = ui::current_window.current_row;
    o.screen_column = platform::console().cursor_column();
    o.screen_row = platform::console().cursor_row();
    o.bells = platform::console().bells() - bells;
    o.log = read_file(log_name);
    const Scrollback& back = scrollback();
    for (uint64_t n = back.first(); n < back.total(); ++n) {
      const Scrollback::Line l = back.line(n);
      o.scrolled.emplace_back(l.cells, l.cells + l.width);
    }
    return o;
  }
};

TEST_P(OutputRunTest, RunsEndAsByteByByte) {
  std::mt19937 rng(7);
  for (int round = 0; round < 150; ++round) {
    const std::string text = random_text(rng, 1 + rng() % 4000);
    std::vector<size_t> runs;
    for (int k = 0; k < 5; ++k) runs.push_back(1 + rng() % (k < 3 ? 1024 : 40));
    SCOPED_TRACE("round " + std::to_string(round));
    const Outcome one = show(text, {}, "one.log");
    const Outcome many = show(text, runs, "runs.log");
    ASSERT_TRUE(one == many) << "first cell that differs: " << [&] {
      for (size_t i = 0; i < one.cells.size(); ++i)
        if (!(one.cells[i] == many.cells[i])) return std::to_string(i);
      return std::string("none (cursor, bells or log)");
    }();
    EXPECT_TRUE(one.log == "start\r\n\n\tx" + text) << "the log is not the bytes as they came";
  }
}

// A run of more lines than the window holds: only its last lines are on the screen, as many as
// the window has rows, the last one where the cursor stands.
TEST_P(OutputRunTest, ARunOfMoreLinesThanTheWindowScrollsTheRestAway) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "end";
  const Outcome o = show(text, {text.size()}, "runs.log");
  const int interior = GetParam().rows - 4, bottom = 3 + interior - 1;
  EXPECT_EQ(row(3, 2, 10), "line " + std::to_string(61 - interior) + "  ");
  EXPECT_EQ(row(bottom - 1, 2, 10), "line 59  ");
  EXPECT_EQ(row(bottom, 2, 5), "end ");
  if (GetParam().emulation == Emulation::kTty) {
    EXPECT_EQ(o.row, interior - 1);
    EXPECT_EQ(o.column, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputRunTest,
                         ::testing::Values(Mode{"Teletype", Emulation::kTty, 80, 25},
                                           Mode{"Ansi", Emulation::kAnsi, 80, 25},
                                           Mode{"TeletypeLarger", Emulation::kTty, 101, 37},
                                           Mode{"AnsiLarger", Emulation::kAnsi, 101, 37}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terminal::testing
