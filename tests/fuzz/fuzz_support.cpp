/*
 * Gives the fuzz targets their shared ground: a scratch directory, a checked machine and screen
 * comparisons, all reporting through one function that aborts. A target enters the scratch
 * directory before it writes files, since the file helpers take names relative to the current
 * directory. It then builds a machine, which stays installed as the global one while the input
 * runs, and the screen checks read that global machine. A broken rule ends the process on the
 * spot, so no check hands an error back to its caller.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/cp437.h"

namespace fuzz {

namespace fs = std::filesystem;

void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  // Abort runs no atexit handlers, so a failing run leaves its scratch directory behind for
  // remove_orphans.
  std::abort();
}

namespace {

fs::path& scratch_path() {
  static fs::path p;
  return p;
}

void remove_scratch() {
  std::error_code ec;
  if (!scratch_path().empty()) fs::remove_all(scratch_path(), ec);
}

}  // namespace

namespace {

// Scratch directories are named after their process; one whose process is gone (a run that
// crashed, as fuzzing runs do) is removed when the next one is made.
void remove_orphans(const fs::path& base) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    constexpr std::string_view kPrefix = "varnoket-fuzz-";
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    // The process number lies between the prefix and the next dash: in "varnoket-fuzz-1234-AbCdEf"
    // the prefix is 14 long and the dash is at 18, giving "1234". With no second dash, the count
    // is clamped to the rest of the name.
    const std::string pid = name.substr(kPrefix.size(), name.find('-', kPrefix.size()) - kPrefix.size());
    if (!pid.empty() && !fs::exists("/proc/" + pid, ec)) fs::remove_all(e.path(), ec);
  }
}

}  // namespace

void enter_scratch() {
  fs::path& dir = scratch_path();
  std::error_code ec;
  if (dir.empty()) {
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
    remove_orphans(base);
    std::string name = (base / ("varnoket-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so name holds the real path afterwards.
    if (!::mkdtemp(name.data())) fail(__FILE__, __LINE__, "cannot make a scratch directory");
    dir = name;
    // Registered after the static path was constructed, so at exit the handler runs before that
    // path is destroyed.
    std::atexit(remove_scratch);
  }
  fs::current_path(dir, ec);
  if (ec) fail(__FILE__, __LINE__, "cannot enter the scratch directory");
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

// `dir` must be a single name relative to the scratch directory, because it is compared with bare
// entry names.
void check_batch_download(const char* dir, const char* kept, std::string_view text) {
  std::error_code ec;
  FUZZ_CHECK(read_file((fs::path(dir) / kept).c_str()) == text, "a file there was replaced");
  for (const auto& e : fs::directory_iterator(".", ec))
    FUZZ_CHECK(e.path().filename() == dir, "a file made outside the download directory");
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    // is_regular_file follows links, so a link to a plain file is caught only by the second test.
    FUZZ_CHECK(e.is_regular_file(ec) && !e.is_symlink(ec), "not a plain file");
    // Unsigned, so that bytes from 128 up do not turn negative and fail the test.
    for (unsigned char c : e.path().filename().string())
      FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control character in a stored name");
  }
}

void write_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  FUZZ_CHECK(f, std::string("cannot write ") + name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string read_file(const char* name) {
  std::string out;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void CheckingHost::present(const platform::TextScreen& screen,
                           const platform::CursorState& cursor) {
  FUZZ_CHECK(&screen == &platform::pc().screen(), "a screen other than the machine's presented");
  FUZZ_CHECK(cursor.hidden || (cursor.column >= 1 && cursor.column <= platform::kPcColumns &&
                               cursor.row >= 1 && cursor.row <= platform::kPcRows),
             "the cursor presented off the screen");
  // The display sends each cell as the Unicode glyph of its code: none may be a control code
  // (C0, DEL, C1) that the host terminal would act on.
  const platform::Cell* cells = screen.cells();
  // The cells are checked before the base class receives the screen.
  for (int i = 0; i < platform::screen().cell_count(); ++i) {
    const char32_t u = platform::kCp437ToUnicode[cells[i].ch];
    FUZZ_CHECK(u >= 0x20 && !(u >= 0x7F && u <= 0x9F),
               "cell " + std::to_string(i) + " would send control code " + std::to_string(u));
  }
  FakeHost::present(screen, cursor);
}

bool CheckingHost::start_command(const char* command) {
  fail(__FILE__, __LINE__, std::string("a shell command was run: ") + command);
}

Pc::Pc() { platform::set_pc(&machine); }

Pc::~Pc() {
  // The check reads the installed machine, so it must come before the machine is uninstalled.
  check_screen_bounds();
  platform::set_pc(nullptr);
}

void check_screen_bounds() {
  FUZZ_CHECK(platform::pc().screen().outside_calls() == 0,
             "drawing reached outside the screen's 2000 cells");
}

void check_same_outside(const platform::TextScreen& before, const platform::TextScreen& after,
                        int left, int top, int right, int bottom, const char* what) {
  for (int row = 1; row <= platform::kPcRows; ++row)
    for (int column = 1; column <= platform::kPcColumns; ++column) {
      if (column >= left && column <= right && row >= top && row <= bottom) continue;
      if (before.at(column, row) == after.at(column, row)) continue;
      char where[64];
      std::snprintf(where, sizeof where, ": cell (%d, %d) changed", column, row);
      FUZZ_CHECK(false, std::string(what) + where);
    }
}

bool same_screen(const platform::TextScreen& a, const platform::TextScreen& b) {
  // Equal counts are established first, which keeps memcmp inside both arrays.
  return a.cell_count() == b.cell_count() &&
         std::memcmp(a.cells(), b.cells(), sizeof(platform::Cell) * size_t(a.cell_count())) == 0;
}

bool screen_shows(std::string_view text, int attr) {
  const platform::TextScreen& s = platform::screen();
  const int n = int(text.size());
  for (int row = 1; row <= platform::kPcRows; ++row) {
    const platform::Cell* cells = s.cells() + s.offset(1, row);
    // A match never runs on into the next row: for the 5 characters of "(y/n)" on 80 columns, c
    // stops at 75. An empty text matches at once.
    for (int c = 0; c + n <= platform::kPcColumns; ++c) {
      int i = 0;
      while (i < n && cells[c + i].ch == uint8_t(text[i]) && (attr < 0 || cells[c + i].attr == attr))
        ++i;
      if (i == n) return true;
    }
  }
  return false;
}

// `file` is a view into `data`, which must outlive the result. The first separator splits the
// input: "ab", the 10-byte separator, then "xy" gives the file "ab" and keys from index 12.
// Without a separator everything is the file.
FileAndKeys split_file_and_keys(const uint8_t* data, size_t size, size_t max_keys) {
  FileAndKeys out;
  const char* text = reinterpret_cast<const char*>(data);
  const void* at = size ? ::memmem(text, size, kKeysSeparator.data(), kKeysSeparator.size())
                        : nullptr;
  if (!at) {
    out.file = std::string_view(text, size);
    return out;
  }
  const size_t file_size = size_t(static_cast<const char*>(at) - text);
  out.file = std::string_view(text, file_size);
  // Skipped zeros do not count towards max_keys.
  for (size_t i = file_size + kKeysSeparator.size(); i < size && out.keys.size() < max_keys; ++i)
    if (data[i] != 0) out.keys.push_back(data[i]);
  return out;
}

}  // namespace fuzz
