// Received text through terminal_output into the terminal window, the real display presenting
// it at its frame cap to a pty-backed terminal: the terminal this program runs in (--tty; run
// it inside tmux) or a pty of its own whose far end a thread drains. One key test a character,
// as the terminal loop makes. Prints MB/s (10^6 bytes a second) and the frames presented.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_terminal.h"
#include "platform/machine.h"
#include "terminal/terminal_window.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  bench::Options opt;
  if (!bench::parse_options(argc, argv, "terminal_output_bench", 64, opt)) return 2;
  const bool own_tty = opt.own_tty;
  const size_t mib = opt.mib;
  const int runs = opt.runs;
  FILE* out = opt.out;

  bench::BenchTerminal term(own_tty);
  const std::vector<unsigned char> text = bench::make_text(mib << 20, opt.colour);
  bench::CountingHost host("terminal_output_bench", term.in_fd(), term.out_fd());
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "terminal_output_bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> seconds;
  {
    platform::Machine machine(host);
    platform::set_pc(&machine);
    host.register_keys([&](std::string_view s, int k) { machine.add_key_sequence(s, k); });

    // The screen as varnoket shows it: clear, the terminal window, the status line.
    if (opt.ansi) terminal::set_terminal_mode({terminal::Emulation::kAnsi, ansi::Charset::kCp437});
    ui::clear_screen();
    terminal::open_terminal_window();
    terminal::show_status_line();
    terminal::place_terminal_cursor();
    machine.present();
    host.frames = 0;
    host.present_seconds = 0;

    for (int run = 0; run < runs; ++run) {
      const auto start = bench::Clock::now();
      for (unsigned char c : text) {
        platform::pc().key_waiting();
        terminal::terminal_output(c);
      }
      machine.present();
      seconds.push_back(bench::seconds_since(start));
    }
    platform::set_pc(nullptr);
  }
  host.close();
  term.finish();
  bench::print_rate(out, "terminal_output", term, text.size(), seconds, host, opt);
  if (out != stdout && out != stderr) std::fclose(out);
  return 0;
}
