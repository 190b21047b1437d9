// The ANSI colours as the PC's: the eight ANSI colour numbers, the 256-colour palette (38;5;n)
// and 24-bit colour (38;2;r;g;b), each as one of the PC's 16 foregrounds or 8 backgrounds.
// What the colours then do to a cell's attribute (bold, reverse) is the screen's (screen.h).
#pragma once

#include <cstdint>

namespace ansi {

// ANSI colour 0-7 (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white) as
// the PC's (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey).
inline constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t pc_colour(int ansi_colour) { return kAnsiToPc[ansi_colour & 7]; }
// Entry 0-255 of the 256-colour palette: the nearest of the PC's 16 colours, or of its 8 for
// a background.
uint8_t palette_colour(int index, bool background);
// The nearest PC colour to an RGB colour (0-255 each), of 16, or of 8 for a background.
uint8_t nearest_pc_colour(int r, int g, int b, bool background);

}  // namespace ansi
