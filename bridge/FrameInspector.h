#pragma once
// Reads facts about a frame's current document in a script world of our own, so the page's
// scripts cannot change what we see (a page may overwrite self.origin or window.name in its
// own world, not in ours).
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace quillon::bridge {

// The origin of the frame's current document as self.origin shows it ("null" for an opaque
// origin, such as a sandboxed iframe's); empty when it cannot be read.
std::string CurrentDocumentOrigin(WebKitFrame* frame);

// The frame's browsing context name (window.name), empty when unnamed. Cut at U+0000.
std::string FrameName(WebKitFrame* frame);

}  // namespace quillon::bridge
