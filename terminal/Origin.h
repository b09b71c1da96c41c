#pragma once
// Web origins of http and https addresses, written exactly as a page's
// `location.origin` gives them, so that origins the program allows can be compared
// with the origins of frames as plain text.
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// "scheme://host[:port]" for an http or https address (or a blob: address made
// from one; a blob: address inside another has no origin): scheme and host in lower case, numeric
// hosts in their canonical form
// ("http://0x7f.1" gives "http://127.0.0.1", IPv6 hosts compressed in brackets),
// the port left out when it is the scheme's default (80, 443); user name and
// password, path, query and fragment play no part. Empty text for any address
// without such an origin: other schemes (file:, about:, data:, ...), relative or
// malformed addresses, and hosts with characters beyond ASCII (write those in
// their "xn--" form).
std::string OriginOf(std::string_view url);

// True when origin is not empty and equals one of allowed exactly.
bool IsAllowedOrigin(std::string_view origin, const std::vector<std::string>& allowed);

// An origin that came from outside (what a web process claims) as the log and the status bar
// may show it: itself when it is an origin as OriginOf writes them, "" or "null" as they are,
// anything else as a short escaped form that cannot be taken for an origin.
std::string ShownOrigin(std::string_view claimed);

}  // namespace quillon
