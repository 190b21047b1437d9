#include "editor/varnoket_editor.h"

#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace editor {

int varnoket_editor(int, int) {
  editor_state.line_count = kVarnoketLines;
  // Help inside the editor takes its topics from the editor, not from varnoket's menu.
  ui::menu_state.active_menu_bar = nullptr;
  set_emergency_name("varnoket.save");
  edit_file("");
  ui::insert_mode = 0;
  ui::show_insert_mode();
  return 1;
}

}  // namespace editor
