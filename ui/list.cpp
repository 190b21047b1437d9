/*
 * Shows a list of texts in the current window and moves a highlight through it until a choice is
 * made. The highlighted item is first_item + current_row - 1, so a move changes the row, the first
 * item shown, or both. fill_list has to give the window its items before choose_from_list runs.
 * That loop draws the highlight, waits for a key, updates the two fields, and then redraws either
 * the page or just the row left behind. repaint_list rebuilds the same picture from the window's
 * fields after a resize.
 */
#include "ui/list.h"

#include <algorithm>
#include <cstring>

#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/window.h"

namespace ui {

namespace {

Window& cur() { return window_state.current; }

// Decides whether the highlight wraps at the ends and whether Home and End move it; in a longer
// list those two keys go to the handler.
bool whole_list_fits() { return cur().item_count <= cur().inner_height; }

// Items from first_item on, one a row, in the window's colours; rows past the end stay as
// they are.
void draw_page() {
  Window& w = cur();
  for (int row = 1; row <= w.inner_height; ++row) {
    const int item = w.first_item + row - 1;
    if (item > w.item_count) break;
    draw_list_item(item, w.foreground, w.background);
  }
}

void go_to_top() {
  cur().current_row = 1;
  cur().first_item = 1;
}

// With 30 items in 10 rows the page starts at 21 and row 10 is highlighted; with 4 items the start
// of -5 is raised to 1 and the highlight goes to row 4.
void go_to_end() {
  Window& w = cur();
  w.first_item = w.item_count - w.inner_height + 1;
  if (w.first_item < 1) w.first_item = 1;
  w.current_row = w.inner_height < w.item_count ? w.inner_height : w.item_count;
}

void move_up(int highlighted) {
  Window& w = cur();
  if (highlighted > 1) {
    if (w.current_row == 1) {
      if (w.first_item > 1) {
        --w.first_item;
        // The freed top row shows old cells until choose_from_list draws the newly highlighted
        // item there on its next pass.
        scroll_window(0);
      }
    } else {
      --w.current_row;
    }
  } else if (whole_list_fits()) {
    go_to_end();
  }
}

void move_down(int highlighted) {
  Window& w = cur();
  if (highlighted < w.item_count) {
    if (w.current_row == w.inner_height) {
      scroll_window(1);
      ++w.first_item;
    } else {
      ++w.current_row;
    }
  } else if (whole_list_fits()) {
    go_to_top();
  }
}

bool is_page_key(int key) {
  switch (key) {
    case keys::kHome:
    case keys::kPgUp:
    case keys::kEnd:
    case keys::kPgDn:
    case keys::kCtrlEnd:
    case keys::kCtrlHome:
      return true;
    default:
      return false;
  }
}

}  // namespace

void draw_list_item(int item, int foreground, int background) {
  if (foreground == 0 && background == 0) return;
  Window& w = cur();
  // An item past the end (a handler shortened the list) has no text to show.
  if (!w.items || item < 1 || item > w.item_count) return;
  platform::Console& con = platform::console();
  con.set_foreground(foreground);
  con.set_background(background);
  const int row = item - w.first_item + 2;
  const char* text = w.items[item - 1];
  put_text_at(2, row, text);
  const int length = int(std::strlen(text));
  // The blanks carry the colour up to the right border and wipe what a longer text left there: in
  // width 20 a text of 5 gets 13, in columns 7 to 19.
  const int blanks = w.width - 2 - length;
  if (blanks > 0) {
    char pad[platform::kMaxColumns + 1];
    const int n = blanks < screen_columns() ? blanks : screen_columns();
    std::memset(pad, ' ', n);
    pad[n] = '\0';
    put_text_at(length + 2, row, pad);
  }
}

void repaint_list(const Interior&) {
  Window& w = cur();
  if (!w.items || w.inner_height < 1) return;
  const int highlighted = w.first_item + w.current_row - 1;
  // As many items as the window holds, from where it started, but not past the end while
  // there are items above; the highlighted one stays on the page.
  if (w.first_item > 1 && w.first_item + w.inner_height - 1 > w.item_count)
    w.first_item = std::max(1, w.item_count - w.inner_height + 1);
  // With item 13 highlighted on a page from 6, a shrink to 5 rows moves the start to 9 and puts
  // item 13 on row 5.
  if (highlighted - w.first_item + 1 > w.inner_height)
    w.first_item = highlighted - w.inner_height + 1;
  if (highlighted < w.first_item) w.first_item = std::max(1, highlighted);
  w.current_row = highlighted - w.first_item + 1;
  draw_page();
  draw_list_item(highlighted, w.highlight_foreground, w.highlight_background);
  if (w.cursor_column == 0)
    hide_cursor();
  else
    platform::console().go_to(w.cursor_column, w.current_row + 1);
}

void fill_list(const char* const* items, int first) {
  Window& w = cur();
  w.items = items;
  w.first_item = first;
  w.current_row = 1;
  int count = 0;
  while (items[count]) ++count;
  w.item_count = count;
  draw_page();
}

int choose_from_list(int start, int highlight_foreground, int highlight_background,
                     ListHandler handler) {
  Window& w = cur();
  // Kept in the window for repaint_list, which is not handed the colours.
  w.highlight_foreground = highlight_foreground;
  w.highlight_background = highlight_background;
  // A start off the page becomes the top row of a new page; one already on it only moves the
  // highlight.
  if (start < w.first_item || start > w.first_item + w.inner_height - 1)
    fill_list(w.items, start);
  else
    w.current_row = start - w.first_item + 1;

  platform::Console& con = platform::console();
  int key, highlighted;
  for (;;) {
    highlighted = w.first_item + w.current_row - 1;
    const int first_before = w.first_item;
    draw_list_item(highlighted, highlight_foreground, highlight_background);
    if (w.cursor_column == 0)
      hide_cursor();
    else
      con.go_to(w.cursor_column, w.current_row + 1);

    key = get_key();
    if (key == keys::kEnter || key == keys::kEsc) break;
    switch (key) {
      case keys::kUp:
        move_up(highlighted);
        break;
      case keys::kPgUp:
        w.first_item -= w.inner_height;
        if (w.first_item < 1) w.first_item = 1;
        break;
      case keys::kDown:
        move_down(highlighted);
        break;
      case keys::kPgDn: {
        // For 30 items in 10 rows this is 21, so a jump from 15 to 25 is pulled back to 21; a
        // short list gives less than 1, raised to 1 below.
        const int last_page = w.item_count - w.inner_height + 1;
        w.first_item += w.inner_height;
        if (w.first_item > last_page) w.first_item = last_page;
        if (w.first_item < 1) w.first_item = 1;
        break;
      }
      case keys::kCtrlEnd:
        go_to_end();
        break;
      case keys::kCtrlHome:
        go_to_top();
        break;
      default:
        if (whole_list_fits() && key == keys::kHome) {
          go_to_top();
        } else if (whole_list_fits() && key == keys::kEnd) {
          go_to_end();
        } else {
          if (handler) {
            const int r = handler(key, highlighted);
            if (r == -1) {
              con.put_char(7);
            } else if (r != 0) {
              w.current_row = r;
              return r;
            }
          }
          key = 0;  // taken by nobody or ignored: not a page move
        }
        break;
    }
    // Single steps shift the cells through scroll_window, so only the row losing the highlight
    // needs drawing; a page move that changed first_item needs the rows drawn afresh.
    if (is_page_key(key) && w.first_item != first_before)
      draw_page();
    else
      draw_list_item(highlighted, w.foreground, w.background);
  }
  return key == keys::kEsc ? 0 : highlighted;
}

}  // namespace ui
