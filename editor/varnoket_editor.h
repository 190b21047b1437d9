// varnoket's way into the editor: the menu bar title "Editor", which has no items. Each use is
// a fresh 200-line text with no name; the screen and row 1 come back as they were.
#pragma once

namespace editor {

// The title's command (menu and item numbers as the menu bar passes them); 1 closes the bar.
int varnoket_editor(int menu, int item);

}  // namespace editor
