#include "platform/posix/display.h"

#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/cp437.h"

namespace platform::posix {

namespace {

// DECSCUSR: steady block for insert, steady underline for overwrite, the terminal's default.
constexpr char kInsertShape[] = "\033[2 q";
constexpr char kOverwriteShape[] = "\033[4 q";
constexpr char kDefaultShape[] = "\033[0 q";

// Terminal families known to take DECSCUSR (a TERM containing one of these), besides any
// entry that declares it with the Ss capability.
constexpr const char* kCursorShapeTerms[] = {
    "xterm", "screen", "tmux", "rxvt", "alacritty", "kitty", "foot", "vte", "konsole",
    "wezterm", "gnome", "iterm", "contour", "ghostty", "st-256color",
};

// Tried in turn when the terminal type is unknown to terminfo: the display still works on
// anything that understands the common ANSI sequences.
constexpr const char* kFallbackTerms[] = {"xterm", "ansi", "vt100"};

// PC colour numbers (blue is 1, red 4) to curses' (red 1, blue 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool valid_cap(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1); }

// A terminfo string with its padding ("$<5>") removed: the crash path writes it raw.
std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (!valid_cap(s)) return {};
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool utf8_locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The glyphs and box drawing need UTF-8 whatever the user's locale says.
bool ensure_utf8_locale() {
  if (utf8_locale()) return true;
  if (std::setlocale(LC_CTYPE, "") && utf8_locale()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") && utf8_locale();
}

bool takes_cursor_shapes(const char* term) {
  if (valid_cap(tigetstr("Ss"))) return true;
  if (!term) return false;
  for (const char* family : kCursorShapeTerms)
    if (std::strstr(term, family)) return true;
  return false;
}

}  // namespace

bool Display::open(int in_fd, int out_fd, std::string& error) {
  if (screen_) return true;
  if (!ensure_utf8_locale()) {
    error = "no UTF-8 locale is available (the display needs one)";
    return false;
  }
  // Our own descriptors, so that closing ncurses' streams leaves stdin and stdout open.
  const int in = fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
  const int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  in_file_ = in >= 0 ? fdopen(in, "r") : nullptr;
  out_file_ = out >= 0 ? fdopen(out, "w") : nullptr;
  auto release = [&] {
    if (in_file_) fclose(in_file_); else if (in >= 0) ::close(in);
    if (out_file_) fclose(out_file_); else if (out >= 0) ::close(out);
    in_file_ = out_file_ = nullptr;
    out_fd_ = -1;
  };
  if (!in_file_ || !out_file_) {
    error = std::string("cannot use the terminal: ") + std::strerror(errno);
    release();
    return false;
  }
  out_fd_ = out;

  const char* user_term = std::getenv("TERM");
  const char* term = user_term;
  screen_ = newterm(term, out_file_, in_file_);
  for (size_t i = 0; !screen_ && i < std::size(kFallbackTerms); ++i) {
    term = kFallbackTerms[i];
    screen_ = newterm(term, out_file_, in_file_);
  }
  if (!screen_) {
    error = std::string("cannot use terminal type ") + (user_term ? user_term : "(none)");
    release();
    return false;
  }

  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // Never stop an update halfway because keys are waiting: the host reads them itself.
  typeahead(-1);
  // Keypad on only so that ncurses puts the terminal in keypad-transmit mode, where the
  // terminfo key strings hold; nothing calls wgetch, so nothing is translated.
  keypad(stdscr, TRUE);

  // The size the kernel reports wins over LINES and COLUMNS left in the environment.
  winsize ws;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);

  // Until the screen has once been through endwin, ncurses flushes its output at every cursor
  // movement, so a frame went out in some fifty writes; once through, each update is one. The
  // update that takes it back is made here, blank and before the colours start, so that it
  // has no palette to reset.
  endwin();
  doupdate();

