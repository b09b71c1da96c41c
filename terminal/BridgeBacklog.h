#pragma once
// How much of each view's bridge messages the UI process holds: read from the page and not yet
// finished (held for a commit, queued for the bridge thread or running). While a view's backlog
// is full its channel is not read, so the page's writes block on the full socket instead of
// growing the program's memory; no message is dropped for it. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "BridgeInbox.h"

namespace quillon {

class TBridgeBacklog {
 public:
  static constexpr std::size_t kMaxMessages = 64;
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  explicit TBridgeBacklog(std::size_t maxMessages = kMaxMessages, std::size_t maxBytes = kMaxBytes)
      : FMaxMessages(maxMessages), FMaxBytes(maxBytes) {}

  // True while the view holds as many messages or bytes as the bound allows, or more: no
  // further message of it is taken in (one message over the byte bound alone is still taken).
  bool Full(TViewKey view) const;
  void Add(TViewKey view, std::size_t bytes);
  // A message is finished. True when this made a full backlog take messages again.
  bool Done(TViewKey view, std::size_t bytes);

  struct TLoad {
    std::size_t Messages = 0;
    std::size_t Bytes = 0;
  };
  TLoad Load(TViewKey view) const;
  // The highest byte load any view had; for tests and diagnostics.
  std::size_t PeakBytes() const;

 private:
  bool FullLocked(const TLoad& load) const;

  const std::size_t FMaxMessages;
  const std::size_t FMaxBytes;
  mutable std::mutex FLock;
  std::map<TViewKey, TLoad> FLoads;  // under FLock; views with nothing held are absent
  std::size_t FPeakBytes = 0;        // under FLock
};

}  // namespace quillon
