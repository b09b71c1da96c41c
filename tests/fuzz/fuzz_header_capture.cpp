// Header lines of a captured request or response. Input: header names and values,
// alternating, separated by 0x1E. One line per header, in order, each "name=value"; the
// viewer's lines hold both lists whole.
#include "FuzzSupport.h"
#include "HeaderCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(data, size, 64);
  quillon::THeaderPairs pairs;
  for (size_t i = 0; i + 1 < f.size(); i += 2) pairs.emplace_back(f[i], f[i + 1]);
  const quillon::HeaderLines lines = quillon::HeaderLinesOf(pairs);
  FUZZ_CHECK(lines.size() == pairs.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i] == pairs[i].first + "=" + pairs[i].second);
  }
  quillon::THeaderCapture capture;
  capture.Replace(lines);
  const auto held = capture.Lines();
  FUZZ_CHECK(*held == lines);
  const auto shown = quillon::HeaderViewerLines(held.get(), nullptr);
  FUZZ_CHECK(shown.size() == lines.size() + 7);
  return 0;
}
