/*
 * Sets up what edit_file relies on, runs it, then resets the screen and insert mode.
 */
#include "editor/keld_editor.h"

#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "ui/error_box.h"
#include "ui/help.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace editor {

void keld_editor(const char* name) {
  editor_state.line_count = kKeldLines;
  set_emergency_name("keld.save");
  ui::defer_help_index("keld.hlp");
  ui::clear_screen();
  // Comes after clear_screen, which would otherwise wipe the message.
  if (!ui::help_state.refused.empty()) ui::show_error(ui::help_state.refused.c_str());
  ui::follow_screen_size();
  edit_file(name ? name : "");
  // Not reached when edit_file throws.
  ui::clear_screen();
  ui::insert_mode = 0;
  ui::show_insert_mode();
}

}  // namespace editor
