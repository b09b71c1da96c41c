#pragma once
// Events a fleet counts, as structured log records: each kind has a stable MESSAGE_ID (listed
// in README, "For IT: monitoring a fleet") and the fields QUILLON_EVENT (the kind's name) and
// QUILLON_<FIGURE> for its figures, with PRIORITY and SYSLOG_IDENTIFIER=quillon so that
// `journalctl MESSAGE_ID=…`, `-p` and `-t` find them. The record is a support-log line too:
// same domain, same MESSAGE and QUILLON_EVENT, so standard error shows it as before. Never a
// code, a password or a page's content in a message or a figure.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

enum class TJournalEvent {
  Start,                 // the terminal started
  CrashRecovered,        // the page's web process stopped; the page was loaded again
  CrashGaveUp,           // it stopped again too soon: the stopped page is shown
  DisplayLost,           // the customer display could not be opened or a write failed
  DisplayOpened,         // the customer display's port opened (at start, or back again)
  ServiceUnreachable,    // the service could not be reached: the outage page is shown
  ServiceReached,        // the service answers again
  BridgeSilent,          // the page bridge is silent, and why
  SettingsWriteRefused,  // a settings write asked for by a page could not be stored
  Stop,                  // the terminal's run ended (its window closed, or a signal)
  Restarted,             // the terminal ended abnormally and its supervisor started it again
  RestartsGivenUp,       // it ended abnormally too often: it is not started again
  PagePrinted,           // a page's print job without a dialog was printed
  PagePrintFailed,       // a page's print job without a dialog did not print, and why
};

struct TJournalEventKind {
  TJournalEvent Event;
  const char* Name;       // QUILLON_EVENT
  const char* MessageId;  // 128 bits, 32 lower-case hex digits; never changes
  bool Problem;           // PRIORITY 4 (warning), else 5 (notice)
};

inline constexpr TJournalEventKind kJournalEvents[] = {
    {TJournalEvent::Start, "start", "fda3b5c0f4d34f53b682fd93dc194cf7", false},
    {TJournalEvent::CrashRecovered, "crash-recovered", "6b43ab9869464c76a6b2ebc48efbe023", true},
    {TJournalEvent::CrashGaveUp, "crash-not-recovered", "291d3b657f7244f9a3abeb537cc78e8b", true},
    {TJournalEvent::DisplayLost, "display-failed", "7e5f5a0353914fef964bc6b5c36821fa", true},
    {TJournalEvent::DisplayOpened, "display-opened", "03dbf380ffa14b078bdf6cea27fdf5d7", false},
    {TJournalEvent::ServiceUnreachable, "service-unreachable", "481643c55cb24fd8aa5f0330a636ea36",
     true},
    {TJournalEvent::ServiceReached, "service-reached", "75f4bb351d5d48dfacf629d6657b69c4", false},
    {TJournalEvent::BridgeSilent, "bridge-silent", "543c5277bbff4ac5874b8bf38251b818", true},
    {TJournalEvent::SettingsWriteRefused, "settings-write-refused",
     "b7137ae1058c4b088d4a59a0dc5d3fd9", true},
    {TJournalEvent::Stop, "stop", "d1e5cc9eacfd4c2f94c28af22d8c5d26", false},
    {TJournalEvent::Restarted, "restarted", "ad395ae897154d95a01016b1e2e491c1", true},
    {TJournalEvent::RestartsGivenUp, "restarts-given-up", "b418538ab3124c1cb30f4db51dbdca24", true},
    {TJournalEvent::PagePrinted, "print-printed", "b13dd1b1a0d74fd1ba86f4a1d3e57133", false},
    {TJournalEvent::PagePrintFailed, "print-failed", "c2fb2311008640f4a7d72f063294c852", true},
};

const TJournalEventKind& JournalEventKind(TJournalEvent event);

// Figures of an event: (name, value), the name upper-case letters, digits and '_' ("PORT"
// becomes the field QUILLON_PORT); other names are left out.
using TEventFigures = std::vector<std::pair<std::string, std::string>>;

void LogJournalEvent(TJournalEvent event, std::string_view message,
                     const TEventFigures& figures = {});

}  // namespace quillon
