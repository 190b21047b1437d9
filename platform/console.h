// The console: the current text attribute, the output region, the hardware cursor (position
// and shape) and the bell, over the text screen; plus the few video BIOS services the
// programs use. Positions given to go_to/where_* are relative to the output region, from 1;
// the hardware cursor and the BIOS services use screen positions (cursor_* from 1 here).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"

namespace platform {

struct Region {
  int left = 1, top = 1, right = kPcColumns, bottom = kPcRows;
  bool operator==(const Region&) const = default;
};

class Console {
 public:
  explicit Console(TextScreen& screen)
      : screen_(screen), region_{1, 1, screen.columns(), screen.rows()} {}

  TextScreen& screen() { return screen_; }

  // Attribute: the set-foreground and set-background formulas of the PC text palette.
  uint8_t attribute() const { return attribute_; }
  void set_attribute(uint8_t a) { attribute_ = a; }
  void set_foreground(int n) { attribute_ = (attribute_ & 0x70) | (n & 0x8F); }
  void set_background(int n) { attribute_ = (attribute_ & 0x8F) | ((n * 16) & 0x70); }

  // A region outside the screen or out of order is ignored; a valid one homes the cursor.
  void set_region(int left, int top, int right, int bottom);
  const Region& region() const { return region_; }

  // Region-relative cursor placement; a position outside the region is ignored. (Inline: the
  // terminal window places the cursor once a character.)
  void go_to(int column, int row) {
    const int c = region_.left + column - 1, r = region_.top + row - 1;
    if (column < 1 || row < 1 || c > region_.right || r > region_.bottom) return;
    cursor_column_ = c;
    cursor_row_ = r;
    ++cursor_generation_;
  }
  int where_x() const { return cursor_column_ - region_.left + 1; }
  int where_y() const { return cursor_row_ - region_.top + 1; }

  // Console character output at the cursor in the current attribute: 7 rings the bell and
  // leaves the cell and the cursor alone, 8 steps back, 10 moves down, 13 returns; every other
  // code is a glyph. Text wraps at the region's right edge and scrolls it at the bottom.
  void put_char(uint8_t c);
  void put_string(std::string_view s);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The screen has a new size (from `old_columns` x `old_rows`): a region that covered the
  // whole screen covers it again, one that no longer fits becomes the whole screen, and a
  // hidden cursor stays hidden. Whoever laid the screen out again places the rest.
  void screen_resized(int old_columns, int old_rows);

  // Video BIOS: cursor position (screen, 0-based; a row index past the last row hides it),
  // cursor shape,
  // scroll a rectangle by one line with a fill attribute, write a character n times.
  void bios_set_cursor(int column0, int row0);
  void bios_set_cursor_shape(int start_line, int end_line);
  void bios_scroll(int left, int top, int right, int bottom, int direction, uint8_t fill_attr);
  void bios_write_repeated(uint8_t ch, uint8_t attr, int count);

  // What the display shows: screen position from 1, hidden when row is past the screen.
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  bool cursor_hidden() const {
    return cursor_row_ > screen_.rows() || cursor_column_ > screen_.columns();
  }
  int cursor_start_line() const { return cursor_start_; }
  int cursor_end_line() const { return cursor_end_; }

  long bells() const { return bells_; }
  uint64_t cursor_generation() const { return cursor_generation_; }

 private:
  void new_line();

  TextScreen& screen_;
  uint8_t attribute_ = 7;
  Region region_;
  int cursor_column_ = 1, cursor_row_ = 1;
  int cursor_start_ = 6, cursor_end_ = 7;
  long bells_ = 0;
  uint64_t cursor_generation_ = 0;
};

}  // namespace platform
