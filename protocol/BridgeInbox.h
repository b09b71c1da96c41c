#pragma once
// Where the engine adapter hands what the views' page extensions send to the page bridge: the
// adapter decodes each message of the bridge's kinds and calls these, on the window thread, and
// answers the page itself. Nothing of a page is trusted here: the bridge judges it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "BridgeMessage.h"

namespace quillon {

// Identifies a view (the window's main view or a pop-up) to the bridge.
using TViewKey = std::uintptr_t;

class TBridgeInbox {
 public:
  virtual ~TBridgeInbox() = default;

  // A page of view said hello while the view's latest commit, as the adapter saw it, was
  // document at committedUri (document 0: none, or its web process ended). The page's end of
  // its new channel, which the adapter hands over and closes, or -1 for none. mainView: the
  // adapter's own view.
  virtual int PageSaidHello(TViewKey view, bool mainView, std::uint64_t document,
                            const std::string& committedUri) = 0;
  // A command of a page without a channel, read while its view showed committedUri; done runs
  // on the window thread once the command is over, so the page can be answered.
  virtual void CommandReceived(TViewKey view, TBridgeMessage message,
                               const std::string& committedUri, std::function<void()> done) = 0;
  // View's main frame committed the document numbered document (0: its web process ended).
  virtual void DocumentCommitted(TViewKey view, std::uint64_t document) = 0;
  // A page extension refused a call of a page at origin, or could not send a call of bytes
  // bytes (more than the bridge carries).
  virtual void CallRefusedByPage(const std::string& origin) = 0;
  virtual void CallTooLong(const std::string& name, std::size_t bytes) = 0;
};

}  // namespace quillon
