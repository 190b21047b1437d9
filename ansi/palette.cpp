#include "ansi/palette.h"

#include <array>

namespace ansi {

namespace {

// The 256-colour palette's entries as the nearest of the PC's 16 (by xterm's RGB values, but
// for a light grey between xterm's and the PC's, so that greys do not turn cyan), for hosts
// that use 38;5;n and 38;2;r;g;b.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kPcRgb[16] = {
    {0, 0, 0},       {0, 0, 205},     {0, 205, 0},     {0, 205, 205},
    {205, 0, 0},     {205, 0, 205},   {205, 205, 0},   {192, 192, 192},
    {127, 127, 127}, {92, 92, 255},   {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};
// The nearest of the first `count` PC colours: 16 for a foreground, 8 for a background.
constexpr uint8_t nearest_pc(int r, int g, int b, int count = 16) {
  int best = 0, best_d = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const int dr = r - kPcRgb[i].r, dg = g - kPcRgb[i].g, db = b - kPcRgb[i].b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) best = i, best_d = d;
  }
  return uint8_t(best);
}
constexpr std::array<uint8_t, 256> make_palette(int count) {
  std::array<uint8_t, 256> p{};
  for (int i = 0; i < 16; ++i) p[i] = uint8_t(kAnsiToPc[i & 7] | (count > 8 ? i & 8 : 0));
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 16; i < 232; ++i) {
    const int n = i - 16;
    p[i] = nearest_pc(kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6], count);
  }
  for (int i = 232; i < 256; ++i) {
    const int v = 8 + 10 * (i - 232);
    p[i] = nearest_pc(v, v, v, count);
  }
  return p;
}
constexpr std::array<uint8_t, 256> kPalette = make_palette(16);
constexpr std::array<uint8_t, 256> kBackgroundPalette = make_palette(8);
static_assert(kPalette[1] == 4 && kPalette[9] == 12 && kPalette[196] == 12 && kPalette[231] == 15);
static_assert(kBackgroundPalette[9] == 4 && kBackgroundPalette[244] == 7 && kPalette[244] == 8);

}  // namespace

uint8_t palette_colour(int index, bool background) {
  return (background ? kBackgroundPalette : kPalette)[uint8_t(index)];
}

uint8_t nearest_pc_colour(int r, int g, int b, bool background) {
  return nearest_pc(r, g, b, background ? 8 : 16);
}

}  // namespace ansi
