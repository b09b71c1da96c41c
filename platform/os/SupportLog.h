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

// Every event of the support log has a stable MESSAGE_ID (128 bits, 32 lower-case hex digits,
// never changed; README lists them): these below, and the events a fleet counts
// (kJournalEvents, JournalEvent.h), which carry figures too.
struct TSupportLogEvent {
  const char* Name;  // QUILLON_EVENT
  const char* MessageId;
};

inline constexpr TSupportLogEvent kSupportLogEvents[] = {
    {"deployment-problem", "13c65f9eef5d48e9b0188c13712568bc"},
    {"bridge-refused", "9eea406937494cf9a3cdb3e15f015567"},
    {"bridge-failed", "65515b100b394e0c920d87848fe06d89"},
    {"bridge-accepted", "09b70221de654a46b62da8b93afd252e"},
    {"bridge-too-long", "08dfc4ec53ca47ca88760e3f1d84319e"},
    {"bridge-overflow", "cd9890c567f5479ba9b2acebcd9b125b"},
    {"bridge-extension-refused", "3777679ec00647c5af6e469585a09b92"},
    {"login-fill-refused", "8ef62ef92c0545ed9525303f8ef7a930"},
    {"display-closed", "c8ae3c8a5d954b91bd9ea2d7ce7ba513"},
    {"download-finished", "ae414feb682b4d9085d4716137854cad"},
    {"download-failed", "c9df739689124f82873591f37be337f6"},
    {"proxy-changed", "293117560ce844338d7d4304e8c1607d"},
    {"proxy-script-failed", "fae27b7601324fea86ec57cd347a37e4"},
    {"proxy-script-loaded", "55ab34581a7443e6ba09e370bab1040a"},
    {"no-page-commands", "e065cd28b01c40f6872710fcd0c0b49b"},
    {"no-status", "8ac4aa0bfd144f0cb0fd47589104a578"},
    {"no-screen", "c398cd18690c491dadd272252de60324"},
    {"screen-failed", "cb68b7a140864f96b3a1b09f3ed11037"},
    {"metrics-not-written", "4e32760e87ab469494282f2c2a2f13c0"},
    {"own-page-shown-again", "18399712bdd04c69bbb9daedfb33d094"},
    {"customer-screen-not-shown", "50ea7ea999214a7db5ab7cbf739e0f7e"},
    {"print-refused", "06847374d8aa4af9b6360fab28ffd7fe"},
};

// The MESSAGE_ID of a support-log event of kSupportLogEvents; "" for any other name.
const char* SupportLogMessageId(std::string_view event);

void SupportLog(TLogLevel level, std::string_view event, std::string_view text);

// False when a line of this level would be dropped (debug lines without G_MESSAGES_DEBUG), so
// a caller on a busy path can skip building it.
bool SupportLogWanted(TLogLevel level);

}  // namespace quillon
