/*
 * Keeps the latest header capture as an immutable shared list and formats captures for display.
 */
#include "HeaderCapture.h"

#include "Translation.h"

namespace quillon {

void THeaderCapture::Replace(HeaderLines lines) {
  // The list is built before the lock is taken, so readers wait only for a pointer swap.
  auto fresh = std::make_shared<const HeaderLines>(std::move(lines));
  std::lock_guard lock(FMutex);
  FLines.swap(fresh);
  // The old list is released after the lock, outside any reader's way.
}

std::shared_ptr<const HeaderLines> THeaderCapture::Lines() const {
  std::lock_guard lock(FMutex);
  // The returned pointer shares ownership, so a later Replace cannot free a list still being read.
  return FLines;
}

HeaderLines HeaderLinesOf(const THeaderPairs& headers) {
  HeaderLines lines;
  lines.reserve(headers.size());
  for (const auto& [name, value] : headers) lines.push_back(name + "=" + value);
  return lines;
}

HeaderLines HeaderViewerLines(const HeaderLines* request, const HeaderLines* response) {
  static const std::string kRule(26, '-');
  HeaderLines out{kRule, _("Request headers : "), kRule};
  if (request) out.insert(out.end(), request->begin(), request->end());
  out.push_back("");
  out.insert(out.end(), {kRule, _("Response headers : "), kRule});
  if (response) out.insert(out.end(), response->begin(), response->end());
  return out;
}

}  // namespace quillon
