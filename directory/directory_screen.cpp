#include "directory/directory_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "directory/directory_file.h"
#include "directory/script_file.h"
#include "platform/keys.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "ui/error_box.h"
#include "ui/form.h"
#include "ui/help.h"
#include "ui/list.h"
#include "ui/window.h"

namespace directory {

namespace {

// Row 1: the words stand over the fields of the entries below (the window's border is column
// 1, the entries start in column 2).
constexpr const char kHeading[] =
    " Name                 Phone Number           Parity Stop Len Baud  Script";
// Row 25: up and down arrows, then a triangle, a line and a corner that draw the Enter key.
constexpr const char kKeyLine[] =
    "\x18\x19\x11\xC4\xD9:Select Esc:Return F2:Write Directory F3:Modify Ins:Insert Del:Delete";
constexpr const char kFormKeyLine[] =
    " F2:Write Changes to Directory     Esc:Ignore Entry   F1:Help";
constexpr const char kFormTitle[] = " Telephone Directory Entry ";

constexpr int kBlack = 0, kLightGrey = 7, kWhite = 15;

// The entry form: a label at column 3 and a field at column 16 on each row, over the fields
// of working_entry.
struct FormRow {
  const char* label;
  int row;
  int width;
  size_t offset;  // of the field in DirectoryEntry
  const char* help_key;
};
constexpr int kFieldColumn = 16;
constexpr FormRow kFormRows[] = {
    {"Name:", 3, 20, offsetof(DirectoryEntry, name_text), "name"},
    {"Phone:", 4, 20, offsetof(DirectoryEntry, phone_text), "phone"},
    {"Parity:", 5, 4, offsetof(DirectoryEntry, parity_text), "parity"},
    {"Stop Bits:", 6, 1, offsetof(DirectoryEntry, stop_bits_digit), "stopbits"},
    {"Word Length:", 7, 1, offsetof(DirectoryEntry, word_length_digit), "wordlen"},
    {"Baud Rate:", 8, 4, offsetof(DirectoryEntry, baud_text), "baud"},
    {"Script:", 9, 8, offsetof(DirectoryEntry, script_text), "script"},
};
constexpr int kFormFields = int(std::size(kFormRows));
// Templates are the tail of this run: a field of width w uses its last w underscores.
constexpr const char kUnderscores[] = "____________________";
static_assert(sizeof kUnderscores - 1 == 20);


bool parity_ok(const DirectoryEntry& e) {
  const char c = e.parity_text[0];
  return c == 'N' || c == 'O' || c == 'E';
}
bool stop_bits_ok(const DirectoryEntry& e) {
  return e.stop_bits_digit == '1' || e.stop_bits_digit == '2';
}
bool word_length_ok(const DirectoryEntry& e) {
  return e.word_length_digit == '7' || e.word_length_digit == '8';
}
// The standard speeds all have four digits or a label.
bool baud_ok(const DirectoryEntry& e) { return serial::is_standard_speed(baud_value(e)); }

// The checks in the order they are made, each with its message and the field (from 1) the
// form returns to.
struct Check {
  bool (*ok)(const DirectoryEntry&);
  const char* message;
  int field;
  size_t offset;  // of the field checked, so that the compiler holds field and form together
};
constexpr Check kChecks[] = {
    {parity_ok, "Parity must be None, Odd, or Even", 3, offsetof(DirectoryEntry, parity_text)},
    {stop_bits_ok, "Stop Bits must 1 or 2", 4, offsetof(DirectoryEntry, stop_bits_digit)},
    {word_length_ok, "Word Length must be 7 or 8", 5, offsetof(DirectoryEntry, word_length_digit)},
    {baud_ok, "Baud Rate must be 110,150,300,600,1200,2400,4800,9600 or 19K2 to 4M (F1)", 6,
     offsetof(DirectoryEntry, baud_text)},
};
constexpr bool checks_name_their_fields() {
  for (const Check& c : kChecks)
    if (kFormRows[c.field - 1].offset != c.offset) return false;
  return true;
}
static_assert(checks_name_their_fields());

// The first failed check, or null.
const Check* failed_check(const DirectoryEntry& e, int from) {
  for (int i = from; i < int(std::size(kChecks)); ++i)
    if (!kChecks[i].ok(e)) return &kChecks[i];
  return nullptr;
}

// What the screen and the form take (a text row, a window) given back when they end, in
// reverse order, also when an end signal unwinds them to the program's shut-down.
class TextRow {
 public:
  // Row 1 or the last row (whichever it is when the row is given back).
  TextRow(const char* text, int row)
      : last_(row > 1), saved_(terminal::show_text_line(text, row, nullptr)) {}
  ~TextRow() { terminal::restore_text_line(saved_, last_ ? terminal::status_row() : 1); }
  TextRow(const TextRow&) = delete;
  TextRow& operator=(const TextRow&) = delete;

