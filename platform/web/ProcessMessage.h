#pragma once
// Reading of the named messages that pages' web processes send to the view, and the answer to
// a page's hello.
#include <webkit2/webkit2.h>

#include "TChromium.h"

namespace quillon {

// The message's name and parameter block.
TProcessMessage ToProcessMessage(WebKitUserMessage* message);

// Answers a page's hello with the page's end of its bridge channel (kHelloReplyType and the
// descriptor in the answer's descriptor list), or with "no channel" for fd < 0. The caller
// keeps fd and closes it: the answer carries a copy. Does nothing for a message without a way
// to answer.
void ReplyWithChannel(const TProcessMessage& hello, int fd);

}  // namespace quillon
