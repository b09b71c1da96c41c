#pragma once
// The header lines of the latest captured request or response ("name=value", one per
// occurrence, in the engine's order). A capture builds its list apart and swaps it in
// whole, so a reader always gets one complete capture and a capture never waits for a
// reader (the header viewer may hold its copy as long as it likes).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrowserTypes.h"

namespace quillon {

using HeaderLines = std::vector<std::string>;

class THeaderCapture {
 public:
  THeaderCapture() : FLines(std::make_shared<const HeaderLines>()) {}

  // Replaces the list with `lines`.
  void Replace(HeaderLines lines);
  // The current list; it never changes after it was handed out.
  std::shared_ptr<const HeaderLines> Lines() const;

 private:
  mutable std::mutex FMutex;  // held only to copy or swap the pointer
  std::shared_ptr<const HeaderLines> FLines;
};

// Every header as "name=value", duplicates included, in order.
HeaderLines HeaderLinesOf(const THeaderPairs& headers);

// The header viewer's lines: the request heading, the request lines, an empty line,
// the response heading and the response lines. A null list adds no lines.
HeaderLines HeaderViewerLines(const HeaderLines* request, const HeaderLines* response);

}  // namespace quillon
