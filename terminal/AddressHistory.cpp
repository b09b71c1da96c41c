/*
 * Keeps the shown addresses in order of first showing and picks the one to drop by a counter that
 * rises with each Show, so no clock is involved. The returned TChange lets a list kept elsewhere
 * follow the same steps.
 */
#include "AddressHistory.h"

#include <glib.h>

#include <algorithm>

#include "GObjectRef.h"

namespace quillon {

namespace {

std::string Folded(const std::string& text) {
  const GCharPtr folded(g_utf8_casefold(text.c_str(), -1));
  return folded ? std::string(folded.get()) : text;
}

}  // namespace

TAddressHistory::TChange TAddressHistory::Show(const std::string& url) {
  ++FShows;
  std::string folded = Folded(url);
  for (auto& entry : FEntries) {
    if (entry.Folded == folded) {
      entry.LastShown = FShows;
      return {};
    }
  }
  TChange change{.Append = true, .RemoveAt = std::nullopt};
  if (FEntries.size() >= FMaxAddresses) {
    const auto oldest = std::min_element(
        FEntries.begin(), FEntries.end(),
        [](const TEntry& a, const TEntry& b) { return a.LastShown < b.LastShown; });
    // With room for two, showing A, B, A, C leaves A stamped 3 and B stamped 2, so B goes and
    // RemoveAt is 1. The index is taken first because erase invalidates oldest.
    change.RemoveAt = static_cast<std::size_t>(oldest - FEntries.begin());
    FEntries.erase(oldest);
  }
  FEntries.push_back({url, std::move(folded), FShows});
  return change;
}

std::vector<std::string> TAddressHistory::Addresses() const {
  std::vector<std::string> urls;
  urls.reserve(FEntries.size());
  for (const auto& entry : FEntries) urls.push_back(entry.Url);
  return urls;
}

}  // namespace quillon
