#include "ui/layout.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/machine.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace ui {

namespace {

using platform::Cell;
constexpr Cell kBlank{' ', 7};

struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

Rect rect_of(const Window& w) { return {w.left, w.top, w.right, w.bottom}; }

// Where a window goes on a screen of `columns` x `rows`, by its anchors; one that would reach
// past the screen is moved back onto it (and cut where it is larger than the screen).
Rect place(const Window& w, int columns, int rows) {
  const int width = w.width, height = w.inner_height + 2;
  Rect r = rect_of(w);
  if (w.anchor & kAnchorWide) {
    r.left = 1;
    r.right = columns;
  } else if (w.anchor & kAnchorCentred) {
    r.left = w.open_left + (columns - w.open_columns) / 2;
    r.right = r.left + width - 1;
  }
  if (w.anchor & kAnchorCentredRows) {
    r.top = w.open_top + (rows - w.open_rows) / 2;
    r.bottom = r.top + height - 1;
  } else if (w.anchor & kAnchorTall) {
    r.top = 2;
    r.bottom = rows - 1;
  } else if (w.anchor & kAnchorBottom) {
    r.bottom = rows;
    r.top = rows - height + 1;
  }
  auto fit = [](int& low, int& high, int limit) {
    if (high > limit) {
      low -= high - limit;
      high = limit;
    }
    if (low < 1) {
      high = std::min(limit, high + 1 - low);
      low = 1;
    }
  };
  fit(r.left, r.right, columns);
  fit(r.top, r.bottom, rows);
  return r;
}

// Row `row` of the screen from `cells` (`n` of them), cut to the width or padded with `pad`.
void put_row(int row, const Cell* cells, int n, Cell pad) {
  platform::TextScreen& screen = platform::screen();
  const int columns = screen.columns(), kept = std::min(columns, n);
  screen.write(screen.offset(1, row), cells, kept);
  if (columns > kept) screen.fill(screen.offset(kept + 1, row), pad, columns - kept);
}

// The screen without its windows, at the new size: the first and last rows are bars (the menu
// bar, the status line or what stands in their place), padded with their last cell; the rows
// between keep what fits of theirs.
void resize_base(int columns, int rows) {
  platform::TextScreen& screen = platform::screen();
  const int old_columns = screen.columns(), old_rows = screen.rows();
  const std::vector<Cell> old(screen.cells(), screen.cells() + screen.cell_count());
  auto old_row = [&](int r) { return old.data() + size_t(r - 1) * size_t(old_columns); };
  screen.resize(columns, rows);
  for (int r = 2; r < rows; ++r) {
    if (r < old_rows)
      put_row(r, old_row(r), old_columns, kBlank);
    else
      screen.fill(screen.offset(1, r), kBlank, columns);
  }
  put_row(1, old_row(1), old_columns, old_row(1)[old_columns - 1]);
  put_row(rows, old_row(old_rows), old_columns, old_row(old_rows)[old_columns - 1]);
}

// The window's interior from its cells (a face of width x height, borders included).
std::vector<Cell> interior_of(const std::vector<Cell>& face, int width, int height) {
  std::vector<Cell> inner;
  if (width < 2 || height < 2) return inner;
  inner.reserve(size_t(width - 2) * size_t(height - 2));
  for (int r = 1; r < height - 1; ++r)
    inner.insert(inner.end(), face.begin() + ptrdiff_t(r) * width + 1,
                 face.begin() + ptrdiff_t(r) * width + width - 1);
  return inner;
}

// A window of a new size without a repaint of its own: its frame and title drawn again, its
// interior's cells from the top-left corner on, as far as they fit.
void copy_interior(const Interior& before) {
  const Window& w = current_window;
  platform::TextScreen& screen = platform::screen();
  const int columns = std::min(before.columns, w.width - 2);
  for (int r = 0; r < std::min(before.rows, w.inner_height); ++r)
    screen.write(screen.offset(w.left + 1, w.top + 1 + r),
                 before.cells + size_t(r) * size_t(before.columns), columns);
}

}  // namespace

