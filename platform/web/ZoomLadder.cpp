#include "ZoomLadder.h"

namespace quillon {

static_assert(ZoomLadder::kPercents[7] == 100);

bool ZoomLadder::Inc() {
  if (index_ + 1 >= kPercents.size()) return false;
  ++index_;
  return true;
}

bool ZoomLadder::Dec() {
  if (index_ == 0) return false;
  --index_;
  return true;
}

void ZoomLadder::Reset() {
  index_ = kHundred;
}

}  // namespace quillon
