// A stub host for the interpreter: the twelve built-in names with handlers that record what
// a script asked for, so a test runs a program as a function from source to a transcript.
#pragma once

#include <string>
#include <vector>

#include "script/script_run.h"

namespace script::testing {

struct StubHost {
  std::string out;            // sendchar as decimal numbers, sendstring as text, space-separated
  std::vector<std::string> calls;  // "name(arg,...)" of every built-in called
  std::vector<int> waitfor_results;  // what waitfor returns, in turn (then 0)
  int quit_calls = 0;
};

inline StubHost& stub(Interpreter& in) { return *static_cast<StubHost*>(in.host()); }

inline void record(Interpreter& in, const char* name, const Value* a, int n) {
  std::string c = std::string(name) + "(";
  for (int i = 0; i < n; ++i) c += (i ? "," : "") + std::to_string(a[i]);
  stub(in).calls.push_back(c + ")");
}

inline Value sendchar_stub(Interpreter& in, const Value* a) {
  StubHost& h = stub(in);
  if (!h.out.empty()) h.out += ' ';
  h.out += std::to_string(a[0]);
  return 0;
}
inline Value sendstring_stub(Interpreter& in, const Value* a) {
  StubHost& h = stub(in);
  if (!h.out.empty()) h.out += ' ';
  h.out += in.text_at(a[0]);
  return 0;
}
inline Value waitfor_stub(Interpreter& in, const Value* a) {
  record(in, "waitfor", a, 1);
  StubHost& h = stub(in);
  if (h.waitfor_results.empty()) return 0;
  const int r = h.waitfor_results.front();
  h.waitfor_results.erase(h.waitfor_results.begin());
  return Value(r);
}
// Records the texts of the zero-ended list of string addresses it is given.
inline Value waitforstrings_stub(Interpreter& in, const Value* a) {
  std::string c = "waitforstrings(";
  for (int i = 0; i < 20 && in.word_at(Value(a[0] + 2 * i)); ++i)
    c += (i ? "," : "") + in.text_at(Value(in.word_at(Value(a[0] + 2 * i))));
  stub(in).calls.push_back(c + ")");
  return 0;
}
inline Value quit_stub(Interpreter& in, const Value*) {
  ++stub(in).quit_calls;
  throw ScriptQuit{};
}
// The others record their first two arguments and return 0 (message returns 7, so that
// tests can see a built-in's result travel through return_value).
#define SCRIPT_STUB(NAME, N, RESULT)                        \
  inline Value NAME##_stub(Interpreter& in, const Value* a) { \
    record(in, #NAME, a, N);                                 \
    return RESULT;                                           \
  }
SCRIPT_STUB(logon, 1, 0)
SCRIPT_STUB(logoff, 0, 0)
SCRIPT_STUB(upload, 2, 0)
SCRIPT_STUB(download, 2, 0)
SCRIPT_STUB(hangup, 0, 0)
SCRIPT_STUB(system, 1, 0)
SCRIPT_STUB(message, 11, 7)
#undef SCRIPT_STUB

inline constexpr Builtin kStubBuiltins[] = {
    {"logon", logon_stub},           {"logoff", logoff_stub},   {"upload", upload_stub},
    {"download", download_stub},     {"hangup", hangup_stub},   {"quit", quit_stub},
    {"sendstring", sendstring_stub}, {"sendchar", sendchar_stub},
    {"waitforstrings", waitforstrings_stub}, {"waitfor", waitfor_stub},
    {"system", system_stub},         {"message", message_stub},
};

// What a run gives: the transcript of sendchar/sendstring, then the error line without its
// final newline or "quit" when the run was abandoned.
inline std::string run(const std::string& source, StubHost* host = nullptr) {
  StubHost local;
  StubHost& h = host ? *host : local;
  const RunOutcome o = run_program(source, kStubBuiltins, &h);
  if (o.kind == RunOutcome::kQuit) return h.out.empty() ? "quit" : h.out + " quit";
  if (o.kind == RunOutcome::kError) {
    std::string t = o.error.text();
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return h.out.empty() ? t : h.out + " " + t;
  }
  return h.out;
}

}  // namespace script::testing
