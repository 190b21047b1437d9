// The script interpreter's speed: a loop of simple statements (the loop's comparison, an
// increment, an assignment of a sum) run by the interpreter with stubbed built-ins and the
// program's statement hook, in statements a second. script_bench.sh runs the same loop in Lua beside it.
//   script_bench [--outer N] [--runs R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/runner.h"
#include "script/script_run.h"

namespace {

script::Value nothing(script::Interpreter&, const script::Value*) { return 0; }

constexpr script::Builtin kBuiltins[] = {
    {"logon", nothing},      {"logoff", nothing},         {"upload", nothing},
    {"download", nothing},   {"hangup", nothing},         {"quit", nothing},
    {"sendstring", nothing}, {"sendchar", nothing},       {"waitforstrings", nothing},
    {"waitfor", nothing},    {"system", nothing},         {"message", nothing},
};

constexpr int kInner = 30000;  // values are 16 bits: the inner loop stays below 32768

// The program's statement hook reads the host's clock (and looks at the keyboard when it is
// due); here the clock read alone, which is what it costs while nothing is typed.
volatile int64_t g_sink;
void read_clock(void*) {
  g_sink = std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

int main(int argc, char** argv) {
  int outer = 200, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--outer")) outer = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  const std::string source =
      "main() {\n"
      "  int i, j, s, k;\n"
      "  k = 3;\n"
      "  j = 0;\n"
      "  while (j < " + std::to_string(outer) + ") {\n"
      "    i = 0;\n"
      "    while (i < " + std::to_string(kInner) + ") {\n"
      "      i = i + 1;\n"
      "      s = i + k;\n"
      "    }\n"
      "    j++;\n"
      "  }\n"
      "}\n";
  // Per inner pass: the comparison, the increment and the assignment of a sum.
  const double statements = 3.0 * kInner * outer;
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const script::StatementHook hook{script::kStatementsBetweenChecks, read_clock, nullptr};
    const script::RunOutcome o = script::run_program(source, kBuiltins, nullptr, hook);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (o.kind != script::RunOutcome::kEnded) {
      std::fprintf(stderr, "script failed: %s", o.error.text().c_str());
      return 1;
    }
    const double rate = statements / s;
    if (rate > best) best = rate;
    std::printf("run %d: %.0f statements in %.3f s: %.2f million a second\n", r + 1, statements,
                s, rate / 1e6);
  }
  std::printf("script interpreter: best %.2f million statements a second\n", best / 1e6);
  return 0;
}
