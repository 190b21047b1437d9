#include "terminal/scrollback_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "platform/colours.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/connection.h"
#include "terminal/echo_guard.h"
#include "terminal/log.h"
#include "terminal/scrollback.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"
#include "ui/get_key.h"
#include "ui/help.h"
#include "ui/prompt.h"
#include "ui/window.h"

namespace terminal {

namespace {

using platform::Cell;
namespace colour = platform::colour;

constexpr const char* kHelpKey = "scrollbk";
constexpr uint8_t kMatchAttr = colour::attribute(colour::kBlack, colour::kCyan);
constexpr Cell kBlank{' ', colour::attribute(colour::kLightGrey, colour::kBlack)};
constexpr int kFindLength = 60;
constexpr int kNameLength = 64;
// Received bytes taken at a time while the view is open, between two draws of it.
constexpr int kBatch = 4096;
constexpr const char kKeysHint[] = "F7:Find  Alt-F7:Again  Alt-S:Save  Esc:Back";

bool blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void append_line(std::string& out, const Cell* cells, int width) {
  int n = cells ? width : 0;
  while (n > 0 && blank(cells[n - 1])) --n;
  for (int i = 0; i < n; ++i) append_utf8(out, cells[i].ch ? platform::cp437_to_unicode(cells[i].ch) : U' ');
  out += '\n';
}

// What a line holds at column `column` for the search, a NUL as the blank it shows.
uint8_t text_at(const Cell* cells, int column) {
  const uint8_t ch = cells[column].ch;
  return ch ? ch : uint8_t(' ');
}

// The last place before `before` where `text` starts on the line, or -1.
int find_in_line(const Cell* cells, int width, const std::string& text, int before) {
  const int n = int(text.size());
  if (!cells || n == 0 || n > width) return -1;
  for (int c = std::min(before, width) - 1; c >= 0; --c) {
    if (c + n > width) continue;
    int k = 0;
    while (k < n && text_at(cells, c + k) == uint8_t(text[size_t(k)])) ++k;
    if (k == n) return c;
  }
  return -1;
}

class View;
View* g_view = nullptr;  // the view open now, for its window's repaint

class View {
 public:
  View() { g_view = this; }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  // Also on the way out of an end request, so the window stack stays whole for the shut-down.
  ~View() {
    close();
    g_view = nullptr;
  }

  bool open();
  void run();
  // Shown again at the window's new size (a resize), the live lines read again.
  void repaint() {
    take_live();
    draw();
  }

 private:
  struct Text {
    const Cell* cells = nullptr;
    int width = 0;
  };
  struct Match {
    bool found = false;
    uint64_t line = 0;
    int column = 0;
  };

  bool on_top() const { return open_ && ui::window_state.open_count == depth_; }
  // The view's window record (the working copy while it is on top): its place is the
  // terminal window's, which it covers.
  const ui::Window& own() const {
    const ui::WindowState& s = ui::window_state;
    return s.open_count == depth_ ? s.current : s.stack[depth_ - 1];
  }
  int rows() const { return own().inner_height; }
  int columns() const { return own().width - 2; }
  int status_row() const { return own().bottom + 1; }
  uint64_t first() const { return scrollback().first(); }
  uint64_t last_top() const { return scrollback().total(); }  // the live window in view
  uint64_t end() const { return scrollback().total() + uint64_t(live_rows_); }
  Text text(uint64_t n) const;

  bool open_window();
  void close();
  void take_live();
  void draw();
  void draw_status();
  bool line_pass();
  void key(int k);
  bool ask(const char* title, const char* label, char* field, int length);
  void find(bool ask_text);
  void save();

