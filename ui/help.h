// Context help: the index of a help file (topics headed by their name in angle brackets), the
// current help key the programs set for their screens, and the help window that F1 opens
// through get_key's key hook. The key comes from the field being edited (form.h), else the
// highlighted item of the open pop-down (menu.h), else the current help key.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ui {

constexpr int kMaxHelpTopics = 50;
constexpr int kHelpNameLength = 8;
// Lines are read at most this many characters at a time; a longer line counts as several.
constexpr int kHelpLineRead = 79;
// What fits on the 80 x 25 screen: text rows and characters a row of the help window.
constexpr int kHelpMaxLines = 22;
constexpr int kHelpMaxColumns = 77;

struct HelpTopic {
  char name[kHelpNameLength + 1] = {};
  int height = 0;       // text lines + 2
  int width = 0;        // longest text line, line end included, + 2; at least 23
  int32_t offset = 0;   // file position of the first text line
};

// A help file larger than this is not read: its index would cost start-up a scan of it all.
constexpr long kMaxHelpFileBytes = 1 << 20;

struct HelpState {
  std::FILE* file = nullptr;  // open for the rest of the run once indexed
  // Why the help file found was not read ("varnoket.hlp is larger than 1 MiB: not read"); F1
  // shows it in the error box. Empty when it was read, or none was found.
  std::string refused;
  HelpTopic topics[kMaxHelpTopics];
  int topic_count = 0;
  bool showing = false;  // the help window is up
  bool index_pending = false;  // the file is open but not yet indexed (defer_help_index)
};

extern HelpState help_state;
// The help key of the program's current screen, or null.
extern const char* current_help_key;

inline void set_help_key(const char* key) { current_help_key = key; }

// Closes the help file and forgets the index and the current help key.
void reset_help_state();

// Where help files are looked for, in order (the program's choice: its current directory,
// beside the executable, its installed data directory). With none set, the name is opened
// as it stands.
void set_help_dirs(std::vector<std::string> dirs);
// Installs show_help on F1 and indexes the named help file, the first found along the help
// directories. No file: no help, silently; one larger than kMaxHelpFileBytes: no help, and
// help_state.refused says so (the program shows it as it starts, F1 shows it again).
void load_help_index(const char* name);
// As load_help_index, but the file found is indexed only when help is first asked for, so that
// start-up does not read it.
void defer_help_index(const char* name);
// The topic of that name (the first one in file order), or null.
const HelpTopic* find_help_topic(const char* key);
// The key hook: shows the topic for what the user is doing and waits for a key.
void show_help();

}  // namespace ui
