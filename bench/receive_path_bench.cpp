// The receive path without the kernel: text from an in-memory line through the UART model,
// the serial driver's interrupt handler and ring, the terminal loop's passes and the terminal
// window, the real display presenting to a drained pty (or, with --tty, this program's own
// terminal). Its CPU cost per byte is what the pty and tmux figures are built on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_terminal.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace {

// A line whose received bytes are all there at once, handed out a read at a time.
class MemoryLine : public platform::Line {
 public:
  explicit MemoryLine(const std::vector<unsigned char>& data) : data_(data) {}
  std::string name() const override { return "memory"; }
  void configure(const platform::LineFormat&) override {}
  void set_control(bool, bool) override {}
  bool carrier() override { return true; }
  size_t read(uint8_t* buf, size_t cap) override {
    const size_t n = std::min(cap, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    ++reads;
    return n;
  }
  size_t write(const uint8_t* buf, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == serial::kXoff) ++xoffs;
      if (buf[i] == serial::kXon) ++xons;
    }
    return n;
  }
  bool done() const { return pos_ == data_.size(); }
  void rewind() { pos_ = 0; }
  long reads = 0, xoffs = 0, xons = 0;

 private:
  const std::vector<unsigned char>& data_;
  size_t pos_ = 0;
};

// The real host with the memory line as COM1.
class MemoryLineHost : public bench::CountingHost {
 public:
  MemoryLineHost(int in_fd, int out_fd, platform::Line* line)
      : CountingHost("receive_path_bench", in_fd, out_fd), line_(line) {}
  platform::Line* line(int port) override { return port == 1 ? line_ : nullptr; }

 private:
  platform::Line* line_;
};

}  // namespace

int main(int argc, char** argv) {
  bench::Options opt;
  if (!bench::parse_options(argc, argv, "receive_path_bench", 32, opt)) return 2;
  const bool own_tty = opt.own_tty;
  const size_t mib = opt.mib;
  const int runs = opt.runs;
  FILE* out = opt.out;

  bench::BenchTerminal term(own_tty);
  const std::vector<unsigned char> text = bench::make_text(mib << 20, opt.colour);
  MemoryLine line(text);
  MemoryLineHost host(term.in_fd(), term.out_fd(), &line);
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "receive_path_bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> seconds;
  long passes = 0;
  {
    platform::Machine machine(host);
    platform::set_pc(&machine);
    host.register_keys([&](std::string_view s, int k) { machine.add_key_sequence(s, k); });

    // varnoket's start-up on a direct line (no modem strings, so no pauses).
    terminal::comm_state.direct = 1;
    terminal::comm_state.connected = 1;
    varnoket::run_options.ansi = opt.ansi;
    varnoket::run_options.scrollback = opt.scrollback;
    varnoket::startup();
    machine.present();
    host.frames = 0;
    host.present_seconds = 0;

    // The terminal loop, a run ended when every byte of the line has been shown.
    for (int run = 0; run < runs; ++run) {
      line.rewind();
      const auto start = bench::Clock::now();
      for (;;) {
        ++passes;
        if (varnoket::terminal_loop_pass()) continue;
        if (line.done()) break;
        platform::pc().wait_ticks(-1);
      }
      machine.present();
      seconds.push_back(bench::seconds_since(start));
    }
    platform::set_pc(nullptr);
  }
  host.close();
  term.finish();
  bench::print_rate(out, "received text through the serial driver and terminal loop", term,
                    text.size(), seconds, host, opt);
  const double all = double(text.size()) * runs;
  std::fprintf(out, "  line         %ld reads (%.0f bytes a read), %ld XOFF, %ld XON sent\n",
               line.reads, all / line.reads, line.xoffs, line.xons);
  std::fprintf(out, "  loop passes  %ld (%.2f a byte)\n", passes, passes / all);
  if (out != stdout && out != stderr) std::fclose(out);
  return 0;
}
