/*
 * Turns character codes into cells of the text screen, within an output region that wraps and
 * scrolls. Strings and formatted text go byte by byte through put_char, which leaves the bottom
 * edge to new_line. The bios_ methods use screen positions and disregard the region.
 * cursor_generation_ goes up when the cursor's place or shape is set, so a change shows by
 * comparing numbers.
 */
#include "platform/console.h"

#include <cstdio>

namespace platform {

void Console::set_region(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > screen_.columns() || bottom > screen_.rows() || left > right ||
      top > bottom)
    return;
  region_ = {left, top, right, bottom};
  cursor_column_ = left;
  cursor_row_ = top;
  ++cursor_generation_;
}

void Console::screen_resized(int old_columns, int old_rows) {
  // Judged by the old size, because screen_ already has the new one: row 26 is hidden on 25 rows
  // but would show on 50.
  const bool hidden = cursor_row_ > old_rows || cursor_column_ > old_columns;
  const Region whole{1, 1, screen_.columns(), screen_.rows()};
  if (region_ == Region{1, 1, old_columns, old_rows} || region_.right > whole.right ||
      region_.bottom > whole.bottom)
    region_ = whole;
  if (hidden) {
    cursor_column_ = 1;
    cursor_row_ = whole.bottom + 1;
  }
  ++cursor_generation_;
}

// The column stays as it is, so code 10 moves straight down.
void Console::new_line() {
  if (cursor_row_ < region_.top) cursor_row_ = region_.top;
  if (cursor_row_ >= region_.bottom) {
    cursor_row_ = region_.bottom;
    const Cell blank{' ', attribute_};
    screen_.shift_rect(region_.left, region_.top, region_.right, region_.bottom, 1, &blank);
  } else {
    ++cursor_row_;
  }
}

void Console::put_char(uint8_t c) {
  // The bell neither writes nor moves (nor shows) the cursor.
  if (c == 7) {
    ++bells_;
    return;
  }
  // A hidden cursor (placed below the screen) is brought back into the region first.
  if (cursor_row_ > region_.bottom || cursor_row_ < region_.top || cursor_column_ < region_.left ||
      cursor_column_ > region_.right) {
    // Row and column are brought back separately: with region rows 1-25, a cursor at column 10,
    // row 26 returns to column 10, row 1.
    if (cursor_row_ > region_.bottom || cursor_row_ < region_.top) cursor_row_ = region_.top;
    if (cursor_column_ > region_.right || cursor_column_ < region_.left)
      cursor_column_ = region_.left;
  }
  ++cursor_generation_;
  switch (c) {
    case 8:
      if (cursor_column_ > region_.left) --cursor_column_;
      return;
    case 10:
      new_line();
      return;
    case 13:
      cursor_column_ = region_.left;
      return;
    default:
      break;
  }
  screen_.put(cursor_column_, cursor_row_, Cell{c, attribute_});
  // The wrap comes at once, not with the next glyph, so a glyph in the region's bottom right cell
  // scrolls it.
  if (++cursor_column_ > region_.right) {
    cursor_column_ = region_.left;
    new_line();
  }
}

void Console::put_string(std::string_view s) {
  for (unsigned char c : s) put_char(c);
}

void Console::print(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  // vsnprintf returns the length the whole text needs: 600 is cut to the 511 characters that fit,
  // and an error, being negative, prints nothing.
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n > 0) put_string(std::string_view(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1));
}

void Console::bios_set_cursor(int column0, int row0) {
  cursor_column_ = column0 + 1;
  cursor_row_ = row0 + 1;
  ++cursor_generation_;
}

void Console::bios_set_cursor_shape(int start_line, int end_line) {
  cursor_start_ = start_line;
  cursor_end_ = end_line;
  ++cursor_generation_;
}

void Console::bios_scroll(int left, int top, int right, int bottom, int direction,
                          uint8_t fill_attr) {
  const Cell blank{' ', fill_attr};
  screen_.shift_rect(left, top, right, bottom, direction, &blank);
}

void Console::bios_write_repeated(uint8_t ch, uint8_t attr, int count) {
  if (cursor_hidden()) return;
  screen_.fill(screen_.offset(cursor_column_, cursor_row_), Cell{ch, attr}, count);
}

}  // namespace platform
