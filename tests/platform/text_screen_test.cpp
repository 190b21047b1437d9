// The row writers under the screen's writes and the teletype's scroll: exactly the cells asked
// for, whatever the count's remainder (they work in blocks of 16 and 8 and overlap the last),
// and the multi-row scroll as that many one-row scrolls.
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Cell;

TEST(RowWriters, WriteTheCellsAskedForAndNoOthers) {
  const Cell sentinel{'#', 0x4E};
  std::vector<uint8_t> text(64);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('A' + i % 26);
  for (int count = 0; count <= 40; ++count) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<Cell> row(48, sentinel);
    platform::put_text_cells(row.data() + 3, text.data() + 5, count, 0x1F);
    for (int i = 0; i < 48; ++i) {
      const bool inside = i >= 3 && i < 3 + count;
      const Cell want = inside ? Cell{text[size_t(i - 3 + 5)], 0x1F} : sentinel;
      EXPECT_EQ(row[size_t(i)], want) << i;
    }
    std::vector<Cell> blank(48, sentinel);
    platform::fill_cells(blank.data() + 2, count, Cell{' ', 0x07});
    for (int i = 0; i < 48; ++i) {
      const Cell want = i >= 2 && i < 2 + count ? Cell{' ', 0x07} : sentinel;
      EXPECT_EQ(blank[size_t(i)], want) << i;
    }
  }
}

TEST(RowWriters, ScrollingSeveralRowsIsScrollingOneRowThatOften) {
  for (int rows = 1; rows <= 8; ++rows) {
    SCOPED_TRACE("rows " + std::to_string(rows));
    platform::TextScreen once(20, 8), often(20, 8);
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 20; ++c) {
        once.put(c, r, Cell{uint8_t('a' + r), uint8_t(c)});
        often.put(c, r, Cell{uint8_t('a' + r), uint8_t(c)});
      }
    const Cell fill{' ', 0x17};
    once.scroll_rect_up(3, 2, 17, 7, rows, fill);
    for (int i = 0; i < rows; ++i) often.shift_rect(3, 2, 17, 7, 1, &fill);
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 20; ++c) EXPECT_EQ(once.at(c, r), often.at(c, r)) << c << "," << r;
  }
}

}  // namespace
