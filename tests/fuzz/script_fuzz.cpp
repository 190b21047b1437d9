// Fuzz target: a script's bytes through the whole language (tokenize, declare the globals,
// run main) with the built-ins stubbed and a statement budget, so that an endless loop ends
// the input rather than the fuzzer. Any outcome is fine; a crash, a sanitizer report or a
// hang is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_run.h"

namespace {

using script::Interpreter;
using script::Value;

// The stubs read their arguments the way the real built-ins do: texts and string lists
// through the data space.
Value text_argument(Interpreter& in, const Value* a) {
  volatile size_t n = in.text_at(a[0]).size();
  (void)n;
  return 0;
}
Value list_argument(Interpreter& in, const Value* a) {
  for (int i = 0; i < 15 && in.word_at(Value(a[0] + 2 * i)); ++i) {
    volatile size_t n = in.text_at(Value(in.word_at(Value(a[0] + 2 * i)))).size();
    (void)n;
  }
  return Value(a[0] & 1 ? -1 : 0);
}
Value nothing(Interpreter&, const Value*) { return 0; }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int checks = 0;
  script::StatementHook hook;
  hook.every = kCheckEvery;
  hook.context = &checks;
  hook.check = [](void* c) {
    if (++*static_cast<int*>(c) > kChecks) throw OverBudget{};
  };
  try {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const script::RunOutcome o = script::run_program(source, kBuiltins, nullptr, hook);
    if (o.kind == script::RunOutcome::kError) {
      const std::string line = o.error.text();
      if (line.size() > script::kMaxErrorLine) __builtin_trap();  // the box must fit
    }
  } catch (const OverBudget&) {
  }
  return 0;
}
