#pragma once
// The browser view's fixed ladder of zoom percentages. The view starts at 100 %;
// a step beyond either end of the ladder does nothing.
#include <array>
#include <cstddef>

namespace quillon {

class TZoomLadder {
 public:
  static constexpr std::array<int, 17> kPercents{25,  33,  50,  67,  75,  80,  90,  100, 110,
                                                 125, 150, 175, 200, 250, 300, 400, 500};

  int Percent() const { return kPercents[FIndex]; }
  // The engine's zoom level (1.0 is 100 %).
  double Level() const { return Percent() / 100.0; }
  // Each returns whether the step moved.
  bool Inc();
  bool Dec();
  void Reset();

 private:
  static constexpr std::size_t kHundred = 7;
  std::size_t FIndex = kHundred;
};

}  // namespace quillon
