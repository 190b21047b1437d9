#include "editor/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "editor/editor_state.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace editor {

namespace {

namespace fs = std::filesystem;

constexpr int kCtrlZ = 26;
constexpr int kTabStop = 4;

// Bytes of an open file in chunks, with a look at the next few.
class ByteReader {
 public:
  explicit ByteReader(std::FILE* f) : f_(f) {}
  int get() { return available(1) ? buf_[pos_++] : EOF; }
  int peek() { return available(1) ? buf_[pos_] : EOF; }
  // Up to `want` (at most kLook) bytes from here without taking them; how many there are.
  size_t look(const uint8_t*& at, size_t want) {
    available(want);
    at = buf_ + pos_;
    return std::min(want, len_ - pos_);
  }
  void skip(size_t n) { pos_ += std::min(n, len_ - pos_); }
  int error() const { return error_; }
  static constexpr size_t kLook = 4;

 private:
  // Reads more, keeping what is left, until `want` bytes are there or the file ends.
  bool available(size_t want) {
    while (len_ - pos_ < want && !done_) {
      std::memmove(buf_, buf_ + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
      const size_t got = std::fread(buf_ + len_, 1, sizeof buf_ - len_, f_);
      len_ += got;
      if (got == 0) {
        done_ = true;
        if (std::ferror(f_)) error_ = errno ? errno : EIO;
      }
    }
    return len_ - pos_ >= want;
  }

  std::FILE* f_;
  uint8_t buf_[64 * 1024];
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
  int error_ = 0;
};

// Cuts a file into lines of grid characters, noting in the result what it meets.
class LineReader {
 public:
  LineReader(ByteReader& in, bool utf8, ReadResult& r) : in_(in), utf8_(utf8), r_(r) {}

  // One file line, tabs expanded, without its line end. False at the end of the text with
  // nothing read, and when a UTF-8 text turns out to be none (bad_utf8). At most `cap`
  // characters are kept; `cut` tells that more were there.
  bool read(std::vector<Char>& line, size_t cap, bool& cut) {
    line.clear();
    cut = false;
    bool any = false;
    for (;;) {
      int c = in_.get();
      if (c == EOF) return end_without_line_end(any);
      any = true;
      if (c == '\n') return line_end(LineEnd::kLf);
      if (c == '\r') {
        if (in_.peek() == '\n') {
          in_.get();
          return line_end(LineEnd::kCrLf);
        }
        if (!kind_known_ || r_.form.line_end == LineEnd::kCr) return line_end(LineEnd::kCr);
        ++r_.stray_crs;
        continue;
      }
      Char ch = Char(c);
      int repeat = 1;
      if (c == kCtrlZ) {
        int run = 1;
        while (in_.peek() == kCtrlZ) in_.get(), ++run;
        if (in_.peek() == EOF) {
          r_.form.ctrl_z = run;
          return end_without_line_end(!line.empty());
        }
        repeat = run;
      } else if (c == 0) {
        ch = kBlank;
        ++r_.nuls;
      } else if (c == '\t') {
        ch = kBlank;
        repeat = int(kTabStop - line.size() % kTabStop);
        ++r_.tabs;
      } else if (c >= 0x80 && utf8_) {
        if (!utf8_character(c, ch)) {
          bad_utf8 = true;
          return false;
        }
      }
      for (; repeat > 0; --repeat) {
        if (line.size() >= cap) {
          cut = true;
          continue;
        }
        line.push_back(ch);
      }
    }
  }

  bool bad_utf8 = false;

 private:
  bool line_end(LineEnd kind) {
    if (!kind_known_) {
      r_.form.line_end = kind;
      kind_known_ = true;
    } else if (kind != r_.form.line_end) {
      r_.mixed_ends = true;
    }
    r_.form.final_line_end = true;
    return true;
  }
  bool end_without_line_end(bool any) {
    if (any) r_.form.final_line_end = false;
    return any;
  }
  // The character whose UTF-8 starts with `lead` (already taken): a code page 437 byte when
  // the code page has it, else a foreign character.
  bool utf8_character(int lead, Char& ch) {
    uint8_t bytes[ByteReader::kLook];
    bytes[0] = uint8_t(lead);
    const uint8_t* rest;
    const size_t n = in_.look(rest, ByteReader::kLook - 1);
    std::memcpy(bytes + 1, rest, n);
    char32_t cp;
    const int length = platform::decode_utf8(bytes, n + 1, cp);
    if (length == 0) return false;
    in_.skip(size_t(length - 1));
    const auto b = platform::unicode_to_cp437(cp);
    ch = b ? Char(*b) : foreign(cp);
    return true;
  }

