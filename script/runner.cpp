#include "script/runner.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "script/builtins.h"
#include "script/script_run.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"
#include "ui/help.h"

namespace script {

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  size_t read(uint8_t* buf, size_t cap) override { return std::fread(buf, 1, cap, f_); }

 private:
  std::FILE* f_;
};

// A script that computes without ever waiting must still answer Esc and let the program end
// on SIGTERM or SIGHUP: every so many statements the machine is told, and now and then (by
// the clock) it looks at the host, where the key watch below sees Esc.
void computing(void*) { platform::pc().computing(); }

void watch_for_escape(platform::Keyboard& keyboard) {
  // Keys other than Esc are dropped, as the waits drop them; those typed after it are kept
  // for the terminal.
  while (keyboard.waiting()) {
    const int b = keyboard.read_byte();
    if (b == 0) {
      keyboard.read_byte();  // an extended key's scan code
    } else if (b == 27) {
      throw ScriptEscaped{};
    }
  }
}

void run_opened(std::FILE* file) {
  // However the run ends (at its end, abandoned by an error, or unwound because the program
  // is ending), the file is closed and the status row given back.
  RunContext run;
  struct CleanUp {
    std::FILE* file;
    RunContext& run;
    ~CleanUp() {
      std::fclose(file);
      if (run.message_row) terminal::restore_text_line(run.message_row, terminal::status_row());
      run.message_row = nullptr;
    }
  } clean_up{file, run};

  // The file read as a token program and run from main; an error abandons the run and is
  // shown in a box.
  FileSource source(file);
  const StatementHook hook{kStatementsBetweenChecks, computing, nullptr};
  RunOutcome outcome;
  {
    // Esc ends the run wherever it is; the watch is gone before the error box reads keys.
    const platform::ScopedKeyWatch watch(&watch_for_escape);
    outcome = run_program(source, kBuiltins, &run, hook);
  }
  if (outcome.kind == RunOutcome::kError) {
    // F1 in the box: the language in short.
    const char* before = ui::current_help_key;
    ui::set_help_key("language");
    ui::show_error(outcome.error.text().c_str());
    ui::set_help_key(before);
  }
}

}  // namespace

void run_script() {
  // Without a script file nothing happens at all.
  if (std::FILE* file = platform::open_regular_file(terminal::comm_state.script_file_name, "r"))
    run_opened(file);
}

bool run_script_named(const char* name) {
  std::FILE* file = platform::open_regular_file(name, "r");
  if (!file && name[0]) file = platform::open_regular_file((std::string(name) + ".scr").c_str(), "r");
  if (!file) return false;
  run_opened(file);
  return true;
}

}  // namespace script
