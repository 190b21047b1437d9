#include "editor/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "editor/editor_state.h"
#include "platform/files.h"

namespace editor {

namespace {

namespace fs = std::filesystem;

constexpr int kCtrlZ = 26;
constexpr int kTabStop = 4;

// Bytes of an open file in chunks, with a look at the next one.
class ByteReader {
 public:
  explicit ByteReader(std::FILE* f) : f_(f) {}
  int get() { return available() ? buf_[pos_++] : EOF; }
  int peek() { return available() ? buf_[pos_] : EOF; }
  int error() const { return error_; }

 private:
  bool available() {
    if (pos_ < len_) return true;
    if (done_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    pos_ = 0;
    if (len_ == 0) {
      done_ = true;
      if (std::ferror(f_)) error_ = errno ? errno : EIO;
      return false;
    }
    return true;
  }

  std::FILE* f_;
  unsigned char buf_[64 * 1024];
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
  int error_ = 0;
};

// One file line, tabs expanded, without its LF. False at the end of the text with nothing
// read. At most `cap` columns are kept; `cut` tells that more were there.
bool read_line(ByteReader& in, std::string& line, size_t cap, bool& cut) {
  line.clear();
  cut = false;
  bool any = false;
  for (;;) {
    int c = in.get();
    if (c == EOF) return any;
    any = true;
    if (c == '\n') return true;
    if (c == '\r') continue;
    int repeat = 1;
    if (c == kCtrlZ) {
      while (in.peek() == kCtrlZ) in.get(), ++repeat;
      if (in.peek() == EOF) return line.size() > 0;
    } else if (c == 0) {
      c = kBlank;
    } else if (c == '\t') {
      c = kBlank;
      repeat = int(kTabStop - line.size() % kTabStop);
    }
    for (; repeat > 0; --repeat) {
      if (line.size() >= cap) {
        cut = true;
        continue;
      }
      line.push_back(char(c));
    }
  }
}

// Whether anything but a final run of Ctrl-Z is left to read.
bool more_text(ByteReader& in) {
  while (in.peek() == kCtrlZ) in.get();
  return in.peek() != EOF;
}

std::string reason_of(int error) { return std::strerror(error); }

}  // namespace

ReadResult read_text_file(const char* path, int first, bool insert) {
  EditorState& e = editor_state;
  ReadResult r;
  int err = 0;
  std::FILE* f = platform::open_regular_file(path, "rb", err);
  if (!f) {
    r.missing = err == ENOENT || err == ENOTDIR;
    r.reason = platform::file_error_text(err);
    return r;
  }
  r.opened = true;

  ByteReader in(f);
  std::string line;
  bool cut = false;
  int grid_line = first;
  int file_line = 0;
  // No line can be longer than the whole grid: more of it is never kept.
  const size_t cap = size_t(e.buffer_end) + 1;
  while (grid_line < e.line_count && read_line(in, line, cap, cut)) {
    ++file_line;
    size_t length = line.size();
    if (length > size_t(kLineWidth))
      while (length > 0 && line[length - 1] == char(kBlank)) --length;
    if (length > size_t(kLineWidth)) ++r.continued;
    size_t done = 0;
    do {
      if (grid_line >= e.line_count || (insert && !line_blank(e.line_count - 1))) break;
      const size_t piece = std::min(length - done, size_t(kLineWidth));
      if (insert) open_gap(grid_line * kLineWidth, kLineWidth);
      unsigned char* dest = line_text(grid_line);
      std::memset(dest, kBlank, kLineWidth);
      std::memcpy(dest, line.data() + done, piece);
      done += piece;
      ++grid_line;
      ++r.lines;
    } while (done < length);
    if (done < length || cut) {
      r.whole = false;
      r.first_unread = file_line;
      break;
    }
    if (insert && !line_blank(e.line_count - 1)) break;
  }
  if (r.whole && more_text(in)) {
    r.whole = false;
    r.first_unread = file_line + 1;
  }
  if (in.error()) {
    r.whole = false;
    r.reason = reason_of(in.error());
    if (r.first_unread == 0) r.first_unread = file_line + 1;
  }
  std::fclose(f);
  return r;
}

std::string text_file_bytes(const unsigned char* text, int line_count) {
  int last = line_count - 1;
  auto blank_line = [&](int l) {
    for (int i = 0; i < kLineWidth; ++i)
      if (text[l * kLineWidth + i] != kBlank) return false;
    return true;
  };
  while (last >= 0 && blank_line(last)) --last;
  std::string out;
  out.reserve(size_t(last + 1) * (kLineWidth + 2));
  for (int l = 0; l <= last; ++l) {
    const unsigned char* t = text + l * kLineWidth;
    int n = kLineWidth;
    while (n > 0 && t[n - 1] == kBlank) --n;
    out.append(reinterpret_cast<const char*>(t), size_t(n));
    out += "\r\n";
  }
  return out;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return a == b;
  const fs::path cb = fs::weakly_canonical(b, ec);
  if (ec) return a == b;
  return ca == cb;
}

}  // namespace editor
