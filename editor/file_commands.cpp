#include "editor/file_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "editor/display.h"
#include "editor/edit_loop.h"
#include "editor/editor_menus.h"
#include "editor/editor_state.h"
#include "editor/file_changes.h"
#include "editor/find.h"
#include "editor/text_file.h"
#include "platform/colours.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/error_box.h"
#include "ui/form.h"
#include "ui/get_key.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace editor {

namespace {

using namespace platform::colour;

// The longest message the error box shows on the 80-column screen.
constexpr size_t kMaxMessage = 76;
// The longest question ask_centred frames on it.
constexpr size_t kMaxQuestion = 78;

struct FileState {
  char name[kFileNameLength + 1] = {};  // the file-name field, blank-padded
  char name_template[kFileNameLength + 1] = {};
  ui::Field form[2] = {};
  // How Save writes the text: as its file was written, or the defaults for a new text.
  TextForm text_form;
  TextForm new_form;
  // What the file loaded has that the text does not keep as it was; saving over it asks.
  Changes changes;
  std::string emergency_name = "keld.save";
  std::string emergency_note;
};
FileState files;

EditorState& st() { return editor_state; }

void set_up_fields() {
  FileState& f = files;
  std::memset(f.name, ' ', kFileNameLength);
  f.name[kFileNameLength] = '\0';
  std::memset(f.name_template, '_', kFileNameLength);
  f.name_template[kFileNameLength] = '\0';
  f.form[0] = ui::Field{2, 14, 0, f.name, f.name_template, "filename"};
  f.form[1] = ui::Field{};
}

void show_message(std::string message) {
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  ui::show_error(message.c_str());
}

// A yellow-on-red question in a window from column `left` to `right` on rows 11-13, centred on
// the screen (as those columns are on the smallest one); true for y or Y.
bool ask(int left, int right, const char* question) {
  ui::open_window(left, 11, right, 13, kYellow, kRed, 1);
  ui::centre_window();
  platform::Console& con = platform::console();
  con.go_to(2, 2);
  con.put_string(question);
  ui::hide_cursor();
  int key;
  do {
    con.put_char(7);
    key = ui::get_key();
  } while (key != 'y' && key != 'Y' && key != 'n' && key != 'N');
  ui::close_window();
  return key == 'y' || key == 'Y';
}

bool ask_centred(const char* question) {
  const int length = int(std::strlen(question));
  const int left = (ui::screen_columns() - length - 2) / 2;
  return ask(left, left + length + 2, question);
}

void blank_grid() { std::fill_n(st().text, st().buffer_end, Char(kBlank)); }

// A text that comes from no file (New, a name not found): the defaults.
void take_form(const TextForm& form) {
  files.text_form = form;
  st().utf8 = form.utf8;
}

// The last row, which the status line takes over: given back with the rest of the screen.
struct StatusRow {
  ui::SavedRow* saved = ui::save_row(ui::screen_rows());
  ~StatusRow() { delete saved; }
  void restore() {
    ui::restore_row(saved, ui::screen_rows());
    saved = nullptr;
  }
};

// Back to the screen as it was: the windows an exception left open above the editor window,
// the menu bar row, the editor window itself.
void leave_editor(int windows_below, ui::SavedRow* menu_row, bool unwinding) {
  EditorState& e = st();
  e.text = nullptr;
  e.initialised = 0;
  if (unwinding) {
    // What the prompt, the menu or the queued key of the abandoned use left behind.
    e.pending_key = 0;
    ui::form_state.active_field = nullptr;
    ui::menu_state.active_menu_bar = nullptr;
  }
  while (ui::window_state.open_count > windows_below + 1) ui::close_window();
  ui::restore_menu_bar_row(menu_row);
  if (ui::window_state.open_count > windows_below) ui::close_window();
}

void run_editor(Char* buffer, int lines, const char* name) {
  EditorState& e = st();
  // The loop sets these up again; Load needs them before it runs.
  e.text = buffer;
  e.line_count = lines;
  e.buffer_end = lines * kLineWidth;
  blank_grid();
  set_current_file_name(name);
  e.changed = 0;
  files.changes = Changes{};
  take_form(files.new_form);
  if (!current_file_name().empty()) load_text(" Loading ... ", 0, 0, 0);
  do edit_loop(buffer, lines, kLineWidth);
  while (!confirm_discard("quit"));
}

// The file-name prompt for a command; Esc cancels it, and an edited name does not stay.
bool ask_file_name(const char* title, int keep) {
  const std::string kept = current_file_name();
  if (prompt_file_name(title, keep) != keys::kEsc) return true;
  set_current_file_name(kept);
  return false;
}

// Load and New: an all-blank text with nothing to save, the cursor to its top.
void start_blank_text() {
  EditorState& e = st();
  blank_grid();
  files.changes = Changes{};
  take_form(files.new_form);
  e.pending_key = keys::kCtrlHome;
  e.changed = 0;
}

std::string numbered(const char* format, int n) {
  char text[96];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

void reset_file_commands() {
  files = FileState{};
  st().utf8 = 0;
  set_up_fields();
  reset_find();
}

std::string current_file_name() {
  std::string name(files.name, kFileNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

void set_current_file_name(const std::string& name) {
  std::memset(files.name, ' ', kFileNameLength);
  std::memcpy(files.name, name.data(), std::min(name.size(), size_t(kFileNameLength)));
  files.name[kFileNameLength] = '\0';
}

void edit_file(const char* name) {
  EditorState& e = st();
  set_up_fields();
  reset_find();
  const int windows_below = ui::window_state.open_count;
  StatusRow status_row;
  ui::open_window(1, 2, ui::screen_columns(), ui::screen_rows() - 1, kLightGrey, kBlack, 1);
  ui::set_window_repaint(repaint_editor);
  const int lines = std::max(e.line_count, ui::current_window.inner_height);
  e.command_hook = editor_command;
  e.status_hook = draw_status_line;
  ui::SavedRow* menu_row = ui::draw_menu_bar(editor_menu_bar);
  draw_status_line();
  std::unique_ptr<Char[]> buffer(new (std::nothrow) Char[size_t(lines) * kLineWidth]);
  try {
    if (buffer) run_editor(buffer.get(), lines, name);
  } catch (const platform::EndRequested&) {
    files.emergency_note.clear();
    if (e.changed && e.text) {
      std::string reason;
      const std::string where = write_emergency_copy(reason);
      files.emergency_note = where.empty() ? "the unsaved text could not be kept: " + reason
                                           : "the unsaved text was kept in " + where;
    }
    leave_editor(windows_below, menu_row, true);
    status_row.restore();
    throw;
  } catch (...) {
    leave_editor(windows_below, menu_row, true);
    status_row.restore();
    throw;
  }
  leave_editor(windows_below, menu_row, false);
  status_row.restore();
}

int prompt_file_name(const char* title, int keep) {
  ui::open_window(1, ui::screen_rows() - 2, ui::screen_columns(), ui::screen_rows(), kWhite,
                  kBlack, 1);
  ui::put_window_title(title);
  platform::Console& con = platform::console();
  con.go_to(3, 2);
  con.put_string("File name:");
  const int key = ui::run_form(files.form, keep ? 0 : 1, 1);
  ui::close_window();
  return key;
}

bool confirm_discard(const char* word) {
  if (!st().changed) return true;
  char question[64];
  std::snprintf(question, sizeof question, "Text has changed, %s? (y/n)", word);
  const int left = 23 + (ui::screen_columns() - platform::kMinColumns) / 2;
  return ask(left, left + 33, question);
}

void show_progress(const char* message) {
  const int length = int(std::strlen(message));
  const int left = (ui::screen_columns() - length) / 2 - 1;
  ui::open_window(left, 11, left + length + 2, 13, kBlack, kCyan, 1);
  ui::centre_window();
  platform::Console& con = platform::console();
  con.go_to(2, 2);
  con.put_string(message);
}

bool load_text(const char* message, int first_line, int insert, int report) {
  const std::string name = current_file_name();
  show_progress(message);
  // A merged file is read as the text is written; a loaded one as the program reads files.
  const bool utf8 = insert ? files.text_form.utf8 : files.new_form.utf8;
  const ReadResult r = read_text_file(name.c_str(), first_line, insert != 0, utf8);
  ui::close_window();
  if (!r.opened) {
    if (!r.missing) {
      // Told even at start-up: an empty text under that name would replace the file on Save.
      show_message("Can't read that file: " + r.reason);
      if (!insert) files.changes = Changes{.name = name, .whole = false};
    } else if (report) {
      ui::show_error("No such file can be found");
    }
    return false;
  }
  if (!r.whole) {
    if (!r.reason.empty())
      show_message(numbered("Read error at line %d: ", r.first_unread) + r.reason);
    else if (insert)
      show_message(numbered("No room: the file's lines from %d on were not merged",
                            r.first_unread));
    else
      show_message(numbered("File too long: lines from %d on were not loaded", r.first_unread));
  }
  if (r.not_utf8_line > 0)
    show_message(numbered("Not UTF-8 at line %d: the file was read as bytes", r.not_utf8_line));
  if (r.continued > 0)
    show_message(numbered(r.continued == 1 ? "%d line longer than 78 columns was continued "
                                             "on the next line"
                                           : "%d lines longer than 78 columns were continued "
                                             "on the next line",
                          r.continued));
  Changes c{.name = name,
            .whole = r.whole,
            .continued = r.continued,
            .tabs = r.tabs > 0,
            .nuls = r.nuls > 0,
            .blank_ends = r.blank_ends > 0,
            .stray_crs = r.stray_crs > 0,
            .mixed_ends = r.mixed_ends,
            .line_end = insert ? files.text_form.line_end : r.form.line_end};
  for (const std::string& note : c.notes(kMaxMessage)) show_message(note);
  if (!insert) {
    take_form(r.form);
    files.changes = c.any() ? c : Changes{};
  }
  return true;
}

bool save_text() {
  EditorState& e = st();
  const std::string name = current_file_name();
  show_progress(" Writing file ... ");
  std::string reason;
  const bool ok =
      platform::replace_file(name, text_file_bytes(e.text, e.line_count, files.text_form), reason);
  ui::close_window();
  if (!ok) show_message(" Can't write that file! " + reason + " ");
  return ok;
}

void cmd_load() {
  if (!confirm_discard("reload") || !ask_file_name(" Load what file? ", 0)) return;
  start_blank_text();
  load_text(" Loading ... ", 0, 0, 1);
}

void cmd_merge() {
  EditorState& e = st();
  const std::string kept = current_file_name();
  if (prompt_file_name(" Merge what file? ", 0) != keys::kEsc &&
      load_text(" Merging ... ", cursor_line(), 1, 1)) {
    e.pending_key = keys::alt_letter('r');
    e.changed = 1;
  }
  set_current_file_name(kept);
}

void cmd_save() {
  EditorState& e = st();
  if (!ask_file_name(" Save as what file? ", 1)) return;
  const std::string name = current_file_name();
  // Over the file loaded, each way it would be written otherwise than it was read is asked.
  const bool over_loaded = files.changes.any() && same_file(files.changes.name, name);
  if (over_loaded)
    for (const std::string& question : files.changes.questions(kMaxQuestion))
      if (!ask_centred(question.c_str())) return;
  if (save_text()) {
    e.changed = 0;
    if (over_loaded) files.changes = Changes{};
  }
}

void cmd_new() {
  if (!confirm_discard("erase") || !ask_file_name(" Build as what file? ", 0)) return;
  start_blank_text();
}

void set_text_defaults(bool utf8, bool lf) {
  files.new_form = TextForm{.line_end = lf ? LineEnd::kLf : LineEnd::kCrLf, .utf8 = utf8};
}

void set_emergency_name(const std::string& name) { files.emergency_name = name; }

std::string write_emergency_copy(std::string& reason) {
  const EditorState& e = st();
  reason.clear();
  if (!e.text) return {};
  namespace fs = std::filesystem;
  const std::string bytes = text_file_bytes(e.text, e.line_count, files.text_form);
  const std::string name = current_file_name();
  std::vector<std::string> bases;
  if (!name.empty()) bases.push_back(name + ".save");
  bases.push_back(files.emergency_name);
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec) bases.push_back((temp / files.emergency_name).string());
  std::string why;
  for (const std::string& base : bases) {
    for (int n = 0; n < 100; ++n) {
      const std::string path = n == 0 ? base : base + "." + std::to_string(n);
      if (fs::exists(fs::symlink_status(path, ec))) continue;
      if (platform::write_new_file(path, bytes, why)) return path;
      // The first place that would not take it is the one to tell: the one looked in first.
      if (reason.empty()) reason = path + ": " + why;
      break;  // try the next
    }
  }
  if (reason.empty()) reason = "every name for the copy is taken";
  return {};
}

const std::string& emergency_copy_note() { return files.emergency_note; }

}  // namespace editor
