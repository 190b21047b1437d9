// keld's run of the editor: an 800-line text, keld.hlp for help, the screen cleared before
// and after, the form cursor back to overwrite's underline at the end.
#pragma once

namespace editor {

// `name` is the file to edit, or empty. An end from outside (platform::EndRequested) goes on
// to the caller, after edit_file has kept the unsaved text.
void keld_editor(const char* name);

}  // namespace editor
