/*
 * Moves FIndex between 0 and 16, one table entry a step, and refuses steps past either end.
 */
#include "ZoomLadder.h"

namespace quillon {

static_assert(TZoomLadder::kPercents[7] == 100);

bool TZoomLadder::Inc() {
  if (FIndex + 1 >= kPercents.size()) return false;
  ++FIndex;
  return true;
}

bool TZoomLadder::Dec() {
  if (FIndex == 0) return false;
  --FIndex;
  return true;
}

void TZoomLadder::Reset() {
  FIndex = kHundred;
}

}  // namespace quillon