  setup_colours();
  setup_glyphs();
  cursor_shapes_ = takes_cursor_shapes(term);
  shadow_valid_ = false;
  redraw_ = true;
  message_shown_ = false;
  suspended_ = false;
  visibility_ = -1;
  shape_ = -1;
  return true;
}

void Display::close() {
  if (!screen_) return;
  endwin();  // mode, main screen, visible cursor, keypad off
  if (cursor_shapes_ && shape_ >= 0) write_out(kDefaultShape);
  delscreen(screen_);
  screen_ = nullptr;
  fclose(in_file_);
  fclose(out_file_);
  in_file_ = out_file_ = nullptr;
  out_fd_ = -1;
}

void Display::setup_colours() {
  colours_ = Colours::kMono;
  int per_bg = 0;  // foreground colours a background row of pairs has
  bool offset = false;  // pairs from 1 (pair 0 unused) or folded so that pair 0 is grey on black
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = Colours::kSixteen;
      per_bg = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = Colours::kEight;
      per_bg = 8;
    }
    // Pair 0 is the terminal's default colours, which need not be grey on black: use it only
    // when the terminal has no pair to spare.
    offset = COLOR_PAIRS > per_bg * 8;
  }
  auto pair_of = [&](int fg, int bg) {
    const int n = bg * per_bg + fg;
    return short(offset ? n + 1 : n ^ 7);
  };
  // The pairs are made as a cell first needs one (put_cells): a screen shows a handful of the
  // 128, and making them all cost a tenth of start-up.
  for (PairColours& p : pair_colours_) p = PairColours{};
  if (colours_ != Colours::kMono) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < per_bg; ++fg) {
        const short pair = pair_of(fg, bg);
        if (pair != 0)
          pair_colours_[size_t(pair)] = {short(kPcToCurses[fg & 7] + (fg & 8)), kPcToCurses[bg],
                                         false, true};
      }
  }
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F, bg = (a >> 4) & 7;
    Style& s = styles_[a];
    s.attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    switch (colours_) {
      case Colours::kSixteen:
        s.pair = pair_of(fg, bg);
        break;
      case Colours::kEight:
        s.pair = pair_of(fg & 7, bg);
        if (fg & 8) s.attrs |= A_BOLD;
        break;
      case Colours::kMono:
        s.pair = 0;
        if (fg & 8) s.attrs |= A_BOLD;
        if (bg > (fg & 7)) s.attrs |= A_REVERSE;  // a light background: the menu bar, a bar
        break;
    }
  }
}

void Display::setup_glyphs() {
  for (int i = 0; i < 256; ++i) {
    const wchar_t g = wchar_t(kCp437ToUnicode[i]);
    // A glyph the locale thinks is not one cell wide would shift the rest of its row.
    glyphs_[i] = ::wcwidth(g) == 1 ? g : L'?';
  }
}

int Display::columns() const { return screen_ ? COLS : 0; }
int Display::rows() const { return screen_ ? LINES : 0; }

void Display::resize() {
  if (!screen_) return;
  winsize ws;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  // The terminal may have reflowed or cleared what it showed: paint it all again.
  redraw_ = true;
}

void Display::suspend() {
  if (!screen_ || suspended_) return;
  endwin();
  if (cursor_shapes_ && shape_ >= 0) write_out(kDefaultShape);
  suspended_ = true;
}

void Display::resume() {
  if (!screen_) return;
  if (suspended_) {
    // Raw mode now, so typed keys are not echoed before the redraw; the next refresh
    // returns to the alternate screen.
    reset_prog_mode();
    suspended_ = false;
  }
  visibility_ = -1;
  shape_ = -1;
  resize();
}

void Display::present(const TextScreen& screen, const CursorState& cursor) {
  if (!screen_) return;
  const int columns = screen.columns(), rows = screen.rows();
  if (LINES < rows || COLS < columns) {
    show_too_small();
    return;
  }
  const size_t cells = size_t(screen.cell_count());
  if (redraw_ || message_shown_ || !shadow_valid_ || shadow_.size() != cells ||
      shadow_columns_ != columns) {
    wclear(stdscr);  // the next refresh clears the terminal first
    shadow_.resize(cells);
    shadow_columns_ = columns;
    shadow_valid_ = false;
    message_shown_ = false;
    redraw_ = false;
  }
  // What changed, a run of neighbouring cells of a row at a time.
  const Cell* now = screen.cells();
  for (int r = 0; r < rows; ++r) {
    const Cell* row = now + size_t(r) * columns;
    Cell* shown = shadow_.data() + size_t(r) * columns;
    for (int c = 0; c < columns;) {
      if (shadow_valid_ && row[c] == shown[c]) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < columns && !(shadow_valid_ && row[end] == shown[end])) ++end;
      put_cells(c, r, row + c, end - c);
      std::copy(row + c, row + end, shown + c);
      c = end;
    }
  }
  shadow_valid_ = true;
  show_cursor(cursor, columns, rows);
}

