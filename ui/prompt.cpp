/*
 * Asks for one line of text by running a single-field form in a window opened for it and closed
 * afterwards.
 */
#include "ui/prompt.h"

#include <cstring>

#include "ui/form.h"
#include "ui/window.h"

namespace ui {

int ask_line(const char* title, const char* label, char* text, int length, const char* help_key) {
  if (length > kMaxPromptLength) length = kMaxPromptLength;
  char underscores[kMaxPromptLength + 1];
  std::memset(underscores, '_', size_t(length));
  underscores[length] = '\0';
  std::memset(text, ' ', size_t(length));  // the field's whole length, whatever was there
  text[length] = '\0';

  open_window(1, screen_rows() - 2, screen_columns(), screen_rows(), 15, 0, 1);
  put_window_title(title);
  put_text_at(3, 2, label);
  Field form[2];
  form[0].row = 2;
  // One blank separates label and field: a label of 6 letters fills columns 3 to 8 and the field
  // starts at 10.
  form[0].column = 3 + int(std::strlen(label)) + 1;
  form[0].buffer = text;
  form[0].template_text = underscores;
  form[0].help_key = help_key;
  const int key = run_form(form, 1, 1);
  close_window();
  // An answer of blanks alone ends up as an empty string.
  int n = int(std::strlen(text));
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return key;
}

}  // namespace ui
