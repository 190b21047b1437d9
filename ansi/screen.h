// The ANSI/VT100 screen: what the parser's operations (parser.h) do to a grid of code page 437
// cells with PC attributes. Cursor movement and addressing, erasing, insert and delete of
// lines and characters, scroll regions, saved cursor, SGR colours (16 foregrounds, 8
// backgrounds, bright by bold, reverse, blink), VT100 auto-wrap, tab stops, the DEC line
// drawing set, an alternate screen, and answers to the reports a host asks for. It keeps the
// cells itself and says which changed (damage); drawing them is the owner's (the terminal
// window). What a character is drawn as is glyphs.h, what a colour becomes palette.h.
// Positions here count from 0: column 0..columns-1, row 0..rows-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ansi/parser.h"
#include "platform/text_screen.h"

namespace ansi {

// What the screen asks of its owner.
struct ScreenHost {
  // Bytes for the line: the answers to the host's reports. Null: they go nowhere.
  void (*reply)(void* context, std::string_view bytes) = nullptr;
  void (*bell)(void* context) = nullptr;
  // A line leaving the top of the main screen as it scrolls up over the whole screen (what a
  // scrollback keeps): its cells, before the row is blanked. Null: it is just gone.
  void (*line_off)(void* context, const platform::Cell* cells, int columns) = nullptr;
  void* context = nullptr;
};

class Screen final : public Sink {
 public:
  static constexpr uint8_t kDefaultAttr = 0x07;  // light grey on black, the window's colours

  Screen(int columns, int rows, Charset charset, ScreenHost host = {});

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  Charset charset() const { return charset_; }

  // The parser's operations (parser.h).
  void print(uint32_t c) override;
  // print for a run of printable ASCII characters (20h-7Eh) in the ground state: as many as
  // print would write side by side on the cursor's line without wrapping, in one go. Returns
  // how many it took; 0 when print must take the first (a wrap, insert mode, line drawing).
  size_t print_text(const uint8_t* text, size_t n);
  void execute(uint8_t c) override;
  void escape(const Sequence& s) override;
  void control(const Sequence& s) override;

  // The program's own line (not from the host): on a line of its own, in the default
  // colours, wrapping, whatever the host's attributes are.
  void write_message(std::string_view text);
  // Everything back to the start: blank screen, cursor home, modes and attributes reset.
  void reset();
  // A new size (the window's, after a resize; at least 2 x 2): what fits of the lines stays,
  // with the cursor's line kept on the screen (lines leave at the top for it); the scroll
  // region becomes the whole screen, new columns get a tab stop every 8; all of it damaged.
  void resize(int columns, int rows);

  // The cells of row r as they are to be shown (reverse screen mode applied).
  const platform::Cell* row(int r) const { return &cells_[size_t(lines_[size_t(r)]) * columns_]; }
  platform::Cell shown(int column, int r) const;
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool application_cursor_keys() const { return app_cursor_; }
  bool alternate_screen() const { return alternate_; }
  // Reverse screen (DECSCNM): every cell's colours shown swapped.
  bool reverse_screen() const { return reverse_screen_; }

  // Damage: the columns of each row changed since the last take, [first, last) per row.
  struct Span {
    int first, last;
  };
  bool damaged() const { return damaged_; }
  const Span& damage(int r) const { return damage_[size_t(r)]; }
  // The rows that have damage lie in [first_damaged_row, last_damaged_row] (when damaged()).
  int first_damaged_row() const { return damage_top_; }
  int last_damaged_row() const { return damage_bottom_; }
  void clear_damage();
  void damage_all();

 private:
  struct Attributes {
    uint8_t fg = 7, bg = 0;  // PC colour numbers; fg 0-15 (bright from 90-97), bg 0-7
    bool bold = false, blink = false, reverse = false, conceal = false;
  };
  struct Saved {
    int column = 0, row = 0;
    bool wrap_pending = false;
    Attributes attrs;
    uint8_t g[2] = {'B', 'B'};
    int gl = 0;
    bool origin = false;
  };

  platform::Cell& cell(int column, int r) {
    return cells_[size_t(lines_[size_t(r)]) * columns_ + column];
  }
  void touch(int r, int first, int last);
  void touch_rows(int top, int bottom);
  // The attribute characters are written in, and erased cells' (kept up to date with attrs_).
  uint8_t attribute() const { return attr_; }
  platform::Cell blank() const { return blank_; }
  void attributes_changed();

  // Cursor and movement.
  void move_to(int column, int r);  // screen coordinates, clamped; ends a pending wrap
  void move_in_origin(int column, int r);  // CUP: relative to the region in origin mode
  void index();          // down one, scrolling at the region's bottom
  void lines_leaving(int n);  // the top n rows, about to scroll off: to the host's line_off
  void reverse_index();  // up one, scrolling at the region's top
  void carriage_return();
  void tab_forward(int n);
  void tab_backward(int n);
  int top_limit() const;  // the rows the cursor may reach with vertical moves
  int bottom_limit() const;

  // Editing.
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase_cells(int r, int first, int last);
  void erase_display(int mode);
  void erase_line(int mode);
  void insert_chars(int n);
  void delete_chars(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  [[gnu::noinline]] void print_slow(uint32_t c);
  void put_glyph(uint8_t glyph, int width);

  // Sequences.
  void set_mode(const Sequence& s, bool on);
  void select_graphic_rendition(const Sequence& s);
  void apply_rendition(const Sequence& s);
  void device_status(const Sequence& s);
  void set_margins(int top, int bottom);
  void save_cursor();
  void restore_cursor();
  void use_alternate(bool on, bool save_cursor_too);
  void reply(std::string_view bytes);
  void alignment_test();
  void soft_reset();

  int columns_, rows_;
  // Kept apart from cursor_column_, which every character stores: read together they
  // would be one wider load that the store before it cannot forward to.
  int cursor_row_ = 0;
  Charset charset_;
  ScreenHost host_;
  // The cells, a line of `columns_` after another; lines_[r] says which line row r shows, so
  // that scrolling moves line numbers, not cells.
  std::vector<platform::Cell> cells_;
  std::vector<int> lines_;
  std::vector<platform::Cell> other_;  // the screen not in use (main or alternate), and its
  std::vector<int> other_lines_;       // lines
  std::vector<Span> damage_;
  bool damaged_ = false;
  int damage_top_ = 0, damage_bottom_ = -1;
  std::vector<bool> tab_stops_;

  int cursor_column_ = 0;
  bool wrap_pending_ = false;  // the last column was written: the next character wraps
  Attributes attrs_;
  uint8_t attr_ = kDefaultAttr;
  platform::Cell blank_{' ', kDefaultAttr};
  int top_ = 0, bottom_ = 0;  // the scroll region, inclusive
  bool origin_ = false, autowrap_ = true, insert_ = false;
  bool cursor_visible_ = true, app_cursor_ = false, reverse_screen_ = false;
  bool alternate_ = false;
  uint8_t g_[2] = {'B', 'B'};  // G0 and G1: 'B' ASCII, '0' DEC line drawing
  int gl_ = 0;                 // which of them is in use (SI 0, SO 1)
  Saved saved_;                // DECSC
  uint8_t last_glyph_ = ' ';  // for REP
  int last_width_ = 1;
};

}  // namespace ansi
