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
  // 1. The file; without one nothing happens at all.
  std::FILE* file = platform::open_regular_file(terminal::comm_state.script_file_name, "r");
  if (!file) return;

  // 6. The clean-up, after a normal end as after an abandoned run (and on the way out of a
  // program that is ending): the file closed, row 25 given back.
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

  // 2-5. The abandon point, the token program, the globals, main.
  FileSource source(file);
  const StatementHook hook{kStatementsBetweenChecks, check_end, nullptr};
  const RunOutcome outcome = run_program(source, kBuiltins, &run, hook);
  if (outcome.kind == RunOutcome::kError) ui::show_error(outcome.error.text().c_str());
}

}  // namespace script
