/*
 * Keeps one search string and moves the view to its next match. reset_find has to run first,
 * because it points the form at the field. prompt_find edits that field and derives the string
 * from it; find_again reads only the derived string, so repeating a search needs no prompt.
 */
#include "editor/find.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "editor/editor_state.h"
#include "platform/colours.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/error_box.h"
#include "ui/form.h"
#include "ui/window.h"

namespace editor {

namespace {

using namespace platform::colour;

// The search string is the field cut after this many characters, trailing blanks removed.
constexpr int kSearchCut = 60;

struct FindState {
  char field[kFindFieldLength + 1] = {};
  char field_template[kFindFieldLength + 1] = {};
  ui::Field form[2] = {};
  Char search[kFindFieldLength] = {};
  int search_length = 0;
};
FindState find_state;

// The field's text as the search string.
void derive_search_string() {
  FindState& f = find_state;
  int n = kSearchCut;
  while (n > 0 && f.field[n - 1] == ' ') --n;
  // Text standing only in columns 60-69 ends up here too. The length is therefore at least 1:
  // "abc" gives 3, a blank start 70.
  if (n == 0) n = kFindFieldLength;  // a blank start: the whole field, blanks and all
  for (int i = 0; i < n; ++i) f.search[i] = uint8_t(f.field[i]);
  f.search_length = n;
}

}  // namespace

void reset_find() {
  FindState& f = find_state;
  std::memset(f.field, ' ', kFindFieldLength);
  f.field[kFindFieldLength] = '\0';
  std::memset(f.field_template, '_', kFindFieldLength);
  f.field_template[kFindFieldLength] = '\0';
  f.form[0] = ui::Field{2, 8, 0, f.field, f.field_template, "findstr"};
  f.form[1] = ui::Field{};
  derive_search_string();
}

bool prompt_find() {
  FindState& f = find_state;
  ui::open_window(1, ui::screen_rows() - 2, ui::screen_columns(), ui::screen_rows(), kWhite,
                  kBlack, 1);
  platform::Console& con = platform::console();
  con.go_to(2, 2);
  con.put_string("Find?");
  const int key = ui::run_form(f.form, 1, 1);
  ui::close_window();
  if (key == keys::kEsc) return false;
  derive_search_string();
  return true;
}

void find_again() {
  EditorState& e = editor_state;
  const FindState& f = find_state;
  const Char* from = e.text + e.cursor_offset + 1;
  const Char* end = e.text + e.text_end;
  const Char* hit = end;
  // Also keeps std::search from running when from already lies past end. The grid is one run of
  // characters, so a match may cross a line end.
  if (from + f.search_length <= end) {
    hit = std::search(from, end,
                      std::boyer_moore_horspool_searcher(f.search, f.search + f.search_length));
  }
  if (hit == end) {
    ui::show_error("Not found ...");
    return;
  }
  const int p = int(hit - e.text);
  e.view_column = p % kLineWidth;
  // The match's line becomes the top row, or the buffer's last screenful is shown if that starts
  // earlier. With p = 2000 the column is 50 and the line starts at 1950.
  if (p >= e.view_top + e.screen_size)
    e.view_top = std::min(p - e.view_column, e.buffer_end - e.screen_size);
  e.view_row = (p - e.view_top) / kLineWidth;
}

}  // namespace editor
