// The colour numbers of the PC text palette, as attribute nibbles: foregrounds 0-15,
// backgrounds 0-7 (Console::set_background keeps the low three bits, so 15 gives 7).
#pragma once

namespace platform::colour {

constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// An attribute byte: foreground in bits 0-3, background in bits 4-6.
constexpr unsigned char attribute(int foreground, int background) {
  return (unsigned char)(((background & 7) << 4) | (foreground & 15));
}

}  // namespace platform::colour
