#pragma once
// The support log: GLib structured logging under the domain "quillon". GLib's default writer
// sends it to the systemd journal when the program's standard error goes there (a desktop
// session's programs), to standard error otherwise. Each line also carries QUILLON_EVENT, a
// short name of what happened, for journal matches, and the journal's PRIORITY (debug 7,
// notice 5, warning 4) and SYSLOG_IDENTIFIER "quillon" (journalctl -p, journalctl -t).
//
// Lines name what happened and to what; they never carry a password, a login or
// authorisation code, a bridge message's content or a header value.
#include <string_view>

namespace quillon {

enum class TLogLevel {
  Debug,    // shown only with G_MESSAGES_DEBUG=quillon (or =all)
  Info,     // normal events: start, display opened, download finished, proxy changed
  Problem,  // refusals and failures
};

inline constexpr const char* kLogDomain = "quillon";
inline constexpr const char* kLogIdentifier = "quillon";

void SupportLog(TLogLevel level, std::string_view event, std::string_view text);

// False when a line of this level would be dropped (debug lines without G_MESSAGES_DEBUG), so
// a caller on a busy path can skip building it.
bool SupportLogWanted(TLogLevel level);

}  // namespace quillon
