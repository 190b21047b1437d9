#include "script/runner.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/machine.h"
#include "script/builtins.h"
#include "script/script_run.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"

namespace script {

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  size_t read(uint8_t* buf, size_t cap) override { return std::fread(buf, 1, cap, f_); }

 private:
  std::FILE* f_;
};

// A script that loops without ever waiting must still let the program end on SIGTERM or
// SIGHUP: every few thousand statements the machine is asked, and throws EndRequested, which
// unwinds the run (cleaning up behind it) to the normal shut-down.
void check_end(void*) { platform::pc().check_end(); }

constexpr unsigned kStatementsBetweenChecks = 4096;

}  // namespace

void run_script() {
  // Without a script file nothing happens at all.
  std::FILE* file = platform::open_regular_file(terminal::comm_state.script_file_name, "r");
  if (!file) return;

  // However the run ends (at its end, abandoned by an error, or unwound because the program
  // is ending), the file is closed and row 25 given back.
  RunContext run;
  struct CleanUp {
    std::FILE* file;
    RunContext& run;
    ~CleanUp() {
      std::fclose(file);
      if (run.message_row) terminal::restore_text_line(run.message_row, 25);
      run.message_row = nullptr;
    }
  } clean_up{file, run};

  // The file read as a token program and run from main; an error abandons the run and is
  // shown in a box.
  FileSource source(file);
  const StatementHook hook{kStatementsBetweenChecks, check_end, nullptr};
  const RunOutcome outcome = run_program(source, kBuiltins, &run, hook);
  if (outcome.kind == RunOutcome::kError) ui::show_error(outcome.error.text().c_str());
}

}  // namespace script
