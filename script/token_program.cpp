#include "script/token_program.h"

namespace script {

int TokenProgram::line_at(int position) const {
  // Markers are in ascending order: the last one at or before the position.
  int lo = 0, hi = marker_count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (marker_position[mid] <= position)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 1 : int(marker_line[lo - 1]);
}

}  // namespace script
