// The real display: presents the text screen on the host terminal through ncursesw. Code page
// 437 bytes become Unicode glyphs and attribute bytes colour pairs; only cells that changed
// since the last presentation are handed to ncurses, then one refresh. A terminal smaller than
// the screen shows a message instead (naming the minimum size), and everything is redrawn once
// it is large enough; a larger one shows the screen in its top-left corner. The keyboard
// is not read here (the host reads the descriptor itself); signals are terminal_guard.h's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/text_screen.h"

struct screen;  // ncurses' SCREEN

namespace platform::posix {

class Display {
 public:
  explicit Display(std::string program_name) : program_(std::move(program_name)) {}
  ~Display() { close(); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Starts ncurses on the terminal behind the descriptors (raw, no echo, no translation of
  // input) and switches LC_CTYPE to UTF-8 when it is not already. False, with a reason, when
  // the terminal type is unknown or no UTF-8 locale exists; nothing is left changed then.
  bool open(int in_fd, int out_fd, std::string& error);
  // Gives the terminal back as it was found (mode, main screen, cursor). Idempotent.
  void close();
  bool is_open() const { return screen_ != nullptr; }

  void present(const TextScreen& screen, const CursorState& cursor);
  // Takes the terminal's new size (after SIGWINCH); the next present redraws everything.
  void resize();
  bool needs_redraw() const { return redraw_; }
  // Gives the terminal back for a while (the process is about to stop), and takes it again
  // (after SIGCONT, whether or not we gave it back): the next present redraws everything.
  void suspend();
  void resume();
  void beep();

  // What undoes the display's changes to the terminal, for the crash path, which cannot call
  // ncurses: reset colours, normal cursor and shape, keypad off, leave the alternate screen.
  std::string reset_bytes() const;

  // The size of the host terminal, in cells.
  int columns() const;
  int rows() const;
  // The size the too-small message asks for (kMinColumns x kMinRows unless told).
  void set_minimum_size(int columns, int rows) {
    minimum_columns_ = columns;
    minimum_rows_ = rows;
    redraw_ = true;
  }

  // The message shown while the terminal is smaller than the screen, one entry a row.
  static std::vector<std::string> too_small_message(const std::string& program, int columns,
                                                    int rows, int minimum_columns = kMinColumns,
                                                    int minimum_rows = kMinRows);

 private:
  enum class Colours { kMono, kEight, kSixteen };
  struct Style {
    unsigned long attrs = 0;  // ncurses attr_t bits (bold, blink, reverse)
    short pair = 0;
  };

  void setup_colours();
  void setup_glyphs();
  void show_too_small();
  // `count` cells of screen row `row` (from 0) from `column` (from 0) on.
  void put_cells(int column, int row, const Cell* run, int count);
  void show_cursor(const CursorState& cursor, int columns, int rows);
  void set_visibility(int visibility);
  void write_out(const char* bytes);

  std::string program_;
  ::screen* screen_ = nullptr;
  FILE* out_file_ = nullptr;
  FILE* in_file_ = nullptr;
  int out_fd_ = -1;

  Colours colours_ = Colours::kMono;
  Style styles_[256];
  // Each colour pair's colours, made in ncurses when a cell first shows it.
  struct PairColours {
    short fg = 0, bg = 0;
    bool made = false, wanted = false;
  };
  PairColours pair_colours_[256];
  wchar_t glyphs_[256] = {};
  bool cursor_shapes_ = false;  // the terminal takes DECSCUSR

  std::vector<Cell> shadow_;  // what the terminal shows, valid when shadow_valid_
  int shadow_columns_ = 0;    // the screen's width when shadow_ was taken
  int minimum_columns_ = kMinColumns, minimum_rows_ = kMinRows;
  bool shadow_valid_ = false;
  bool redraw_ = true;
  bool message_shown_ = false;
  bool suspended_ = false;
  int message_columns_ = 0, message_rows_ = 0;
  int visibility_ = -1;  // as last given to curs_set; -1 unknown
  int shape_ = -1;       // 1 insert, 0 overwrite, -1 never set
};

}  // namespace platform::posix
