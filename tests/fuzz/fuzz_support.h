// What the fuzz targets share: checks that end a run with a report (libFuzzer keeps the input
// as a crash), a scratch directory of the process's own for the files the targets write, a
// machine over a fake host that checks every screen it is given to present, and a reader that
// splits an input into a file and the keys typed at it. Screen positions from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_host.h"
#include "platform/machine.h"
#include "platform/text_screen.h"

namespace fuzz {

// Prints the broken invariant and aborts.
[[noreturn]] void fail(const char* file, int line, const std::string& what);
#define FUZZ_CHECK(condition, what)                                   \
  do {                                                                \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, std::string(what)); \
  } while (0)

// Enters the process's scratch directory (made at the first call, on a memory file system
// where there is one, removed when the process ends) and empties it, so that every input
// starts from no files.
void enter_scratch();
void write_file(const char* name, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string read_file(const char* name);

// A fake host that checks what the program gives it to show: the screen presented is the
// machine's own, the cursor is on the screen or hidden, every cell holds a code the display
// draws as a glyph (no control code reaches the host terminal), and no shell command is run.
class CheckingHost : public platform::fake::FakeHost {
 public:
  void present(const platform::TextScreen& screen, const platform::CursorState& cursor) override;
  bool start_command(const char* command) override;
};

// A fresh machine over a checking host, installed as pc() for the input. Its end checks that
// no drawing reached outside the 2000 cells of the screen.
struct Pc {
  Pc();
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  platform::fake::FakeLine& line(int port = 1) { return *host.lines[port - 1]; }
  CheckingHost host;
  platform::Machine machine{host};
};

// Fails when anything drew outside the screen's cells since the machine was made.
void check_screen_bounds();
// Fails when a cell outside the rectangle differs between the two screens.
void check_same_outside(const platform::TextScreen& before, const platform::TextScreen& after,
                        int left, int top, int right, int bottom, const char* what);
bool same_screen(const platform::TextScreen& a, const platform::TextScreen& b);
// Whether a row of the screen shows `text` (within the row), in attribute `attr` unless it is
// negative. Cheap: for the checks made at every key.
bool screen_shows(std::string_view text, int attr = -1);
// The error box's prompt is on the screen.
inline bool error_box_up() { return screen_shows("(Press [Esc])", 0x4E); }

// After a batch download into `dir` (a directory of the scratch directory): nothing was made
// outside it, everything in it is a plain file whose name has no control characters, and the
// file `kept` put there before the run still holds `text`.
void check_batch_download(const char* dir, const char* kept, std::string_view text);

// An input made of a file and, after the separator, key codes (one a byte, 0 skipped).
struct FileAndKeys {
  std::string_view file;
  std::vector<int> keys;
};
inline constexpr std::string_view kKeysSeparator = "\n--keys--\n";
FileAndKeys split_file_and_keys(const uint8_t* data, size_t size, size_t max_keys);

}  // namespace fuzz
