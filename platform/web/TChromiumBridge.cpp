// The page bridge's messages, from the views' page extensions straight to the bridge inbox:
// commands of pages without a channel, hellos (answered with the page's channel), and the
// extension's own reports of calls it did not send.
#include <unistd.h>

#include <string_view>

#include "BridgeProtocol.h"
#include "ProcessMessage.h"
#include "TChromium.h"

namespace quillon {

namespace {

using bridge::IsMessage;

bool IsCommandMessage(std::string_view name) {
  for (const auto& command : bridge::kCommands)
    if (IsMessage(name, command.Message)) return true;
  return false;
}

TViewKey ViewKey(TBrowser browser) {
  return reinterpret_cast<TViewKey>(browser);
}

}  // namespace

bool TChromium::HandleBridgeMessage(TBrowser browser, const TProcessMessage& message,
                                    bool& result) {
  if (IsCommandMessage(message.Name)) {
    // A page without a channel: it waits for this answer before it sends more than a few.
    result = static_cast<bool>(message.Source);
    auto done = [source = message.Source] { ReplyDone(source); };
    if (FBridgeInbox)
      FBridgeInbox->CommandReceived(ViewKey(browser),
                                    BridgeMessageOf(message.Name, message.Params.get()),
                                    CommittedURL(browser), std::move(done));
    else
      done();
    return true;
  }
  if (IsMessage(message.Name, bridge::kMsgHello)) {
    // The channel belongs to the document the view shows now, as this component saw it commit:
    // the hello and the commit come over the same connection of the web process, in order.
    const int fd = FBridgeInbox ? FBridgeInbox->PageSaidHello(
                                      ViewKey(browser), IsSameBrowser(browser),
                                      CommittedDocument(browser), CommittedURL(browser))
                                : -1;
    ReplyWithChannel(message, fd);
    if (fd >= 0) ::close(fd);
    // A page that announced the extension gets its per-page settings again, once answered.
    PageAnnounced(browser);
    return true;
  }
  if (IsMessage(message.Name, bridge::kMsgRefused)) {
    if (auto origin = RefusedOrigin(message); origin && FBridgeInbox)
      FBridgeInbox->CallRefusedByPage(*origin);
    return true;
  }
  if (IsMessage(message.Name, bridge::kMsgTooLong)) {
    if (auto call = TooLongCall(message); call && FBridgeInbox)
      FBridgeInbox->CallTooLong(call->first, call->second);
    return true;
  }
  return false;
}

}  // namespace quillon