void Display::put_cells(int column, int row, const Cell* run, int count) {
  constexpr int kPiece = 128;
  cchar_t cc[kPiece];
  for (int done = 0; done < count;) {
    const int n = std::min(kPiece, count - done);
    for (int k = 0; k < n; ++k) {
      const Cell& cell = run[done + k];
      const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
      const Style& style = styles_[cell.attr];
      PairColours& pair = pair_colours_[size_t(style.pair)];
      if (pair.wanted && !pair.made) {
        init_pair(style.pair, pair.fg, pair.bg);
        pair.made = true;
      }
      setcchar(&cc[k], text, attr_t(style.attrs), style.pair, nullptr);
    }
    // The n-string form neither moves the cursor nor wraps, so the last cell is safe too.
    mvwadd_wchnstr(stdscr, row, column + done, cc, n);
    done += n;
  }
}

void Display::show_cursor(const CursorState& cursor, int columns, int rows) {
  const bool visible = !cursor.hidden && cursor.row >= 1 && cursor.row <= rows &&
                       cursor.column >= 1 && cursor.column <= columns;
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (visible) wmove(stdscr, cursor.row - 1, cursor.column - 1);
  wnoutrefresh(stdscr);
  doupdate();
  if (!visible) {
    set_visibility(0);
  } else if (cursor_shapes_) {
    set_visibility(1);
    const int shape = cursor.insert_shape ? 1 : 0;
    // After the refresh, which has flushed ncurses' output, so the order on the wire holds.
    if (shape != shape_) write_out(shape ? kInsertShape : kOverwriteShape);
    shape_ = shape;
  } else {
    set_visibility(cursor.insert_shape ? 2 : 1);
  }
}

void Display::set_visibility(int visibility) {
  if (visibility == visibility_) return;
  curs_set(visibility);
  visibility_ = visibility;
}

void Display::show_too_small() {
  const int columns = COLS, rows = LINES;
  if (message_shown_ && !redraw_ && message_columns_ == columns && message_rows_ == rows) return;
  wclear(stdscr);
  wattrset(stdscr, A_NORMAL);
  const std::vector<std::string> lines =
      too_small_message(program_, columns, rows, minimum_columns_, minimum_rows_);
  const int top = std::max(0, (rows - int(lines.size())) / 2);
  for (size_t i = 0; i < lines.size() && top + int(i) < rows; ++i) {
    const int x = std::max(0, (columns - int(lines[i].size())) / 2);
    mvwaddnstr(stdscr, top + int(i), x, lines[i].c_str(), columns - x);
  }
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
  set_visibility(0);
  message_shown_ = true;
  message_columns_ = columns;
  message_rows_ = rows;
  shadow_valid_ = false;
  redraw_ = false;
}

std::vector<std::string> Display::too_small_message(const std::string& program, int columns,
                                                    int rows, int minimum_columns,
                                                    int minimum_rows) {
  const std::string text = program + " needs a terminal of at least " +
                           std::to_string(minimum_columns) + " x " + std::to_string(minimum_rows) +
                           "; this one is " + std::to_string(columns) + " x " +
                           std::to_string(rows) + ". Please enlarge it.";
  // Word-wrapped to the width; a word longer than the width is cut into pieces.
  const size_t width = size_t(std::max(1, columns));
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void Display::beep() {
  if (screen_) ::beep();
}

void Display::write_out(const char* bytes) {
  if (out_fd_ < 0) return;
  write_all(out_fd_, bytes, std::strlen(bytes));
}

std::string Display::reset_bytes() const {
  if (!screen_) return {};
  std::string out = capability("sgr0") + capability("op") + capability("cnorm") +
                    capability("rmkx");
  if (cursor_shapes_) out += kDefaultShape;
  out += capability("rmcup");
  return out;
}

}  // namespace platform::posix