 private:
  bool last_;
  terminal::SavedRow saved_;
};
class FramedWindow {
 public:
  FramedWindow(int left, int top, int right, int bottom, int foreground, int background) {
    ui::open_window(left, top, right, bottom, foreground, background, 1);
  }
  ~FramedWindow() { ui::close_window(); }
  FramedWindow(const FramedWindow&) = delete;
  FramedWindow& operator=(const FramedWindow&) = delete;
};

DirectoryList& list() { return directory_list; }
ui::Window& window() { return ui::current_window; }

void fill_from_shown() {
  const int first = window().first_item;
  ui::fill_list(list().items, first > 0 ? first : 1);
}

// F2 in the list and in the form: a save that fails says so.
void save_and_report() {
  std::string why;
  if (save_directory(&why)) return;
  std::string message = std::string("Cannot write ") + kDirectoryFile + ": " + why;
  // The error box is the message's width plus its borders, centred on the smallest screen.
  constexpr size_t kMaxMessage = 74;
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  ui::show_error(message.c_str());
}

// The form over working_entry until F2 with accepted values (true) or Esc (false); the
// window and row 25 are given back, and working_entry is one line again.
bool run_entry_form() {
  const TextRow key_line(kFormKeyLine, terminal::status_row());
  const FramedWindow form_window(20, 5, 56, 15, kWhite, kBlack);
  ui::put_window_title(kFormTitle);
  for (const FormRow& r : kFormRows) ui::put_text_at(3, r.row, r.label);

  split_fields(working_entry);
  struct Join {
    ~Join() { join_fields(working_entry); }
  } join;
  ui::Field form[kFormFields + 1];
  for (int i = 0; i < kFormFields; ++i) {
    const FormRow& r = kFormRows[i];
    form[i] = ui::Field{r.row, kFieldColumn, 0, working_entry.bytes() + r.offset,
                        kUnderscores + (sizeof kUnderscores - 1 - size_t(r.width)), r.help_key};
  }

  int start = 1;
  for (;;) {
    const int k = ui::run_form(form, 0, start);
    if (k == keys::kEsc) return false;
    if (k == keys::kF2) {
      const int result = validate_entry();
      if (result == keys::kF2) return true;
      start = result;
    } else {
      // Any other key that ends the form (PgDn, a function key, End on a full field): the
      // form goes on where it was.
      start = ui::form_state.last_field;
    }
  }
}

// After Del: the shown part again from the same first item, and blank rows below it.
void redraw_after_delete() {
  ui::Window& w = window();
  const int count = list().count;
  if (w.first_item > count) w.first_item = std::max(1, count - w.inner_height + 1);
  ui::activate_window();
  fill_from_shown();
  const int last_shown = std::min(count, w.first_item + w.inner_height - 1);
  char blanks[kBlankLineLength + 1];
  std::memset(blanks, ' ', kBlankLineLength);
  blanks[kBlankLineLength] = '\0';
  for (int row = last_shown - w.first_item + 3; row <= w.inner_height + 1; ++row)
    ui::put_text_at(2, row, blanks);
}

}  // namespace

void directory_screen() {
  ui::set_help_key("directry");
  const TextRow heading(kHeading, 1);
  const TextRow key_line(kKeyLine, terminal::status_row());
  const FramedWindow window_over_terminal(1, 2, ui::screen_columns(), ui::screen_rows() - 1,
                                          kLightGrey, kBlack);
  ui::set_window_repaint(ui::repaint_list);

  load_directory();
  // No file: a first entry from the line parameters, its form at once.
  if (list().count == 0) directory_key(keys::kIns, 1);
  ui::fill_list(list().items, 1);
  window().cursor_column = 0;

  int current = 1;
  while (list().count > 0) {
    const int chosen = ui::choose_from_list(current, kBlack, kWhite, directory_key);
    if (chosen == 0 || list().count == 0) break;
    if (entry_at(chosen) && choose_entry(chosen)) break;
    current = chosen;  // the blank line item, or an entry that could not be taken
  }
  // The window closes, then row 25 and row 1 come back.
}

int directory_key(int key, int item) {
  DirectoryList& l = list();
  switch (key) {
    case keys::kF2:
      save_and_report();
      break;
    case keys::kF3:
      if (DirectoryEntry* e = entry_at(item)) {
        working_entry = *e;
        edit_entry(item);
      }
      break;
    case keys::kIns:
      // The new entry stays in the list whatever its form ends with.
      if (l.count < kMaxItems && new_entry_from_params(item)) edit_entry(item);
      break;
    case keys::kDel:
      if (!entry_at(item)) break;
      delete_entry(item);
      if (l.count == 0) {
        ui::activate_window();
        ui::draw_window_frame();
        return 1;
      }
      redraw_after_delete();
      if (item > l.count) item = l.count;  // the last one went: the highlight moves up
      break;
    default:
      break;
  }
  window().current_row = item - window().first_item + 1;
  return 0;
}

void edit_entry(int position) {
  if (run_entry_form()) {
    if (DirectoryEntry* e = entry_at(position)) *e = working_entry;
    save_and_report();
  }
  fill_from_shown();
}

int validate_entry() {
  DirectoryEntry& e = working_entry;
  const char c = e.parity_text[0];
  if (c >= 'a' && c <= 'z') e.parity_text[0] = char(c - 'a' + 'A');
  for (char& b : e.baud_text)  // a speed's label, "19k2", is kept as "19K2"
    if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
  if (const Check* failed = failed_check(e, 0)) {
    ui::show_error(failed->message);
    return failed->field;
  }
  return keys::kF2;
}

int choose_entry(int position) {
  const DirectoryEntry* e = entry_at(position);
  if (!e) return 0;
  // A record made elsewhere may hold values the port cannot take; any parity is one.
  if (const Check* failed = failed_check(*e, 1)) {
    ui::show_error(failed->message);
    return 0;
  }
  working_entry = *e;
  const DirectoryEntry& w = working_entry;

  terminal::CommState& s = terminal::comm_state;
  // A control character would end the dial command early and the modem would take the rest
  // of the number as a command of its own.
  for (int i = 0; i < 20; ++i) {
    const unsigned char c = uint8_t(w.phone_text[i]);
    s.phone_number[i] = c < 32 || c == 127 ? ' ' : char(c);
  }
  s.phone_number[20] = '\0';

  serial::CommParams& p = serial::comm_params;
  p.baud = baud_value(w);
  p.stop_bits = w.stop_bits_digit - '0';
  p.word_length = w.word_length_digit - '0';
  p.parity = w.parity_text[0] == 'N' ? 0 : w.parity_text[0] == 'O' ? 1 : 2;

  serial::modem_init_notice(s.direct);
  script_file_for(w.script_text, s.script_file_name, sizeof s.script_file_name);
  return 1;
}

}  // namespace directory
