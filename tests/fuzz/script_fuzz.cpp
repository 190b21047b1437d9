// Fuzz target: a script's bytes through the whole language (tokenize, declare the globals,
// run main) with the built-ins stubbed and a statement budget, so that an endless loop ends
// the input rather than the fuzzer. Any outcome is fine; a crash, a sanitizer report or a
// hang is not. Beyond that: an error's box line fits the screen, and the same script runs the
// same way twice (the same built-ins called with the same texts, the same outcome), which
// memory read before it was written would upset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_run.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using script::Interpreter;
using script::Value;

// What the built-ins were asked to do, in order, as a hash (a script in a loop may ask a lot).
uint64_t g_trace;
void trace(std::string_view s) {
  for (unsigned char c : s) g_trace = (g_trace ^ c) * 0x100000001b3ull;
  g_trace = (g_trace ^ 0xFF) * 0x100000001b3ull;
}

// The stubs read their arguments the way the real built-ins do: texts and string lists
// through the data space.
Value text_argument(Interpreter& in, const Value* a) {
  trace("t");
  trace(in.text_at(a[0]));
  return 0;
}
Value list_argument(Interpreter& in, const Value* a) {
  trace("l");
  for (int i = 0; i < 15 && in.word_at(Value(a[0] + 2 * i)); ++i)
    trace(in.text_at(Value(in.word_at(Value(a[0] + 2 * i)))));
  return Value(a[0] & 1 ? -1 : 0);
}
Value nothing(Interpreter&, const Value* a) {
  trace("n" + std::to_string(a[0]));
  return 0;
}
Value quit(Interpreter&, const Value*) { throw script::ScriptQuit{}; }

constexpr script::Builtin kBuiltins[] = {
    {"logon", text_argument},   {"logoff", nothing},          {"upload", text_argument},
    {"download", text_argument}, {"hangup", nothing},         {"quit", quit},
    {"sendstring", text_argument}, {"sendchar", nothing},     {"waitforstrings", list_argument},
    {"waitfor", text_argument}, {"system", text_argument},    {"message", text_argument},
};

struct OverBudget {};
constexpr unsigned kCheckEvery = 256;
constexpr int kChecks = 100;  // about 25 000 statements an input

// One run: its outcome and what it did, as text.
std::string run(std::string_view source) {
  g_trace = 0xcbf29ce484222325ull;
  int checks = 0;
  script::StatementHook hook;
  hook.every = kCheckEvery;
  hook.context = &checks;
  hook.check = [](void* c) {
    if (++*static_cast<int*>(c) > kChecks) throw OverBudget{};
  };
  std::string outcome;
  try {
    const script::RunOutcome o = script::run_program(source, kBuiltins, nullptr, hook);
    outcome = "kind " + std::to_string(o.kind);
    if (o.kind == script::RunOutcome::kError) {
      const std::string line = o.error.text();
      FUZZ_CHECK(line.size() <= script::kMaxErrorLine, "the error line does not fit its box");
      outcome += ": " + line;
    }
  } catch (const OverBudget&) {
    outcome = "over budget";
  }
  return outcome + " after " + std::to_string(checks) + " checks, built-ins " +
         std::to_string(g_trace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::string first = run(source);
  FUZZ_CHECK(run(source) == first, "the same script ran another way the second time");
  return 0;
}
