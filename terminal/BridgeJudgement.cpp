#include "BridgeJudgement.h"

#include "Origin.h"

namespace quillon {

TBridgeJudgement JudgeBridgeMessage(const std::optional<std::string>& committedUri,
                                    const std::optional<std::string>& claimedMainOrigin,
                                    const std::vector<std::string>& allowedOrigins) {
  if (claimedMainOrigin && !IsAllowedOrigin(*claimedMainOrigin, allowedOrigins))
    return {TBridgeVerdict::Refuse, *claimedMainOrigin};
  if (!committedUri) return {TBridgeVerdict::Wait, {}};
  std::string origin = OriginOf(*committedUri);
  if (IsAllowedOrigin(origin, allowedOrigins)) return {TBridgeVerdict::Act, std::move(origin)};
  // Read while the view showed something else: whatever the view commits to later, the
  // message belongs to that document.
  return {TBridgeVerdict::Refuse, std::move(origin)};
}

}  // namespace quillon
