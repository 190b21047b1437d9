// The window every engine shows its run in: columns 20-52, rows 10-14 of the screen, white on
// blue, the screen under it kept. The engine's own texts have their rows (window-relative,
// the frame being row and column 1): the block line on row 2, the final message on row 3,
// the tries or error line on row 4, all from column 2. Around them the window keeps the
// figures every engine has: the amount (bytes so far, and of the size with the percentage
// when the size is known) at the right of row 2, the rate at the right of row 3, the time
// taken (and, with a size, the time left) in the bottom frame at the right, the file's number
// in a batch in the bottom frame at the left, and at the end where a file was kept, in the
// bottom frame over the time.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

class ProgressWindow {
 public:
  static constexpr int kBlockRow = 2, kMessageRow = 3, kTriesRow = 4;

  // Opens the window with `title` centred in its top frame.
  explicit ProgressWindow(const char* title);
  ~ProgressWindow();  // closes it if close() has not
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // A title over the one shown (the same length, so that it covers it).
  void set_title(const char* title);
  // The engine's text on one of its rows, from column 2.
  void write(int row, const char* text);

  // The figures. The clock for the rate and the times runs from the window's opening, or
  // from the last restart_clock() (an engine calls it when the first data comes, so that a
  // start phase spent waiting for the far end does not count).
  struct Figures {
    int64_t bytes = 0;   // of the file, so far
    int64_t size = -1;   // the file's, when known
    int file = 0;        // its number in a batch, from 1; 0 when not a batch
  };
  void show(const Figures& f);
  void restart_clock();
  // Said in the bottom frame in place of the times, to the end: where a file was kept.
  // Shortened with "..." in the middle to fit.
  void show_note(const std::string& text);

  // The final message on its row, the bell, `seconds` to read it, and the window closed.
  void finish(const char* message, int seconds = 3);
  void close();  // once; later calls do nothing

 private:
  void right_text(int row, int width, const std::string& text);
  void frame_text();

  bool open_ = true;
  int64_t clock_from_us_ = 0;
  Figures last_;
  std::string note_;
};

// The figures as the window shows them (for the tests and for engines that show them
// elsewhere): "65536 bytes", "870K/1024K 85%", "11.2 KB/s", "1:05".
std::string amount_text(int64_t bytes, int64_t size);
std::string rate_text(int64_t bytes, int64_t us);
std::string time_text(int64_t us);

}  // namespace transfer