void lay_out_screen(int columns, int rows) {
  platform::TextScreen& screen = platform::screen();
  platform::Console& con = platform::console();
  WindowState& s = window_state;
  const int old_columns = screen.columns(), old_rows = screen.rows();
  const int n = s.open_count;
  if (n > 0) s.stack[n - 1] = s.current;

  // What the running code expects of the console afterwards.
  const uint8_t attribute = con.attribute();
  const int shape_start = con.cursor_start_line(), shape_end = con.cursor_end_line();
  const bool hidden = con.cursor_hidden();
  const int cursor_column = con.cursor_column(), cursor_row = con.cursor_row();
  const platform::Region region = con.region();
  const bool whole_screen = region == platform::Region{1, 1, old_columns, old_rows};
  const Rect old_top = n > 0 ? rect_of(s.stack[n - 1]) : Rect{1, 1, old_columns, old_rows};

  // Each window's cells, from the top down, with the cells under it given back.
  std::vector<std::vector<Cell>> faces(static_cast<size_t>(n));
  std::vector<bool> saving(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i) {
    Window& w = s.stack[i];
    faces[size_t(i)].resize(size_t(w.width) * size_t(w.inner_height + 2));
    screen.save_rect(w.left, w.top, w.right, w.bottom, faces[size_t(i)].data());
    saving[size_t(i)] = w.saved_screen != nullptr;
    if (w.saved_screen) {
      screen.restore_rect(w.left, w.top, w.right, w.bottom, w.saved_screen);
      delete[] w.saved_screen;
      w.saved_screen = nullptr;
    }
  }

  resize_base(columns, rows);
  con.screen_resized(old_columns, old_rows);
  redraw_menu_hint();

  // The windows back from the bottom up, each saving what is under its new place.
  for (int i = 0; i < n; ++i) {
    Window& w = s.stack[i];
    const int old_width = w.width, old_height = w.inner_height + 2;
    const Rect r = place(w, columns, rows);
    w.left = r.left;
    w.top = r.top;
    w.right = r.right;
    w.bottom = r.bottom;
    w.width = r.right - r.left + 1;
    w.inner_height = r.bottom - r.top - 1;
    if (saving[size_t(i)]) {
      w.saved_screen = new (std::nothrow) Cell[size_t(w.width) * size_t(w.inner_height + 2)];
      if (w.saved_screen) screen.save_rect(r.left, r.top, r.right, r.bottom, w.saved_screen);
    }
    s.open_count = i + 1;
    s.current = w;
    if (w.width == old_width && w.inner_height + 2 == old_height && !w.repaint) {
      screen.restore_rect(r.left, r.top, r.right, r.bottom, faces[size_t(i)].data());
    } else {
      activate_window();
      draw_window_frame();
      if (w.title) put_window_title(w.title);
      const std::vector<Cell> inner = interior_of(faces[size_t(i)], old_width, old_height);
      const Interior before{inner.data(), old_width - 2, old_height - 2};
      if (w.repaint)
        w.repaint(before);
      else
        copy_interior(before);
    }
    s.stack[i] = s.current;
  }
  s.open_count = n;
  if (n > 0) s.current = s.stack[n - 1];

  // The console as it was: the region (the whole screen or the current window), colours and
  // shape, and the cursor where the top window's repaint put it, else hidden if it was, else
  // moved with its window.
  const int placed_column = con.cursor_column(), placed_row = con.cursor_row();
  if (whole_screen || n == 0)
    con.set_region(1, 1, columns, rows);
  else
    con.set_region(s.current.left, s.current.top, s.current.right, s.current.bottom);
  con.set_attribute(attribute);
  con.bios_set_cursor_shape(shape_start, shape_end);
  if (n > 0 && s.current.repaint) {
    con.bios_set_cursor(placed_column - 1, placed_row - 1);
  } else if (hidden) {
    hide_cursor();
  } else {
    const Rect now = n > 0 ? rect_of(s.current) : Rect{1, 1, columns, rows};
    int c = cursor_column, row = cursor_row;
    if (c >= old_top.left && c <= old_top.right && row >= old_top.top && row <= old_top.bottom) {
      c += now.left - old_top.left;
      row += now.top - old_top.top;
    }
    con.bios_set_cursor(std::clamp(c, now.left, now.right) - 1,
                        std::clamp(row, now.top, now.bottom) - 1);
  }
}

void follow_screen_size() { platform::pc().set_resize_handler(lay_out_screen); }

}  // namespace ui
