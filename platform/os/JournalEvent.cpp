/*
 * Turns an event and its figures into one GLib structured log record. LogJournalEvent looks up the
 * event's fixed name, id and severity, then adds the figures whose names pass IsFieldName. The
 * fields hold bare pointers, so the strings behind them must stay in place until the GLib call
 * returns.
 */
#include "JournalEvent.h"

#include <glib.h>

#include "SupportLog.h"

namespace quillon {

namespace {

bool IsFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

const TJournalEventKind& JournalEventKind(TJournalEvent event) {
  for (const auto& kind : kJournalEvents)
    if (kind.Event == event) return kind;
  // An event without a table entry is reported as the first entry, start.
  return kJournalEvents[0];
}

void LogJournalEvent(TJournalEvent event, std::string_view message, const TEventFigures& figures) {
  const TJournalEventKind& kind = JournalEventKind(event);
  const std::string text(message);
  std::vector<std::string> keys;
  keys.reserve(figures.size());
  std::vector<GLogField> fields = {
      {"GLIB_DOMAIN", kLogDomain, -1},      {"MESSAGE", text.c_str(), -1},
      {"MESSAGE_ID", kind.MessageId, -1},   {"PRIORITY", kind.Problem ? "4" : "5", -1},
      {"SYSLOG_IDENTIFIER", "quillon", -1}, {"QUILLON_EVENT", kind.Name, -1},
  };
  for (const auto& [name, value] : figures) {
    if (!IsFieldName(name)) continue;
    keys.push_back("QUILLON_" + name);
  }
  // Key pointers are taken only once keys has stopped growing. Both passes must skip the same
  // names, or k would pair a value with the wrong key.
  std::size_t k = 0;
  for (const auto& [name, value] : figures) {
    if (!IsFieldName(name)) continue;
    fields.push_back({keys[k++].c_str(), value.c_str(), static_cast<gssize>(value.size())});
  }
  g_log_structured_array(kind.Problem ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_MESSAGE, fields.data(),
                         fields.size());
}

}  // namespace quillon
