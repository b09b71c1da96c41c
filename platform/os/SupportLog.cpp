#include "SupportLog.h"

#include <glib.h>

#include <string>

namespace quillon {

const char* SupportLogMessageId(std::string_view event) {
  for (const auto& known : kSupportLogEvents)
    if (event == known.Name) return known.MessageId;
  return "";
}

bool SupportLogWanted(TLogLevel level) {
  return level != TLogLevel::Debug ||
         !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain);
}

void SupportLog(TLogLevel level, std::string_view event, std::string_view text) {
  // Info lines are messages rather than GLib's info level, which the default writer drops
  // unless debug output is asked for.
  const GLogLevelFlags flags = level == TLogLevel::Debug  ? G_LOG_LEVEL_DEBUG
                               : level == TLogLevel::Info ? G_LOG_LEVEL_MESSAGE
                                                          : G_LOG_LEVEL_WARNING;
  const std::string eventText(event);
  const std::string message(text);
  // The journal takes the priority and the identifier only from fields of their own (GLib's
  // writer adds neither), so journalctl -p and -t find these lines.
  const char* priority = level == TLogLevel::Debug ? "7" : level == TLogLevel::Info ? "5" : "4";
  const char* messageId = SupportLogMessageId(event);
  const GLogField fields[] = {
      {"PRIORITY", priority, -1},
      {"SYSLOG_IDENTIFIER", kLogIdentifier, -1},
      {"GLIB_DOMAIN", kLogDomain, -1},
      {"MESSAGE", message.c_str(), -1},
      {"QUILLON_EVENT", eventText.c_str(), -1},
      {"MESSAGE_ID", messageId, -1},
  };
  // A name without an identifier (none in the program: a test checks) goes without the field.
  g_log_structured_array(flags, fields, G_N_ELEMENTS(fields) - (*messageId ? 0 : 1));
}

}  // namespace quillon
