/*
 * Carries a script from source bytes to a RunOutcome; the text overload only wraps its view as a
 * ByteSource and forwards to the stream one, which turns the three script exceptions into the
 * outcome's kind.
 */
#include "script/script_run.h"

#include <algorithm>
#include <memory>
#include <new>

namespace script {

RunOutcome run_program(ByteSource& source, std::span<const Builtin> builtins, void* host,
                       const StatementHook& hook) {
  RunOutcome outcome;
  try {
    // The interpreter holds the whole state of the run; its end is the clean-up.
    std::unique_ptr<Interpreter> in(new (std::nothrow) Interpreter(builtins, host));
    auto program = std::unique_ptr<TokenProgram>(new (std::nothrow) TokenProgram);
    // A failed nothrow allocation becomes an ordinary script error here; a std::bad_alloc would
    // match none of the handlers below.
    if (!in || !program) throw ScriptError{kOutOfHeap, "", 1};
    *program = tokenize_script(source);
    in->set_statement_hook(hook);
    in->load(*program);
    program.reset();
    // Must follow load, which puts the cursor at the program's start.
    in->declare_globals();
    in->call_main();
  } catch (ScriptError& e) {
    outcome.kind = RunOutcome::kError;
    outcome.error = std::move(e);
  } catch (const ScriptQuit&) {
    outcome.kind = RunOutcome::kQuit;
  } catch (const ScriptEscaped&) {
    outcome.kind = RunOutcome::kEscaped;
  }
  return outcome;
}

RunOutcome run_program(std::string_view source, std::span<const Builtin> builtins, void* host,
                       const StatementHook& hook) {
  struct View : ByteSource {
    explicit View(std::string_view s) : s(s) {}
    size_t read(uint8_t* buf, size_t cap) override {
      // Ten characters read with a cap of 4 come out as 4, 4, 2, then 0.
      const size_t n = std::min(cap, s.size());
      std::copy_n(s.data(), n, buf);
      s.remove_prefix(n);
      return n;
    }
    std::string_view s;
  } view(source);
  return run_program(view, builtins, host, hook);
}

}  // namespace script
