// The editor on its largest grid (keld's 800 lines), each step timed from the key to the next
// key read with the screen presented by the real display to a drained pty (or, with --tty,
// this program's own terminal): entering with an 800-line file, Load of
// it through the prompt, PgDn from the top to the bottom, Ctrl-End and Ctrl-Home, a Find with
// no match, and the reformat of the whole text as one block. The goal: every step within one
// frame (16.7 ms).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bench/bench_terminal.h"
#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace {

using bench::Clock;

struct Step {
  std::string label;
  int key;
  bool timed;
};

// The real host, handing the program one scripted key at each wait and noting when it came.
class ScriptedHost : public bench::CountingHost {
 public:
  using CountingHost::CountingHost;
  void wait(int64_t timeout_us, const platform::WaitInterest& interest) override {
    if (script.empty() || platform::pc().keyboard().waiting())
      return CountingHost::wait(timeout_us, interest);
    // What the user sees before the next key: the step ends with the screen presented (the
    // machine itself presents at most 60 times a second, and keys here come at once).
    platform::pc().present();
    const auto now = Clock::now();
    if (timing) times.push_back({label, std::chrono::duration<double>(now - since).count()});
    const Step s = script.front();
    script.pop_front();
    timing = s.timed;
    label = s.label;
    since = Clock::now();
    platform::pc().type_key(s.key);
  }
  std::deque<Step> script;
  std::vector<std::pair<std::string, double>> times;
  bool timing = false;
  std::string label;
  Clock::time_point since;
};

// 800 lines of words, 50 to 76 columns each.
std::string text_of_800_lines() {
  const std::vector<unsigned char> words = bench::make_text(800 * 90);
  std::string out, line;
  int lines = 0;
  for (unsigned char c : words) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (line.size() > 76) line.resize(76);
      out += line + "\r\n";
      line.clear();
      if (++lines == 800) break;
      continue;
    }
    line += char(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool own_tty = false;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tty")) {
      own_tty = true;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--tty] [--runs N]\n", argv[0]);
      return 2;
    }
  }
  const char* path = "/tmp/editor_bench_800.txt";
  if (std::FILE* f = std::fopen(path, "wb")) {
    const std::string text = text_of_800_lines();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  bench::BenchTerminal term(own_tty);
  ScriptedHost host("editor_bench", term.in_fd(), term.out_fd());
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "editor_bench: %s\n", error.c_str());
    return 1;
  }
  platform::Machine machine(host);
  platform::set_pc(&machine);

  std::vector<std::pair<std::string, double>> all;
  for (int run = 0; run < runs; ++run) {
    editor::reset_editor();
    editor::editor_state.line_count = editor::kKeldLines;
    host.times.clear();
    host.script.clear();
    host.timing = true;
    host.label = "enter with the file";
    host.since = Clock::now();
    auto add = [&](const char* label, int key, bool timed) {
      host.script.push_back({label, key, timed});
    };
    add("", keys::alt_letter('l'), false);
    for (const char* c = path; *c; ++c) add("", *c, false);
    add("Load through the prompt", keys::kEnter, true);
    for (int i = 0; i < 40; ++i) add("PgDn", keys::kPgDn, true);
    add("Ctrl-Home", keys::kCtrlHome, true);
    add("Ctrl-End", keys::kCtrlEnd, true);
    add("Ctrl-Home", keys::kCtrlHome, true);
    add("", keys::kF7, false);
    for (const char* c = "no such words here"; *c; ++c) add("", *c, false);
    add("Find, no match", keys::kEnter, true);
    add("", keys::kEsc, false);
    add("F5 on line 1", keys::kF5, true);
    add("Ctrl-End", keys::kCtrlEnd, true);
    add("F6 on line 800", keys::kF6, true);
    add("F2 on the 800-line block", keys::kF2, true);
    add("", keys::kEsc, false);
    add("", 'y', false);
    try {
      editor::edit_file(path);
    } catch (const platform::EndRequested&) {
      break;
    }
    all.insert(all.end(), host.times.begin(), host.times.end());
  }
  host.close();
  term.finish();

  // Per label: the median and the worst, in milliseconds (to stderr with --tty: stdout is the
  // terminal presented to).
  FILE* out = own_tty ? stderr : stdout;
  std::vector<std::string> labels;
  for (const auto& [l, t] : all)
    if (!l.empty() && std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
  std::fprintf(out, "editor on an 800-line text, %d runs, presenting to %s (TERM=%s)\n", runs,
              own_tty ? "this program's terminal" : "a drained pty", std::getenv("TERM"));
  std::fprintf(out, "  %-26s %8s %8s %8s %6s\n", "step", "median", "worst", "goal", "count");
  double worst_all = 0;
  for (const std::string& l : labels) {
    std::vector<double> t;
    for (const auto& [k, s] : all)
      if (k == l) t.push_back(s * 1e3);
    std::sort(t.begin(), t.end());
    worst_all = std::max(worst_all, t.back());
    std::fprintf(out, "  %-26s %6.3f ms %6.3f ms %5.1f ms %6zu\n", l.c_str(), t[t.size() / 2], t.back(),
                16.7, t.size());
  }
  std::fprintf(out, "  every step %s one frame (worst %.3f ms); %ld frames presented, %.1f ms "
              "presenting\n",
              worst_all < 16.7 ? "within" : "NOT within", worst_all, host.frames,
              host.present_seconds * 1e3);
  std::remove(path);
  return 0;
}
