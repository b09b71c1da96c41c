/*
 * Counts waiting messages and bytes per view, under FLock, and tells when a view has reached
 * either limit. Each Done should pass the byte count its Add was given.
 */
#include "BridgeBacklog.h"

#include <algorithm>

namespace quillon {

bool TBridgeBacklog::FullLocked(const TLoad& load) const {
  return load.Messages >= FMaxMessages || load.Bytes >= FMaxBytes;
}

bool TBridgeBacklog::Full(TViewKey view) const {
  std::lock_guard lock(FLock);
  auto it = FLoads.find(view);
  return it != FLoads.end() && FullLocked(it->second);
}

void TBridgeBacklog::Add(TViewKey view, std::size_t bytes) {
  std::lock_guard lock(FLock);
  TLoad& load = FLoads[view];
  ++load.Messages;
  load.Bytes += bytes;
  FPeakBytes = std::max(FPeakBytes, load.Bytes);
}

bool TBridgeBacklog::Done(TViewKey view, std::size_t bytes) {
  std::lock_guard lock(FLock);
  auto it = FLoads.find(view);
  if (it == FLoads.end()) return false;
  TLoad& load = it->second;
  const bool wasFull = FullLocked(load);
  // Clamped at zero, as an unsigned count would otherwise wrap to a huge value and look full.
  load.Messages -= std::min<std::size_t>(load.Messages, 1);
  load.Bytes -= std::min(load.Bytes, bytes);
  const bool nowFull = FullLocked(load);
  // Comes after nowFull is computed, since load refers into the erased entry.
  if (load.Messages == 0) FLoads.erase(it);
  // True only when this call brings the view back below both limits: with a limit of 10 messages
  // and bytes to spare, going from 10 to 9 gives true, from 9 to 8 false.
  return wasFull && !nowFull;
}

TBridgeBacklog::TLoad TBridgeBacklog::Load(TViewKey view) const {
  std::lock_guard lock(FLock);
  auto it = FLoads.find(view);
  return it == FLoads.end() ? TLoad{} : it->second;
}

std::size_t TBridgeBacklog::PeakBytes() const {
  std::lock_guard lock(FLock);
  return FPeakBytes;
}

}  // namespace quillon
