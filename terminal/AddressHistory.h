#pragma once
// The addresses the address box lists: each address once (letter case aside), in the order the
// view first showed them, at most a fixed number. When a new address would go over the bound,
// the one shown longest ago leaves the list, so a service whose addresses carry order numbers
// does not grow the list (and the window's memory) all day, while the addresses the operator
// uses keep their places.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class TAddressHistory {
 public:
  static constexpr std::size_t kMaxAddresses = 50;

  explicit TAddressHistory(std::size_t maxAddresses = kMaxAddresses)
      : FMaxAddresses(maxAddresses < 1 ? 1 : maxAddresses) {}

  // What the list does when an address is shown: add it at the end, and remove the entry at
  // an index (counted before the addition) to stay within the bound.
  struct TChange {
    bool Append = false;
    std::optional<std::size_t> RemoveAt;
  };
  TChange Show(const std::string& url);

  // The listed addresses, in list order.
  std::vector<std::string> Addresses() const;

 private:
  struct TEntry {
    std::string Url;
    std::string Folded;
    std::uint64_t LastShown = 0;
  };
  std::size_t FMaxAddresses;
  std::vector<TEntry> FEntries;
  std::uint64_t FShows = 0;
};

}  // namespace quillon
