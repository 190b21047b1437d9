// Readable pictures of the text screen for tests: a rectangle as lines of text (code page
// 437 box characters drawn as + - |, other codes below 32 and above 126 as '.'), and its
// attributes as letters (one per cell: the foreground as a hex digit, or a two-letter code).
#pragma once

#include <string>

#include "platform/text_screen.h"

namespace platform::fake {

// Rows top..bottom, columns left..right, one line each, joined by '\n'.
std::string text_picture(const TextScreen& s, int left, int top, int right, int bottom);
// Each cell's attribute as two hex digits (background, foreground), blank-separated.
std::string attr_picture(const TextScreen& s, int left, int top, int right, int bottom);
// One row's text, trailing blanks kept.
// One row's text, trailing blanks kept; right 0 is the screen's last column.
std::string row_text(const TextScreen& s, int row, int left = 1, int right = 0);

}  // namespace platform::fake
