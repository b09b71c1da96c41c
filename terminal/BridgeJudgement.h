#pragma once
// The one rule by which a bridge message may act: the view that received it must show a
// committed document at one of the deployment's allowed origins, as the program itself saw
// the view commit. Every path a message takes (a page's channel, a user message, the window's
// own login operations) is judged here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class TBridgeVerdict {
  Act,     // the view shows an allowed origin
  Refuse,  // it does not, or the page itself says its main frame does not
  Wait,    // the channel's page has committed nothing the program has seen yet
};

struct TBridgeJudgement {
  TBridgeVerdict Verdict = TBridgeVerdict::Refuse;
  // The origin the verdict rests on ("" for none): what a refusal report names.
  std::string Origin;
};

// committedUri: the address the view's main frame had committed to, as the window reported
// it, when the message was read; nothing when the page's channel was opened after the view's
// last commit the window reported (the page's own first document is still on its way).
// claimedMainOrigin: what the page says its main frame's origin was at the call (channel
// messages only). A claim can only cause a refusal, never an acceptance: the page's web
// process is not trusted.
TBridgeJudgement JudgeBridgeMessage(const std::optional<std::string>& committedUri,
                                    const std::optional<std::string>& claimedMainOrigin,
                                    const std::vector<std::string>& allowedOrigins);

}  // namespace quillon
