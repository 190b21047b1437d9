// What the C++ benchmarks share: the real host over a terminal they choose (their own, when
// run inside tmux, or a pty of their own whose far end a thread reads and throws away), a
// count of the frames presented and the time spent presenting, and realistic received text.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_host.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The command line both benchmarks take: [--tty] [--mib N] [--runs N] [--out FILE]
// [--ansi] [--colour].
struct Options {
  bool own_tty = false;
  size_t mib;
  int runs = 3;
  FILE* out = nullptr;  // where the figures go: FILE, else stdout (stderr with --tty)
  bool ansi = false;    // the window in the ANSI mode (-e ansi)
  bool colour = false;  // the text with SGR colour sequences around its words
  int scrollback = -1;  // lines the scrollback keeps (--scrollback N); -1: the default
};

// False, with the usage printed, for a bad command line or an --out that cannot be opened.
inline bool parse_options(int argc, char** argv, const char* name, size_t default_mib,
                          Options& o) {
  o.mib = default_mib;
  const char* out_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tty")) {
      o.own_tty = true;
    } else if (!std::strcmp(argv[i], "--mib") && i + 1 < argc) {
      o.mib = size_t(std::atol(argv[++i]));
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--ansi")) {
      o.ansi = true;
    } else if (!std::strcmp(argv[i], "--colour")) {
      o.colour = true;
    } else if (!std::strcmp(argv[i], "--scrollback") && i + 1 < argc) {
      o.scrollback = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--tty] [--mib N] [--runs N] [--out FILE] [--ansi] [--colour]\n"
                   "       [--scrollback N]\n"
                   "  --tty       present to this program's own terminal (run it inside tmux);\n"
                   "              otherwise to a pty of its own, drained by a thread\n"
                   "  --mib N     MiB of text a run (default %zu)\n"
                   "  --runs N    runs, the median reported (default 3)\n"
                   "  --out FILE  where the figures go (default stdout; with --tty, stderr)\n"
                   "  --ansi      the terminal window in the ANSI mode (-e ansi)\n"
                   "  --colour    the text with colour sequences around its words\n"
                   "  --scrollback N  lines the scrollback keeps (0: off; default 10000)\n",
                   name, default_mib);
      return false;
    }
  }
  o.out = out_path ? std::fopen(out_path, "w") : (o.own_tty ? stderr : stdout);
  if (!o.out) std::perror(out_path);
  return o.out != nullptr;
}

// The real host, counting what the machine asks it to present and how long that takes.
class CountingHost : public platform::posix::PosixHost {
 public:
  using PosixHost::PosixHost;
  void present(const platform::TextScreen& screen, const platform::CursorState& cursor) override {
    const auto t = Clock::now();
    PosixHost::present(screen, cursor);
    present_seconds += seconds_since(t);
    ++frames;
  }
  long frames = 0;
  double present_seconds = 0;
};

// The terminal the display presents to: this process's own (stdin/stdout), or the slave of
// an 80 x 25 pty whose master a thread drains, counting the bytes.
class BenchTerminal {
 public:
  explicit BenchTerminal(bool own_tty) : own_(own_tty) {
    if (own_) return;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      std::perror("openpty");
      std::exit(1);
    }
    if (!std::getenv("TERM")) setenv("TERM", "xterm-256color", 1);
    drain_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
          drained_ += n;
        else if (n < 0 && errno == EINTR)
          continue;
        else
          break;  // EIO once no slave is open
      }
    });
  }
  ~BenchTerminal() { finish(); }
  BenchTerminal(const BenchTerminal&) = delete;
  BenchTerminal& operator=(const BenchTerminal&) = delete;

  int in_fd() const { return own_ ? STDIN_FILENO : slave_; }
  int out_fd() const { return own_ ? STDOUT_FILENO : slave_; }
  bool own() const { return own_; }

  // Closes the pty (after the host has let go of it) and waits for the drain.
  void finish() {
    if (own_ || slave_ < 0) return;
    ::close(slave_);
    slave_ = -1;
    drain_.join();
    ::close(master_);
    master_ = -1;
  }
  long long drained() const { return drained_.load(); }

 private:
  bool own_;
  int master_ = -1, slave_ = -1;
  std::thread drain_;
  std::atomic<long long> drained_{0};
};

// Lines of 40-80 characters of words, each ended by CR LF, like a listing or a mail; with
// `colour`, each word in a colour of its own (an SGR sequence before it, a reset at the line's
// end), as a board's listings come.
inline std::vector<unsigned char> make_text(size_t size, bool colour = false) {
  static const char* const kWords[] = {
      "the",    "line",  "modem",   "carrier", "of",      "a",        "terminal", "program",
      "to",     "and",   "receive", "send",    "file",    "transfer", "block",    "baud",
      "parity", "in",    "is",      "bits",    "stop",    "remote",   "host",     "system",
      "data",   "DOS",   "screen",  "window",  "status",  "message",  "reply",    "number",
      "1200",   "2400",  "ERROR",   "CONNECT", "OK,",     "called",   "board",    "user"};
  constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::vector<unsigned char> out;
  out.reserve(size + 128);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  while (out.size() < size) {
    const size_t width = 40 + next() % 41;
    std::string line;
    while (line.size() < width) {
      if (!line.empty()) line += ' ';
      line += kWords[next() % kWordCount];
    }
    line.resize(width);
    if (colour) {
      std::string coloured;
      for (size_t i = 0; i < line.size(); ++i) {
        if (i == 0 || line[i - 1] == ' ') {
          const unsigned c = next();
          coloured += "\033[" + std::string(c & 1 ? "1;" : "") + std::to_string(30 + c % 8) + ";" +
                      std::to_string(40 + (c >> 3) % 8) + "m";
        }
        coloured += line[i];
      }
      line = coloured + "\033[0m";
    }
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\r');
    out.push_back('\n');
  }
  out.resize(size);
  return out;
}

// Figures common to the benchmarks, after runs of `bytes` each taking `seconds`; the frames
// and presenting time are the host's over all the runs.
inline void print_rate(FILE* out, const char* what, const BenchTerminal& term, size_t bytes,
                       std::vector<double> seconds, const CountingHost& host,
                       const Options& opt) {
  const char* t = std::getenv("TERM");
  double total = 0;
  for (double s : seconds) total += s;
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::fprintf(out, "%s into %s (TERM=%s)\n", what,
               term.own() ? "this program's terminal" : "a drained pty", t ? t : "");
  std::fprintf(out, "  window       %s, %s\n", opt.ansi ? "ANSI mode" : "teletype mode",
               opt.colour ? "text with colour sequences" : "plain text");
  std::fprintf(out, "  bytes        %zu (%.1f MiB) a run, %zu runs\n", bytes, bytes / 1048576.0,
               seconds.size());
  std::fprintf(out, "  rate         median %.1f MB/s (%.1f ns a byte), best %.1f, worst %.1f\n",
               bytes / median / 1e6, 1e9 * median / bytes, bytes / seconds.front() / 1e6,
               bytes / seconds.back() / 1e6);
  std::fprintf(out, "  frames       %ld (%.1f a second)\n", host.frames, host.frames / total);
  std::fprintf(out, "  presenting   %.3f s (%.1f%% of the time, %.0f us a frame)\n",
               host.present_seconds, 100 * host.present_seconds / total,
               host.frames ? 1e6 * host.present_seconds / host.frames : 0.0);
  if (!term.own())
    std::fprintf(out, "  to terminal  %lld bytes (%.0f a frame)\n", term.drained(),
                 host.frames ? double(term.drained()) / host.frames : 0.0);
}

}  // namespace bench