  ByteReader& in_;
  const bool utf8_;
  ReadResult& r_;
  bool kind_known_ = false;
};

// Whether anything but a final run of Ctrl-Z is left to read.
bool more_text(ByteReader& in) {
  while (in.peek() == kCtrlZ) in.get();
  return in.peek() != EOF;
}

std::string reason_of(int error) { return std::strerror(error); }

// One reading of the file into the grid; false when a UTF-8 reading met bytes that are not
// (the grid is then partly filled: the caller puts it back).
bool read_into_grid(std::FILE* f, int first, bool insert, bool utf8, ReadResult& r) {
  EditorState& e = editor_state;
  ByteReader in(f);
  LineReader reader(in, utf8, r);
  r.form.utf8 = utf8;
  std::vector<Char> line;
  bool cut = false;
  int grid_line = first;
  int file_line = 0;
  // No line can be longer than the whole grid: more of it is never kept.
  const size_t cap = size_t(e.buffer_end) + 1;
  while (grid_line < e.line_count && reader.read(line, cap, cut)) {
    ++file_line;
    size_t length = line.size();
    while (length > 0 && line[length - 1] == Char(kBlank)) --length;
    if (length < line.size()) ++r.blank_ends;
    r.form.blank_tail = length == 0 ? r.form.blank_tail + 1 : 0;
    if (length > size_t(kLineWidth)) ++r.continued;
    size_t done = 0;
    do {
      if (grid_line >= e.line_count || (insert && !line_blank(e.line_count - 1))) break;
      const size_t piece = std::min(length - done, size_t(kLineWidth));
      if (insert) open_gap(grid_line * kLineWidth, kLineWidth);
      Char* dest = line_text(grid_line);
      std::fill_n(dest, kLineWidth, Char(kBlank));
      std::copy_n(line.data() + done, piece, dest);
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
  if (reader.bad_utf8) {
    r.not_utf8_line = file_line + 1;
    return false;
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
  return true;
}

// A grid character as the file's bytes.
void append_char(std::string& out, Char c, bool utf8) {
  if (is_foreign(c))
    platform::append_utf8(out, code_point_of(c));
  else if (utf8 && c >= 0x80)
    platform::append_utf8(out, platform::cp437_to_unicode(uint8_t(c)));
  else
    out.push_back(char(c));
}

}  // namespace

ReadResult read_text_file(const char* path, int first, bool insert, bool utf8) {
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
  // A UTF-8 reading may have to start again as bytes: the grid as it was, to put back.
  std::vector<Char> kept;
  if (utf8) kept.assign(e.text, e.text + e.buffer_end);
  if (!read_into_grid(f, first, insert, utf8, r)) {
    const int line = r.not_utf8_line;
    std::copy(kept.begin(), kept.end(), e.text);
    r = ReadResult{};
    r.opened = true;
    r.not_utf8_line = line;
    std::rewind(f);
    read_into_grid(f, first, insert, false, r);
  }
  std::fclose(f);
  return r;
}

std::string text_file_bytes(const Char* text, int line_count, const TextForm& form) {
  int last = line_count - 1;
  auto blank_line = [&](int l) {
    for (int i = 0; i < kLineWidth; ++i)
      if (text[l * kLineWidth + i] != Char(kBlank)) return false;
    return true;
  };
  while (last >= 0 && blank_line(last)) --last;
  const char* end = form.line_end == LineEnd::kCrLf ? "\r\n"
                    : form.line_end == LineEnd::kLf ? "\n"
                                                    : "\r";
  const int lines = last + 1 + form.blank_tail;
  std::string out;
  out.reserve(size_t(lines) * (kLineWidth + 2) + size_t(form.ctrl_z));
  for (int l = 0; l < lines; ++l) {
    if (l <= last) {
      const Char* t = text + l * kLineWidth;
      int n = kLineWidth;
      while (n > 0 && t[n - 1] == Char(kBlank)) --n;
      for (int i = 0; i < n; ++i) append_char(out, t[i], form.utf8);
    }
    if (l + 1 < lines || form.final_line_end) out += end;
  }
  out.append(size_t(form.ctrl_z), char(kCtrlZ));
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
