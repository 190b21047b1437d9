/*
 * Sizes a window to the message, then holds the caller in a key loop that rings once at the start
 * and again after each returned key but Esc.
 */
#include "ui/error_box.h"

#include <cstring>

#include "platform/keys.h"
#include "platform/pc.h"
#include "ui/get_key.h"
#include "ui/window.h"
#include "platform/colours.h"

namespace ui {

void show_error(const char* message) {
  const int length = int(std::strlen(message));
  const int left = (screen_columns() + 2 - length) / 2;
  int w = length + 2;
  // The prompt is 13 characters, so a shorter message still gets 13 + 2.
  if (w < 15) w = 15;
  open_window(left, 11, left + w, 14, platform::colour::kYellow, platform::colour::kRed, 1);
  centre_window();

  platform::Console& con = platform::console();
  con.go_to(2, 2);
  con.put_string(message);
  con.go_to(2, 3);
  con.put_string("(Press [Esc])");
  hide_cursor();
  do con.put_char(7);
  while (get_key() != keys::kEsc);
  close_window();
}

}  // namespace ui
