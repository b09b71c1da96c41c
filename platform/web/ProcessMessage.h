#pragma once
// Reading of the named messages that pages' web processes send to the view, and the answer to
// a page's hello.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "TChromium.h"

namespace quillon {

// The message's name and parameter block.
TProcessMessage ToProcessMessage(WebKitUserMessage* message);

// Answers a page's hello with the page's end of its bridge channel (kHelloReplyType and the
// descriptor in the answer's descriptor list), or with "no channel" for fd < 0. The caller
// keeps fd and closes it: the answer carries a copy. Does nothing for a message without a way
// to answer.
void ReplyWithChannel(const TProcessMessage& hello, int fd);

// Answers a bridge message that came as a user message, once it is over: its page sends the
// next ones only as earlier ones are answered. Does nothing for a message without a way to
// answer.
void ReplyDone(const GRef<WebKitUserMessage>& message);

// The origin a page extension's refusal names, or nothing for parameters of another type.
std::optional<std::string> RefusedOrigin(const TProcessMessage& message);
// The name and size of a call a page extension could not send, or nothing for parameters of
// another type.
std::optional<std::pair<std::string, std::size_t>> TooLongCall(const TProcessMessage& message);

}  // namespace quillon