  bool open_ = false;
  int depth_ = 0;     // the window stack's size with the view on top
  uint64_t top_ = 0;  // the line on the view's first row
  bool running_ = true;
  std::vector<Cell> live_;  // the terminal window's interior, as it was last seen
  int live_columns_ = 0, live_rows_ = 0;
  std::vector<Cell> row_;
  Match match_;
  std::string find_text_;
  char find_field_[kFindLength + 1] = {};
  char name_field_[kNameLength + 1] = {};
  SavedRow status_saved_ = nullptr;
  std::string note_;  // said on the status line in place of the position, until the next key
};

// The view's window, once the screen has changed size, and the terminal window under it.
void repaint_view(const ui::Interior&) {
  if (g_view) g_view->repaint();
}

// The terminal window's interior: the ANSI screen's, or the teletype's from display memory;
// or, while the view covers the teletype, from the cells the view's window keeps under it.
void View::take_live() {
  if (ansi_mode() || !open_) {
    copy_terminal_interior(live_, live_columns_, live_rows_);
    return;
  }
  const ui::Window& w = own();
  if (!w.saved_screen) return;
  live_columns_ = w.width - 2;
  live_rows_ = w.inner_height;
  live_.resize(size_t(live_columns_) * size_t(live_rows_));
  for (int r = 0; r < live_rows_; ++r)
    std::copy_n(&w.saved_screen[size_t(r + 1) * size_t(w.width) + 1], live_columns_,
                &live_[size_t(r) * size_t(live_columns_)]);
}

View::Text View::text(uint64_t n) const {
  const Scrollback& sb = scrollback();
  if (n < sb.total()) {
    const Scrollback::Line l = sb.line(n);
    return {l.cells, l.width};
  }
  const uint64_t r = n - sb.total();
  if (r < uint64_t(live_rows_)) return {&live_[size_t(r) * size_t(live_columns_)], live_columns_};
  return {};
}

bool View::open() {
  take_live();
  if (!open_window()) return false;
  const uint64_t page = uint64_t(rows());
  top_ = last_top() > page ? last_top() - page : 0;
  top_ = std::max(top_, first());
  status_saved_ = show_text_line("", status_row(), nullptr);
  draw();
  return true;
}

// Over the terminal window, the current one here.
bool View::open_window() {
  const int before = ui::window_state.open_count;
  const ui::Window t = ui::current_window;
  ui::open_window(t.left, t.top, t.right, t.bottom, colour::kLightGrey, colour::kBlack, 1);
  if (ui::window_state.open_count == before) return false;  // no room: the view is not shown
  open_ = true;
  depth_ = ui::window_state.open_count;
  ui::put_window_title(" Scrollback ");
  ui::set_window_repaint(repaint_view);
  ui::hide_cursor();
  return true;
}

void View::close() {
  // Not open, the terminal window is the current one, and the status line under it.
  const int row = open_ ? status_row() : ui::current_window.bottom + 1;
  if (status_saved_) {
    restore_text_line(status_saved_, row);
    status_saved_ = nullptr;
  }
  if (!open_) return;
  open_ = false;
  ui::close_window();
  show_status_line();
  place_terminal_cursor();
}

void View::draw() {
  if (!on_top()) return;
  top_ = std::clamp(top_, first(), last_top());
  const ui::Window& w = ui::current_window;
  const int width = columns();
  row_.resize(size_t(width));
  platform::TextScreen& screen = platform::screen();
  for (int r = 0; r < rows(); ++r) {
    const uint64_t n = top_ + uint64_t(r);
    const Text t = text(n);
    for (int c = 0; c < width; ++c) row_[size_t(c)] = t.cells && c < t.width ? t.cells[c] : kBlank;
    if (match_.found && match_.line == n) {
      const int last = std::min(width, match_.column + int(find_text_.size()));
      for (int c = match_.column; c < last; ++c) row_[size_t(c)].attr = kMatchAttr;
    }
    screen.write(screen.offset(w.left + 1, w.top + 1 + r), row_.data(), width);
  }
  draw_status();
}

void View::draw_status() {
  const Scrollback& sb = scrollback();
  char left[96];
  if (!note_.empty())
    std::snprintf(left, sizeof left, " %s", note_.c_str());
  else if (sb.capacity() == 0)
    std::snprintf(left, sizeof left, " Scrollback is off (--scrollback 0)");
  else
    std::snprintf(left, sizeof left, " Scrollback %llu of %d",
                  static_cast<unsigned long long>(last_top() - top_), sb.count());
  const int width = own().width - 1;  // as the status line: the last column stays blank
  std::string line(left);
  const int hint = int(sizeof kKeysHint) - 1;
  if (int(line.size()) + 2 + hint <= width) {
    line.resize(size_t(width - hint), ' ');
    line += kKeysHint;
  }
  status_saved_ = show_text_line(line.c_str(), status_row(), status_saved_);
  ui::hide_cursor();
}

// What the terminal loop does with the line, done for it while the view is open: a batch of
// received bytes at a time, each shown and logged (and echoed to a caller) as the loop does.
// The teletype draws straight into display memory, so the view steps aside while it does.
bool View::line_pass() {
  const serial::SerialState& s = serial::serial_state;
  const bool to_show = s.rx_write != s.rx_read || platform::pc().line_notice_waiting() ||
                       carrier_lost() || log_failure_waiting();
  release_caller_echo();
  if (!to_show) return false;
  const bool step_aside = !ansi_mode();
  if (step_aside) {
    ui::close_window();
    open_ = false;
  }
  if (platform::pc().line_notice_waiting()) show_waiting_line_notices();
  report_log_failure();
  check_carrier();
  for (int n = 0; n < kBatch && s.rx_write != s.rx_read; ++n) {
    const int c = serial::receive_char() & 0xFF;
    terminal_output(c);
    if (comm_state.answer_mode) echo_to_caller(c);
  }
  take_live();
  if (step_aside && !open_window()) {
    running_ = false;
    return true;
  }
  draw();
  return true;
}

void View::run() {
  platform::Machine& m = platform::pc();
  while (running_) {
    ui::set_help_key(kHelpKey);
    bool did = line_pass();
    if (running_ && m.key_waiting()) {
      key(ui::get_key());
      did = true;
    }
    if (!did && running_) m.wait_ticks(-1);
  }
}

void View::key(int k) {
  note_.clear();
  const uint64_t page = uint64_t(rows());
  switch (k) {
    case keys::kEsc:
      running_ = false;
      return;
    case keys::kShiftPgDn:
      if (top_ >= last_top()) {
        running_ = false;
        return;
      }
      top_ += page;
      break;
    case keys::kPgDn: top_ += page; break;
    case keys::kShiftPgUp:
    case keys::kPgUp: top_ = top_ > page ? top_ - page : 0; break;
    case keys::kUp: top_ = top_ > 0 ? top_ - 1 : 0; break;
    case keys::kDown: ++top_; break;
    case keys::kHome: top_ = first(); break;
    case keys::kEnd: top_ = last_top(); break;
    case keys::kF7:
    case '/': find(true); break;
    case keys::kAltF7:
    case 'n':
    case 'N': find(false); break;
    case keys::alt_letter('s'):
    case 's':
    case 'S': save(); break;
    default: return;
  }
  draw();
}

// A one-field prompt on the last rows; false on Esc or an empty answer.
bool View::ask(const char* title, const char* label, char* field, int length) {
  return ui::ask_line(title, label, field, length, kHelpKey) != keys::kEsc && field[0] != '\0';
}

// Backward from the last match (or from the view's last row), older lines next; the line
// found is brought into view unless it is in view already.
void View::find(bool ask_text) {
  if (ask_text || find_text_.empty()) {
    if (!ask(" Find ", "Find what text?", find_field_, kFindLength)) return;
    find_text_ = find_field_;
    match_ = {};
  }
  // Line `line` is searched before column `before`, then the lines above it in full.
  constexpr int kWhole = std::numeric_limits<int>::max();
  uint64_t line = match_.line;
  int before = match_.column;
  if (!match_.found) {
    line = std::min(top_ + uint64_t(rows()), end()) - 1;
    before = kWhole;
  }
  for (uint64_t n = line + 1; n-- > first();) {
    const Text t = text(n);
    const int at = find_in_line(t.cells, t.width, find_text_, n == line ? before : kWhole);
    if (at < 0) continue;
    match_ = {true, n, at};
    const uint64_t page = uint64_t(rows());
    if (n < top_ || n >= top_ + page) top_ = n > page / 2 ? n - page / 2 : 0;
    return;
  }
  draw();
  ui::show_error("Not found ...");
}

void View::save() {
  if (!ask(" Save the scrollback ", "File name:", name_field_, kNameLength)) return;
  const std::string name = name_field_;
  const int room = own().width - 8;  // what a box or a notice has room for
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) {
    std::string question = "Replace " + name + "?  (y/n) ";
    if (int(question.size()) > room) question = "Replace that file?  (y/n) ";
    show_notice(question.c_str());
    const int k = ui::get_key();
    close_notice();
    if (k != 'y' && k != 'Y') return;
  }
  std::string text, reason;
  bool ok;
  try {
    text = scrollback_text(live_, live_columns_, live_rows_);
    ok = platform::replace_file(name, text, reason);
  } catch (const std::bad_alloc&) {
    ok = false;
    reason = "not enough memory";
  }
  if (!ok) {
    std::string message = "Cannot write " + name + ": " + reason;
    if (int(message.size()) > room) message = "Cannot write that file: " + reason;
    message.resize(std::min<size_t>(message.size(), size_t(std::max(room, 1))));
    draw();
    ui::show_error(message.c_str());
    return;
  }
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
  note_ = "Saved " + std::to_string(lines) + (lines == 1 ? " line to " : " lines to ") + name;
}

}  // namespace

bool opens_scrollback_view(int key) {
  return key == keys::kShiftPgUp || (key == keys::kPgUp && !ansi_mode());
}

void view_scrollback() {
  View view;
  if (view.open()) view.run();
}

std::string scrollback_text(const std::vector<Cell>& window, int columns, int rows) {
  const Scrollback& sb = scrollback();
  std::string out;
  for (uint64_t n = sb.first(); n < sb.total(); ++n) {
    const Scrollback::Line l = sb.line(n);
    append_line(out, l.cells, l.width);
  }
  const int last = last_written_row(window.data(), columns, rows);
  for (int r = 0; r <= last; ++r) append_line(out, &window[size_t(r) * size_t(columns)], columns);
  return out;
}

}  // namespace terminal
