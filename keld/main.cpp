// keld: the text editor as a program of its own. main() makes the PC it runs on (the host
// terminal and the clock; no COM lines), runs the editor on the file named on the command
// line, and gives the terminal back.
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor_state.h"
#include "editor/file_commands.h"
#include "editor/keld_editor.h"
#include "platform/machine.h"
#include "platform/posix/data_dirs.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/run_on_host.h"
#include "ui/help.h"

namespace {

const char kUsage[] =
    "Usage: keld [--size WxH] [--charset cp437|utf-8] [--lf] [FILE]\n"
    "       keld --help | --version\n"
    "\n"
    "A full-screen text editor for a terminal of 80 x 24 or more: lines of 78 columns\n"
    "with word wrap and paragraph reformat, line blocks, find, and a menu bar. It holds\n"
    "800 lines and shows as many as the terminal has rows for, following its resizes.\n"
    "--size WxH keeps a screen of W columns and H rows (such as 80x25) on a larger one.\n"
    "FILE is read if it exists; Save (Alt-S) writes it, and creates it if it does not.\n"
    "\n"
    "Keys: F10 the menus, F1 help, Alt-S save, Alt-L load another file, F7 find,\n"
    "F5/F6 mark the first/last line of a block, F3 move, F4 copy, F8 delete it,\n"
    "F2 reformat the paragraph, Ins insert or overwrite, Esc or Alt-Q quit.\n"
    "\n"
    "A file is saved as it was written: LF, CR LF or CR line ends, with or without a\n"
    "final line end and a Ctrl-Z at its end. A new file gets CR LF line ends (LF\n"
    "with --lf). Files are code page 437 text; with --charset utf-8 they are read and\n"
    "written as UTF-8, and a character code page 437 lacks shows as a yellow square.\n"
    "What a file loses on loading (tabs, NULs, long lines split) is told.\n"
    "Ended by SIGHUP, SIGTERM or SIGQUIT with unsaved changes, keld keeps the text in\n"
    "FILE.save (keld.save without a name) and says so.\n";

}  // namespace

int main(int argc, char** argv) {
  // The command line: options, then the file to edit (further arguments are ignored).
  const char* name = "";
  bool utf8 = false, lf = false;
  int columns = 0, rows = 0;  // --size: a screen of this size kept
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(a, "--version")) {
      std::printf("keld %s\n", VARNOKET_VERSION);
      return 0;
    }
    if (!std::strcmp(a, "--lf")) {
      lf = true;
    } else if (!std::strcmp(a, "--size")) {
      std::string error = "--size needs a value";
      if (i + 1 >= argc || !platform::parse_screen_size(argv[++i], columns, rows, error)) {
        std::fprintf(stderr, "keld: %s\n", error.c_str());
        return 2;
      }
    } else if (!std::strcmp(a, "--charset")) {
      const char* v = i + 1 < argc ? argv[++i] : "";
      if (std::strcmp(v, "cp437") && std::strcmp(v, "utf-8") && std::strcmp(v, "utf8")) {
        std::fprintf(stderr, "keld: --charset takes cp437 or utf-8%s%s\n", *v ? ", not " : "",
                     v);
        return 2;
      }
      utf8 = std::strcmp(v, "cp437") != 0;
    } else {
      name = a;
      if (!std::strcmp(name, "--") && i + 1 < argc) name = argv[i + 1];
      break;
    }
  }
  if (std::strlen(name) > size_t(editor::kFileNameLength)) {
    std::fprintf(stderr, "keld: the file name is longer than %d characters: %s\n",
                 editor::kFileNameLength, name);
    return 2;
  }

  // The editor on the host terminal (no lines), once; an end signal leaves it at its next
  // wait point, the unsaved text kept.
  platform::posix::PosixHost host("keld");
  const int status = platform::posix::run_on_host(host, "keld", [&] {
    ui::set_help_dirs(platform::posix::data_search_dirs(VARNOKET_DATADIR));
    if (columns) platform::pc().set_fixed_size(columns, rows);
    editor::set_text_defaults(utf8, lf);
    editor::keld_editor(name);
  });
  // With the terminal back: where an unsaved text went.
  if (!editor::emergency_copy_note().empty())
    std::fprintf(stderr, "keld: %s\n", editor::emergency_copy_note().c_str());
  return status;
}
