/*
 * Applies parsed characters, controls and sequences to a grid of code page 437 cells, keeping the
 * cursor, margins, modes, colours and tab stops that decide where the next one lands. Plain text
 * takes the short path in print or print_text; a pending wrap, insert mode, line drawing or a
 * non-ASCII character goes through print_slow and put_glyph. Rows are reached through a table of
 * line numbers, so a scroll rotates the table instead of moving cells. Changed cells are recorded
 * as one column span per row plus an outer row range, until clear_damage; cursor moves record
 * nothing. Whoever changes attrs_ must call attributes_changed, which computes the colours that
 * printing and erasing use.
 */
#include "ansi/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ansi/glyphs.h"
#include "ansi/palette.h"

namespace ansi {

namespace {
using platform::Cell;
}  // namespace

// At least two columns and two rows, so that a double-width character fits on a line and a scroll
// region, whose top must lie above its bottom, can exist. The vectors are sized from columns_ and
// rows_, so the class has to declare those two first.
Screen::Screen(int columns, int rows, Charset charset, ScreenHost host)
    : columns_(std::max(2, columns)),
      rows_(std::max(2, rows)),
      charset_(charset),
      host_(host),
      cells_(size_t(columns_) * rows_, Cell{' ', kDefaultAttr}),
      lines_(size_t(rows_)),
      other_(cells_),
      other_lines_(size_t(rows_)),
      damage_(size_t(rows_), Span{0, 0}),
      tab_stops_(size_t(columns_), false) {
  // Until this runs, lines_ holds only zeros and every row would name the same line of cells;
  // reset numbers them and sets the tab stops.
  reset();
}

// --- Damage -----------------------------------------------------------------------------

void Screen::touch(int r, int first, int last) {
  // The span is half open and there is one per row, so it may cover untouched cells: {3, 5}
  // touched with 10 to 11 becomes {3, 11}.
  Span& s = damage_[size_t(r)];
  // An empty span is replaced, not widened: merging {0, 0} with {40, 41} would mark columns 0 to
  // 40 for nothing.
  if (s.first >= s.last) {
    s = {first, last};
  } else {
    s.first = std::min(s.first, first);
    s.last = std::max(s.last, last);
  }
  // The row range likewise starts from this row when nothing was damaged, or its resting top of 0
  // would pull row 0 in.
  if (!damaged_) {
    damage_top_ = damage_bottom_ = r;
    damaged_ = true;
  } else {
    damage_top_ = std::min(damage_top_, r);
    damage_bottom_ = std::max(damage_bottom_, r);
  }
}

// Marks whole rows, both ends included. A full-width span covers whatever was there, so it
// overwrites instead of merging.
void Screen::touch_rows(int top, int bottom) {
  if (top > bottom) return;
  for (int r = top; r <= bottom; ++r) damage_[size_t(r)] = Span{0, columns_};
  if (!damaged_) {
    damage_top_ = top;
    damage_bottom_ = bottom;
    damaged_ = true;
  } else {
    damage_top_ = std::min(damage_top_, top);
    damage_bottom_ = std::max(damage_bottom_, bottom);
  }
}

void Screen::damage_all() { touch_rows(0, rows_ - 1); }

// Clearing the rows from damage_top_ to damage_bottom_ is enough, because touch and touch_rows
// widen that range for each row they mark.
void Screen::clear_damage() {
  for (int r = damage_top_; r <= damage_bottom_; ++r) damage_[size_t(r)] = Span{0, 0};
  damaged_ = false;
  // 0 and -1 form an empty range, so a loop from top to bottom does nothing.
  damage_top_ = 0;
  damage_bottom_ = -1;
}

// --- Attributes -------------------------------------------------------------------------

// Bold brightens the foreground; reverse swaps the colours, the brightness staying with the
// foreground (the PC's intensity bit); blink is bit 7.
void Screen::attributes_changed() {
  // attrs_ keeps what the host asked for and the byte is worked out from it afresh, so switching
  // reverse or conceal off needs nothing undone.
  const Attributes& a = attrs_;
  int fg = a.fg, bg = a.bg;
  if (a.bold) fg |= 8;
  if (a.reverse) {
    // Bold red on blue is fg 12, bg 1: f becomes 1 | 8 = 9 and bg becomes 12 & 7 = 4, giving
    // attribute 49h.
    const int f = bg | (fg & 8);
    bg = fg & 7;
    fg = f;
  }
  // After the swap, so that hidden text takes the background actually shown, reversed or not.
  if (a.conceal) fg = bg;
  // bg is 0-7 here, which keeps it to bits 4-6 and leaves bit 7 to blink.
  attr_ = uint8_t((a.blink ? 0x80 : 0) | bg << 4 | fg);
  // Erased cells take the current background (as xterm and tmux do), in the default
  // foreground.
  blank_ = Cell{' ', uint8_t(a.bg << 4 | kDefaultAttr)};
}

// The whole-screen reverse is applied on reading and the stored cells stay as printed, so
// switching the mode only needs a redraw.
Cell Screen::shown(int column, int r) const {
  Cell c = row(r)[column];
  // Blink and intensity (88h) stay in place while the two colours trade places: 1Fh, white on
  // blue, becomes 79h.
  if (reverse_screen_) c.attr = uint8_t((c.attr & 0x88) | (c.attr & 0x07) << 4 | (c.attr >> 4 & 0x07));
  return c;
}

// --- Characters -------------------------------------------------------------------------

void Screen::print(uint32_t c) {
  // Plain text in the middle of a line: nearly every character a host sends.
  if (c < 0x80 && !wrap_pending_ && !insert_ && g_[gl_] != '0') {
    Cell& at = cell(cursor_column_, cursor_row_);
    at = Cell{uint8_t(c), attr_};
    touch(cursor_row_, cursor_column_, cursor_column_ + 1);
    // Kept for CSI b, which repeats the last character.
    last_glyph_ = uint8_t(c);
    last_width_ = 1;
    // A character in the last column leaves the cursor on it and only notes the wrap; the next
    // character carries it out. A line of exactly 80 characters followed by CR LF therefore leaves
    // no empty line on an 80-column screen.
    if (cursor_column_ + 1 < columns_)
      ++cursor_column_;
    else
      wrap_pending_ = autowrap_;
    return;
  }
  print_slow(c);
}

// Stores a run of text and returns how many bytes it took, at most to the end of the line; 0 for
// non-empty text means the next byte must go through print. Bytes are stored unmapped, so the
// caller may pass only printable ASCII. With the cursor on column 70 of 80, 25 bytes store 10 and
// leave the wrap pending; the next call returns 0 until print has wrapped.
size_t Screen::print_text(const uint8_t* text, size_t n) {
  if (n == 0 || wrap_pending_ || insert_ || g_[gl_] == '0') return 0;
  const size_t k = std::min(n, size_t(columns_ - cursor_column_));
  platform::put_text_cells(&cell(cursor_column_, cursor_row_), text, int(k), attr_);
  touch(cursor_row_, cursor_column_, cursor_column_ + int(k));
  // k is at least 1, since n is not 0 and the cursor never stands beyond the last column.
  last_glyph_ = text[k - 1];
  last_width_ = 1;
  // As print: the last column's character leaves the cursor there, the wrap pending.
  if (cursor_column_ + int(k) < columns_) {
    cursor_column_ += int(k);
  } else {
    cursor_column_ = columns_ - 1;
    wrap_pending_ = autowrap_;
  }
  return k;
}

// Finds the glyph and width, then leaves placing to put_glyph. g_[gl_] is the character set in
// force, G0 or G1 as SI and SO choose; '0' is the DEC set, where 'q' becomes C4h, a horizontal
// line. It affects only codes below 80h.
void Screen::print_slow(uint32_t c) {
  uint8_t glyph;
  int width = 1;
  if (c < 0x80) {
    glyph = uint8_t(c);
    if (g_[gl_] == '0') glyph = dec_graphics_glyph(glyph);
  } else if (charset_ == Charset::kCp437) {
    glyph = uint8_t(c);
  } else {
    if (c < 0xA0) return;  // C1 controls, which a UTF-8 host does not send as text
    // The width comes from the code point, not the glyph: a wide character shown as the
    // replacement square still takes two cells, which keeps the cursor where the host counts it to
    // be.
    width = cell_width(c);
    if (width == 0) return;  // combining marks: the cell keeps its base character
    glyph = received_glyph(c);
  }
  put_glyph(glyph, width);
}

// Stores one glyph at the cursor and advances. The order matters: first the pending wrap, then the
// check that a wide character fits, then the insertion, so that the cells shifted are those of the
// line the glyph lands on.
void Screen::put_glyph(uint8_t glyph, int width) {
  if (width > columns_) width = 1;
  if (wrap_pending_ && autowrap_) {
    carriage_return();
    index();
  }
  // A wide character that does not fit on the line starts the next one.
  if (width == 2 && cursor_column_ == columns_ - 1) {
    // On an 80-column screen this is column 79: the cell is blanked and the character goes to the
    // next line, or is squeezed into one cell when autowrap is off. Past this point the cell at
    // cursor_column_ + 1 exists whenever width is 2.
    if (autowrap_) {
      erase_cells(cursor_row_, cursor_column_, columns_);
      carriage_return();
      index();
    } else {
      width = 1;
    }
  }
  if (insert_) insert_chars(width);
  const uint8_t a = attribute();
  cell(cursor_column_, cursor_row_) = Cell{glyph, a};
  if (width == 2) cell(cursor_column_ + 1, cursor_row_) = Cell{' ', a};
  touch(cursor_row_, cursor_column_, cursor_column_ + width);
  last_glyph_ = glyph;
  last_width_ = width;
  // A wide character at column 78 of 80 fills the line: 78 + 2 is not below 80, so the cursor
  // rests on column 79 with the wrap pending.
  if (cursor_column_ + width < columns_) {
    cursor_column_ += width;
  } else {
    cursor_column_ = columns_ - 1;
    wrap_pending_ = autowrap_;
  }
}

// Puts a message on lines of its own amid the host's output. The host's attributes, insert mode
// and autowrap are put back afterwards, but the cursor stays at the start of the line after the
// message.
void Screen::write_message(std::string_view text) {
  const Attributes attrs = attrs_;
  const bool insert = insert_, autowrap = autowrap_;
  attrs_ = Attributes{};
  attributes_changed();
  insert_ = false;
  autowrap_ = true;
  if (cursor_column_ != 0 || wrap_pending_) {
    carriage_return();
    index();
  }
  // Goes straight to put_glyph, so the bytes are code page 437 glyphs whatever the charset or
  // shift state; a newline in the text would show as a glyph.
  for (unsigned char ch : text) put_glyph(ch, 1);
  carriage_return();
  index();
  // Only after the last index, so that a line scrolled in by the message is blank in the default
  // background, not the host's.
  attrs_ = attrs;
  attributes_changed();
  insert_ = insert;
  autowrap_ = autowrap;
}

// --- Controls ---------------------------------------------------------------------------

void Screen::execute(uint8_t c) {
  switch (c) {
    case 0x07:
      if (host_.bell) host_.bell(host_.context);
      break;
    case 0x08:
      // From the pending wrap too: the cursor is on the last column, so it goes to the one
      // before it, as the VT100's does.
      wrap_pending_ = false;
      if (cursor_column_ > 0) --cursor_column_;
      break;
    case 0x09:
      tab_forward(1);
      break;
    // VT and FF act as LF: down one row in the same column. Returning to column 0 takes a CR.
    case 0x0A:
    case 0x0B:
    case 0x0C:
      index();
      break;
    case 0x0D:
      carriage_return();
      break;
    case 0x0E:
    case 0x0F:
      // Under code page 437 these are the art's glyphs, not shifts, wherever they come.
      if (charset_ == Charset::kUtf8) gl_ = c == 0x0E ? 1 : 0;
      break;
    default:
      break;  // the rest are not a VT100's (ENQ's answerback is empty)
  }
}

void Screen::carriage_return() {
  cursor_column_ = 0;
  // Otherwise the first character after the CR would still wrap to the next line.
  wrap_pending_ = false;
}

// Vertical moves stop at a margin only when the cursor starts on its inner side; from above the
// region it can go up to row 0, from below it down to the last row.
int Screen::top_limit() const { return cursor_row_ >= top_ ? top_ : 0; }
int Screen::bottom_limit() const { return cursor_row_ <= bottom_ ? bottom_ : rows_ - 1; }

// Clamps both coordinates, so callers may pass a sum or difference that runs off the screen.
void Screen::move_to(int column, int r) {
  cursor_column_ = std::clamp(column, 0, columns_ - 1);
  cursor_row_ = std::clamp(r, 0, rows_ - 1);
  wrap_pending_ = false;
}

// In origin mode rows count from the top margin and cannot leave the region. With margins 5 to 20
// (top_ 4, bottom_ 19), CSI 3 H passes r = 2 and lands on row 6, and r = 30 lands on row 19.
void Screen::move_in_origin(int column, int r) {
  if (origin_) {
    move_to(column, std::clamp(r + top_, top_, bottom_));
  } else {
    move_to(column, r);
  }
}

void Screen::index() {
  wrap_pending_ = false;
  // Only the bottom margin scrolls. Below the region the cursor moves down to the last row and
  // then stays there.
  if (cursor_row_ == bottom_) {
    // Before the scroll, which blanks these lines for reuse; the host must copy what it wants to
    // keep.
    lines_leaving(1);
    scroll_up(top_, bottom_, 1);
  } else if (cursor_row_ < rows_ - 1) {
    ++cursor_row_;
  }
}

// Only a scroll of the whole main screen takes lines off its top: a region's scroll (a status
// line kept below, a full-screen program's window) and the alternate screen keep nothing.
void Screen::lines_leaving(int n) {
  if (!host_.line_off || top_ != 0 || bottom_ != rows_ - 1 || alternate_) return;
  // The count can come straight from CSI S and exceed the screen: 500 on 24 rows hands over 24
  // lines.
  n = std::min(n, rows_);
  for (int r = 0; r < n; ++r) host_.line_off(host_.context, row(r), columns_);
}

void Screen::reverse_index() {
  wrap_pending_ = false;
  // The mirror of index: the region scrolls down at its top margin, and a cursor above the region
  // stops at row 0.
  if (cursor_row_ == top_)
    scroll_down(top_, bottom_, 1);
  else if (cursor_row_ > 0)
    --cursor_row_;
}

// Moves at least one column per tab, so from a stop it goes on to the next: 5 to 8, then 8 to 16.
// The last column ends the search, stop or not, which also cuts a huge count short.
void Screen::tab_forward(int n) {
  wrap_pending_ = false;
  while (n-- > 0 && cursor_column_ < columns_ - 1) {
    do {
      ++cursor_column_;
    } while (cursor_column_ < columns_ - 1 && !tab_stops_[size_t(cursor_column_)]);
  }
}

// As tab_forward, leftwards; column 0 ends the search without needing a stop.
void Screen::tab_backward(int n) {
  wrap_pending_ = false;
  while (n-- > 0 && cursor_column_ > 0) {
    do {
      --cursor_column_;
    } while (cursor_column_ > 0 && !tab_stops_[size_t(cursor_column_)]);
  }
}

// --- Editing ----------------------------------------------------------------------------

void Screen::scroll_up(int top, int bottom, int n) {
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  // For rows 0 to 3 and n = 1 the line numbers 0 1 2 3 become 1 2 3 0: the line that left the top
  // is now the bottom row's. It must therefore be blanked after the rotation, not before.
  std::rotate(lines_.begin() + top, lines_.begin() + top + n, lines_.begin() + bottom + 1);
  for (int r = bottom - n + 1; r <= bottom; ++r) platform::fill_cells(&cell(0, r), columns_, blank());
  touch_rows(top, bottom);
}

void Screen::scroll_down(int top, int bottom, int n) {
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  // The other way round: 0 1 2 3 with n = 1 becomes 3 0 1 2, and the old bottom line is blanked as
  // the new top row.
  std::rotate(lines_.begin() + top, lines_.begin() + bottom + 1 - n, lines_.begin() + bottom + 1);
  for (int r = top; r < top + n; ++r) std::fill_n(&cell(0, r), columns_, blank());
  touch_rows(top, bottom);
}

void Screen::erase_cells(int r, int first, int last) {
  // Blanks columns first up to, not including, last. Both are clamped, so a caller can pass the
  // cursor plus any count: CSI 20 X at column 75 of 80 erases 75 to 79.
  first = std::clamp(first, 0, columns_);
  last = std::clamp(last, first, columns_);
  if (first == last) return;
  std::fill(&cell(0, r) + first, &cell(0, r) + last, blank());
  touch(r, first, last);
}

void Screen::erase_display(int mode) {
  switch (mode) {
    case 0:
      erase_cells(cursor_row_, cursor_column_, columns_);
      for (int r = cursor_row_ + 1; r < rows_; ++r) erase_cells(r, 0, columns_);
      break;
    case 1:
      for (int r = 0; r < cursor_row_; ++r) erase_cells(r, 0, columns_);
      // Plus one because the cursor's own cell is erased too.
      erase_cells(cursor_row_, 0, cursor_column_ + 1);
      break;
    case 2:
      for (int r = 0; r < rows_; ++r) erase_cells(r, 0, columns_);
      break;
    default:
      return;  // 3, the scrollback: it is the user's, not the host's, and stays
  }
  // The cursor does not move, but the next character now lands on its column instead of wrapping.
  // An unknown mode returns earlier and leaves the wrap pending.
  wrap_pending_ = false;
}

void Screen::erase_line(int mode) {
  switch (mode) {
    case 0: erase_cells(cursor_row_, cursor_column_, columns_); break;
    case 1: erase_cells(cursor_row_, 0, cursor_column_ + 1); break;
    case 2: erase_cells(cursor_row_, 0, columns_); break;
    default: return;
  }
  wrap_pending_ = false;
}

void Screen::insert_chars(int n) {
  wrap_pending_ = false;
  n = std::clamp(n, 0, columns_ - cursor_column_);
  Cell* line = &cell(0, cursor_row_);
  // The ranges overlap, hence memmove. With 80 columns, the cursor at 70 and n = 3, cells 70-76
  // move to 73-79, 77-79 are lost and 70-72 are blanked. With n = 10 nothing is moved and the rest
  // of the line is blanked.
  std::memmove(line + cursor_column_ + n, line + cursor_column_,
               sizeof(Cell) * size_t(columns_ - cursor_column_ - n));
  std::fill(line + cursor_column_, line + cursor_column_ + n, blank());
  touch(cursor_row_, cursor_column_, columns_);
}

void Screen::delete_chars(int n) {
  wrap_pending_ = false;
  n = std::clamp(n, 0, columns_ - cursor_column_);
  Cell* line = &cell(0, cursor_row_);
  // With the cursor at 70 and n = 3, cells 73-79 move to 70-76 and 77-79 are blanked.
  std::memmove(line + cursor_column_, line + cursor_column_ + n,
               sizeof(Cell) * size_t(columns_ - cursor_column_ - n));
  std::fill(line + columns_ - n, line + columns_, blank());
  touch(cursor_row_, cursor_column_, columns_);
}

// Lines go in and out only inside the scroll region; the cursor goes to the line's start.
void Screen::insert_lines(int n) {
  if (cursor_row_ < top_ || cursor_row_ > bottom_) return;
  // Inserting is a scroll down of just the rows from the cursor to the bottom margin; the rows
  // above stay.
  scroll_down(cursor_row_, bottom_, n);
  carriage_return();
}

void Screen::delete_lines(int n) {
  if (cursor_row_ < top_ || cursor_row_ > bottom_) return;
  // Deleted lines are not offered to the host's line_off, as scroll_up itself does not call
  // lines_leaving.
  scroll_up(cursor_row_, bottom_, n);
  carriage_return();
}

// --- Sequences --------------------------------------------------------------------------

void Screen::escape(const Sequence& s) {
  const char i = s.intermediate();
  if (s.intermediate_count > 1) return;
  if (i == 0) {
    switch (s.final) {
      case '7': save_cursor(); break;
      case '8': restore_cursor(); break;
      case 'D': index(); break;
      case 'E': carriage_return(); index(); break;
      case 'M': reverse_index(); break;
      case 'H': tab_stops_[size_t(cursor_column_)] = true; break;
      case 'c': reset(); break;
      default: break;  // ESC = and ESC > (keypad modes), ESC \ (a lone ST), ...
    }
  } else if (i == '(' || i == ')') {
    // '(' sets G0 and ')' sets G1. A final byte other than '0', such as a national set, counts as
    // plain ASCII.
    g_[i == ')' ? 1 : 0] = s.final == '0' ? '0' : 'B';
  } else if (i == '#' && s.final == '8') {
    alignment_test();
  }
}

void Screen::control(const Sequence& s) {
  // For counts and positions, where 0 or nothing means 1. Sequences in which 0 has a meaning of
  // its own, such as J, K and g, read the parameter again with 0 as the fallback.
  const int n = s.param(0, 1);
  if (s.private_marker == '?' || s.private_marker == '=') {
    if (s.intermediate_count) return;
    switch (s.final) {
      case 'h': set_mode(s, true); break;
      case 'l': set_mode(s, false); break;
      case 'J': if (s.private_marker == '?') erase_display(s.param(0, 0)); break;
      case 'K': if (s.private_marker == '?') erase_line(s.param(0, 0)); break;
      default: break;
    }
    return;
  }
  if (s.private_marker) return;  // '>' and '<': xterm's own reports and settings
  if (s.intermediate_count) {
    if (s.intermediate() == '!' && s.final == 'p') soft_reset();
    return;  // cursor styles, protection, mode requests: not ours
  }
  switch (s.final) {
    case '@': insert_chars(n); break;
    case 'A': move_to(cursor_column_, std::max(cursor_row_ - n, top_limit())); break;
    case 'B': case 'e': move_to(cursor_column_, std::min(cursor_row_ + n, bottom_limit())); break;
    case 'C': case 'a': move_to(cursor_column_ + n, cursor_row_); break;
    case 'D': move_to(cursor_column_ - n, cursor_row_); break;
    case 'E': move_to(0, std::min(cursor_row_ + n, bottom_limit())); break;
    case 'F': move_to(0, std::max(cursor_row_ - n, top_limit())); break;
    case 'G': case '`': move_to(n - 1, cursor_row_); break;
    // The row comes first in the sequence and the column second, both counted from 1.
    case 'H': case 'f': move_in_origin(s.param(1, 1) - 1, n - 1); break;
    case 'I': tab_forward(n); break;
    case 'J': erase_display(s.param(0, 0)); break;
    case 'K': erase_line(s.param(0, 0)); break;
    case 'L': insert_lines(n); break;
    case 'M': delete_lines(n); break;
    case 'P': delete_chars(n); break;
    case 'S':
      // The lines are handed over before scroll_up blanks them.
      lines_leaving(n);
      scroll_up(top_, bottom_, n);
      break;
    case 'T':
      if (s.param_count <= 1) scroll_down(top_, bottom_, n);  // five of them: mouse tracking
      break;
    case 'X': {
      wrap_pending_ = false;
      erase_cells(cursor_row_, cursor_column_, cursor_column_ + n);
      break;
    }
    case 'Z': tab_backward(n); break;
    case 'b': {
      // Bounded by the screen: more could not show anyway.
      const int times = std::min(n, columns_ * rows_);
      // Through put_glyph with the width kept, so repeats wrap, insert and take the current
      // attribute as printed characters do.
      for (int k = 0; k < times; ++k) put_glyph(last_glyph_, last_width_);
      break;
    }
    case 'c':
      if (s.param(0, 0) == 0) reply("\033[?1;2c");  // a VT100 with the advanced video option
      break;
    case 'd': move_in_origin(cursor_column_, n - 1); break;
    case 'g':
      if (s.param(0, 0) == 0) tab_stops_[size_t(cursor_column_)] = false;
      if (s.param(0, 0) == 3) std::fill(tab_stops_.begin(), tab_stops_.end(), false);
      break;
    case 'h': set_mode(s, true); break;
    case 'l': set_mode(s, false); break;
    case 'm': select_graphic_rendition(s); break;
    case 'n': device_status(s); break;
    // Missing parameters stand for the whole screen, so a bare CSI r removes the margins.
    case 'r': set_margins(s.param(0, 1), s.param(1, rows_)); break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    case 't':
      if (s.param(0, 0) == 18) {  // the text area's size in characters
        char text[32];
        std::snprintf(text, sizeof text, "\033[8;%d;%dt", rows_, columns_);
        reply(text);
      }
      break;
    default:
      break;
  }
}

void Screen::set_mode(const Sequence& s, bool on) {
  // One sequence may switch several modes; they take effect from left to right.
  for (int i = 0; i < s.param_count; ++i) {
    const int mode = s.params[i];
    if (s.private_marker == '=') {
      if (mode == 7) autowrap_ = on;  // the PC's ANSI driver's line wrap
      continue;
    }
    if (s.private_marker == 0) {
      if (mode == 4) insert_ = on;
      continue;  // LNM and the rest: not kept
    }
    switch (mode) {
      case 1: app_cursor_ = on; break;
      case 3:
        // 80/132 columns: the window has one width, but the VT100 clears and homes all the
        // same, and hosts count on it.
        set_margins(1, rows_);
        erase_display(2);
        move_to(0, 0);
        break;
      case 5:
        // No stored cell changes, but each one looks different through shown, so the whole screen
        // needs redrawing.
        if (reverse_screen_ != on) damage_all();
        reverse_screen_ = on;
        break;
      case 6:
        origin_ = on;
        // Homes the cursor: to the top margin when the mode goes on, to row 0 when it goes off.
        move_in_origin(0, 0);
        break;
      case 7:
        autowrap_ = on;
        if (!on) wrap_pending_ = false;
        break;
      case 25: cursor_visible_ = on; break;
      case 47:
      case 1047: use_alternate(on, false); break;
      case 1048:
        if (on) save_cursor(); else restore_cursor();
        break;
      case 1049: use_alternate(on, true); break;
      default: break;  // mouse reports, bracketed paste, cursor blinking, ...
    }
  }
}

void Screen::select_graphic_rendition(const Sequence& s) {
  // Kept apart from the recomputation so that the early return for a bare CSI m still has its
  // colours computed.
  apply_rendition(s);
  attributes_changed();
}

void Screen::apply_rendition(const Sequence& s) {
  Attributes& a = attrs_;
  if (s.param_count == 0) {
    a = Attributes{};
    return;
  }
  // Each branch leaves i on the last parameter it used. In 38;5;196;1 the colour takes i to 2,
  // palette entry 196 gives the PC's 12, and the 1 is then read as bold.
  for (int i = 0; i < s.param_count; ++i) {
    const int p = s.params[i];
    if (p >= 30 && p <= 37) {
      a.fg = pc_colour(p - 30);
    } else if (p >= 40 && p <= 47) {
      a.bg = pc_colour(p - 40);
    } else if (p >= 90 && p <= 97) {
      a.fg = uint8_t(pc_colour(p - 90) | 8);
    } else if (p >= 100 && p <= 107) {
      a.bg = pc_colour(p - 100);  // the PC has 8 backgrounds
    } else if (p == 38 || p == 48) {
      // 38;5;n and 38;2;r;g;b, or with colons (38:5:n, 38:2:r:g:b, 38:2:space:r:g:b).
      int colour = -1;
      int k = i + 1;  // the kind of colour
      const bool background = p == 48;
      if (k < s.param_count && s.params[k] == 5) {
        if (k + 1 < s.param_count)
          colour = palette_colour(std::min<int>(s.params[k + 1], 255), background);
        k += 1;
      } else if (k < s.param_count && s.params[k] == 2) {
        int first = k + 1;
        // With colons, the sub-parameters after the 2 are counted: three are r, g, b; four or more
        // have a colour space in front, even an empty one, as in 38:2::r:g:b.
        if (s.is_sub(k)) {
          int subs = 0;
          while (k + 1 + subs < s.param_count && s.is_sub(k + 1 + subs)) ++subs;
          if (subs >= 4) ++first;  // a colour space stands first
        }
        // A colour cut short leaves `colour` at -1, and the current colour stands.
        if (first + 2 < s.param_count)
          colour = nearest_pc_colour(std::min<int>(s.params[first], 255),
                                     std::min<int>(s.params[first + 1], 255),
                                     std::min<int>(s.params[first + 2], 255), background);
        k = first + 2;
      }
      // k can point past the end when parameters are missing; the clamp then ends the loop.
      i = std::min(k, s.param_count - 1);
      if (colour >= 0) (background ? a.bg : a.fg) = uint8_t(colour);
    } else {
      switch (p) {
        case 0: a = Attributes{}; break;
        case 1: a.bold = true; break;
        case 2: case 22: a.bold = false; break;  // faint shows as normal intensity
        case 5: case 6: a.blink = true; break;
        case 7: a.reverse = true; break;
        case 8: a.conceal = true; break;
        case 25: a.blink = false; break;
        case 27: a.reverse = false; break;
        case 28: a.conceal = false; break;
        case 39: a.fg = 7; break;
        case 49: a.bg = 0; break;
        default: break;  // italic, underline, strike-through: a colour PC cannot show them
      }
    }
    // A sub-parameter that nothing above took belongs to its parameter: skip it.
    while (i + 1 < s.param_count && s.is_sub(i + 1)) ++i;
  }
}

void Screen::device_status(const Sequence& s) {
  switch (s.param(0, 0)) {
    case 5:
      reply("\033[0n");
      break;
    case 6: {
      char text[32];
      // The reverse of move_in_origin: in origin mode the row is reported from the top margin, so
      // a host can send the position back and return to the same place. With top_ 4, row 6 is
      // reported as 3.
      const int r = origin_ ? cursor_row_ - top_ : cursor_row_;
      std::snprintf(text, sizeof text, "\033[%d;%dR", r + 1, cursor_column_ + 1);
      reply(text);
      break;
    }
    default:
      break;
  }
}

// Both rows count from 1 and are included. A bottom beyond the screen means the last row.
void Screen::set_margins(int top, int bottom) {
  top = std::clamp(top, 1, rows_);
  bottom = std::clamp(bottom, 1, rows_);
  // A region needs two rows; otherwise the old margins stay and the cursor does not move.
  if (top >= bottom) return;
  top_ = top - 1;
  bottom_ = bottom - 1;
  move_in_origin(0, 0);
}

// There is one slot, shared by ESC 7, CSI s and modes 1048 and 1049, on the main and the alternate
// screen alike; a later save replaces it.
void Screen::save_cursor() {
  saved_ = Saved{cursor_column_, cursor_row_, wrap_pending_, attrs_, {g_[0], g_[1]}, gl_, origin_};
}

void Screen::restore_cursor() {
  attrs_ = saved_.attrs;
  attributes_changed();
  g_[0] = saved_.g[0];
  g_[1] = saved_.g[1];
  gl_ = saved_.gl;
  origin_ = saved_.origin;
  // move_to, not move_in_origin, because the saved row is an absolute one. It clears the pending
  // wrap, so that is restored after it.
  move_to(saved_.column, saved_.row);
  // Autowrap is not part of what is saved and may have been switched off since.
  wrap_pending_ = saved_.wrap_pending && autowrap_;
}

void Screen::use_alternate(bool on, bool save_cursor_too) {
  // A repeated request does nothing; otherwise a second 1049 h would overwrite the saved cursor
  // and wipe the screen.
  if (on == alternate_) return;
  if (on && save_cursor_too) save_cursor();
  // Cells and line numbers are exchanged together, since a table of line numbers is only right for
  // its own cells.
  std::swap(cells_, other_);
  std::swap(lines_, other_lines_);
  alternate_ = on;
  // The alternate screen starts empty each time, in the current background. The cursor stays where
  // it was.
  if (on) std::fill(cells_.begin(), cells_.end(), blank());
  if (!on && save_cursor_too) restore_cursor();
  damage_all();
}

void Screen::reply(std::string_view bytes) {
  if (host_.reply) host_.reply(host_.context, bytes);
}

void Screen::alignment_test() {
  // Fills the storage directly; with all cells equal, the order of the lines does not matter.
  std::fill(cells_.begin(), cells_.end(), Cell{'E', kDefaultAttr});
  damage_all();
  top_ = 0;
  bottom_ = rows_ - 1;
  origin_ = false;
  move_to(0, 0);
}

// Leaves the cells, the cursor position, the tab stops, autowrap and the reversed screen as they
// are; reset deals with those.
void Screen::soft_reset() {
  attrs_ = Attributes{};
  attributes_changed();
  top_ = 0;
  bottom_ = rows_ - 1;
  origin_ = insert_ = app_cursor_ = false;
  cursor_visible_ = true;
  g_[0] = g_[1] = 'B';
  gl_ = 0;
  saved_ = Saved{};
}

void Screen::reset() {
  soft_reset();
  autowrap_ = true;
  if (alternate_) {
    std::swap(cells_, other_);
    std::swap(lines_, other_lines_);
  }
  alternate_ = false;
  for (int r = 0; r < rows_; ++r) lines_[size_t(r)] = other_lines_[size_t(r)] = r;
  reverse_screen_ = false;
  std::fill(cells_.begin(), cells_.end(), Cell{' ', kDefaultAttr});
  std::fill(other_.begin(), other_.end(), Cell{' ', kDefaultAttr});
  // Stops at 8, 16, 24 and so on; column 0 is not one.
  for (int c = 0; c < columns_; ++c) tab_stops_[size_t(c)] = c % 8 == 0 && c > 0;
  last_glyph_ = ' ';
  last_width_ = 1;
  move_to(0, 0);
  damage_all();
}

void Screen::resize(int columns, int rows) {
  columns = std::max(2, columns);
  rows = std::max(2, rows);
  // An unchanged size returns here and keeps the margins and the pending wrap, which a real change
  // resets.
  if (columns == columns_ && rows == rows_) return;
  // Each screen (the one shown and the one put aside) in its rows' order, from line `drop`.
  auto remake = [&](std::vector<Cell>& cells, std::vector<int>& lines, int drop) {
    // A new buffer, because a row's place in it depends on the width. Rows are copied in screen
    // order, so the line numbers start again from 0, 1, 2.
    std::vector<Cell> out(size_t(columns) * size_t(rows), Cell{' ', kDefaultAttr});
    for (int r = 0; r < rows && r + drop < rows_; ++r)
      std::copy_n(&cells[size_t(lines[size_t(r + drop)]) * size_t(columns_)],
                  std::min(columns, columns_), &out[size_t(r) * size_t(columns)]);
    cells = std::move(out);
    lines.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) lines[size_t(r)] = r;
  };
  // Just enough lines go from the top to keep the cursor's row. With the cursor on row 23,
  // shrinking 24 rows to 20 drops 23 - 19 = 4 and puts it on row 19; with it on row 5 nothing is
  // dropped and the bottom rows are cut.
  const int dropped = std::max(0, cursor_row_ - (rows - 1));
  // The main screen's lines that no longer fit above the cursor leave its top.
  if (!alternate_ && host_.line_off)
    for (int r = 0; r < dropped; ++r) host_.line_off(host_.context, row(r), columns_);
  remake(cells_, lines_, dropped);
  // The cursor is not on the screen put aside, so that one keeps its top and loses rows from the
  // bottom.
  remake(other_, other_lines_, 0);
  tab_stops_.resize(size_t(columns));
  for (int c = columns_; c < columns; ++c) tab_stops_[size_t(c)] = c % 8 == 0;
  // Only now: remake and line_off above still need the old width and height to find the old rows.
  columns_ = columns;
  rows_ = rows;
  cursor_row_ = std::min(cursor_row_ - dropped, rows - 1);
  cursor_column_ = std::min(cursor_column_, columns - 1);
  wrap_pending_ = false;
  saved_.column = std::min(saved_.column, columns - 1);
  saved_.row = std::min(saved_.row, rows - 1);
  top_ = 0;
  bottom_ = rows - 1;
  // Sized for the new rows before damage_all writes a span for each of them.
  damage_.assign(size_t(rows), Span{0, 0});
  damaged_ = false;
  damage_top_ = 0;
  damage_bottom_ = -1;
  damage_all();
}

}  // namespace ansi
