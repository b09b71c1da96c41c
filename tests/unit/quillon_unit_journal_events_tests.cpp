// The journal events a fleet counts, read back through GLib's log writer: every kind's stable
// MESSAGE_ID (the same as README lists), its QUILLON_EVENT, priority and identifier, and the
// figures of events raised by the real display on a pseudo-terminal; the MESSAGE_ID of every
// other support-log event, and that the program's sources log no event without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CustomerDisplay.h"
#include "JournalEvent.h"
#include "LogCapture.h"
#include "PseudoTerminal.h"
#include "SupportLog.h"

namespace quillon {
namespace {

using test::TLogCapture;

std::string Field(const TLogCapture::TFields& record, const std::string& key) {
  const auto found = record.find(key);
  return found == record.end() ? "<none>" : found->second;
}

std::string ReadmeText() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JournalEvent, EveryKindHasItsOwnIdAndTheFieldsTheJournalIsSearchedBy) {
  TLogCapture::Install();
  const std::string readme = ReadmeText();
  ASSERT_FALSE(readme.empty());
  std::set<std::string> ids;
  std::set<std::string> names;
  for (const auto& kind : kJournalEvents) {
    SCOPED_TRACE(kind.Name);
    const std::string id = kind.MessageId;
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(ids.insert(id).second) << "id used twice";
    EXPECT_TRUE(names.insert(kind.Name).second) << "name used twice";
    // README lists each id with its event's name on one line.
    bool listed = false;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);)
      listed |= line.find(id) != std::string::npos &&
                line.find(std::string("`") + kind.Name + "`") != std::string::npos;
    EXPECT_TRUE(listed) << "README does not list " << id;

    LogJournalEvent(kind.Event, "an event", {{"PORT", "3"}, {"not a name", "x"}, {"", "y"}});
    const auto records = TLogCapture::RecordsWithId(id);
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records.front();
    EXPECT_EQ(Field(r, "QUILLON_EVENT"), kind.Name);
    EXPECT_EQ(Field(r, "MESSAGE"), "an event");
    EXPECT_EQ(Field(r, "SYSLOG_IDENTIFIER"), "quillon");
    EXPECT_EQ(Field(r, "PRIORITY"), kind.Problem ? "4" : "5");
    EXPECT_EQ(Field(r, "GLIB_DOMAIN"), "quillon");
    EXPECT_EQ(Field(r, "QUILLON_PORT"), "3");
    // Only the fields above and the figure: a bad figure name is left out.
    EXPECT_EQ(r.size(), 7u);
  }
  EXPECT_EQ(names.size(), 14u);
}

// The program's source files below the repository's root (app/, terminal/, …).
std::vector<std::filesystem::path> ProgramSources() {
  const auto root = std::filesystem::path(__FILE__).parent_path() / "../..";
  std::vector<std::filesystem::path> files;
  for (const char* layer : {"app", "terminal", "settings", "devices", "dialogs", "platform"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / layer))
      if (e.path().extension() == ".cpp") files.push_back(e.path());
  return files;
}

// The event names a call `SupportLog(level, event, text)` can log: the string literals of its
// second argument; "" when that argument is not made of literals.
std::vector<std::string> EventNamesOfCall(const std::string& call) {
  std::vector<std::string> args(1);
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < call.size(); ++i) {
    const char c = call[i];
    if (quoted) {
      args.back() += c;
      if (c == '\\') args.back() += call[++i];
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) break;
    if (c == ',' && depth == 0) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  std::vector<std::string> names;
  if (args.size() < 3) return {""};
  const std::string& event = args[1];
  for (std::size_t at = event.find('"'); at != std::string::npos;) {
    const std::size_t end = event.find('"', at + 1);
    names.push_back(event.substr(at + 1, end - at - 1));
    at = event.find('"', end + 1);
  }
  if (names.empty()) names.push_back("");
  return names;
}

// Every support-log event has its own MESSAGE_ID (none shared with the journal events), README
// lists it, each record carries it, and every event the program's sources log is one of them.
TEST(SupportLog, EveryEventHasItsMessageIdListedAndCarried) {
  TLogCapture::Install();
  const std::string readme = ReadmeText();
  std::set<std::string> ids;
  std::set<std::string> names;
  for (const auto& kind : kJournalEvents) {
    ids.insert(kind.MessageId);
    names.insert(kind.Name);
  }
  for (const auto& event : kSupportLogEvents) {
    SCOPED_TRACE(event.Name);
    const std::string id = event.MessageId;
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(ids.insert(id).second) << "id used twice";
    EXPECT_TRUE(names.insert(event.Name).second) << "name used twice";
    bool listed = false;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);)
      listed |= line.find(id) != std::string::npos &&
                line.find(std::string("`") + event.Name + "`") != std::string::npos;
    EXPECT_TRUE(listed) << "README does not list " << id;
    SupportLog(TLogLevel::Problem, event.Name, "a line");
    const auto records = TLogCapture::RecordsWithId(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Field(records[0], "QUILLON_EVENT"), event.Name);
    EXPECT_EQ(Field(records[0], "MESSAGE"), "a line");
  }
  std::set<std::string> logged;
  for (const auto& file : ProgramSources()) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::size_t at = source.find("SupportLog("); at != std::string::npos;
         at = source.find("SupportLog(", at + 1)) {
      const std::string before = source.substr(at >= 5 ? at - 5 : 0, at >= 5 ? 5 : at);
      if (before.find("void ") != std::string::npos) continue;  // its definition
      for (const auto& name : EventNamesOfCall(source.substr(at + 11))) {
        EXPECT_NE(name, "") << file << ": an event name that is not a literal";
        EXPECT_NE(std::string(SupportLogMessageId(name)), "")
            << file << ": the event " << name << " has no MESSAGE_ID";
        logged.insert(name);
      }
    }
  }
  EXPECT_GT(logged.size(), 10u) << "the sources were not found";
}

TEST(JournalEvent, TheDisplayReportsOpenedAndLostWithItsFigures) {
  TLogCapture::Install();
  const std::string lost = JournalEventKind(TJournalEvent::DisplayLost).MessageId;
  const std::string opened = JournalEventKind(TJournalEvent::DisplayOpened).MessageId;
  const std::size_t lostBefore = TLogCapture::RecordsWithId(lost).size();
  const std::size_t openedBefore = TLogCapture::RecordsWithId(opened).size();
  TPseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  TCustomerDisplay display([&](int n) -> std::optional<std::string> {
    if (n == 5) return pty.Path();
    return "/nonexistent/tty";
  });
  // A port without a device: lost at the open.
  EXPECT_FALSE(display.OpenCustomerDisplay(6));
  ASSERT_TRUE(display.OpenCustomerDisplay(5));
  pty.Take(8);
  pty.Unplug();
  display.ShowAmountOnDisplay("4321.99");

  const auto openedRecords = TLogCapture::RecordsWithId(opened);
  ASSERT_EQ(openedRecords.size(), openedBefore + 1);
  EXPECT_EQ(Field(openedRecords.back(), "QUILLON_PORT"), "5");
  EXPECT_EQ(Field(openedRecords.back(), "QUILLON_DEVICE"), pty.Path());
  EXPECT_EQ(Field(openedRecords.back(), "QUILLON_EVENT"), "display-opened");

  const auto lostRecords = TLogCapture::RecordsWithId(lost);
  ASSERT_EQ(lostRecords.size(), lostBefore + 2);
  const auto& atOpen = lostRecords[lostBefore];
  EXPECT_EQ(Field(atOpen, "QUILLON_PORT"), "6");
  EXPECT_EQ(Field(atOpen, "QUILLON_CAUSE"), "open");
  const auto& atWrite = lostRecords[lostBefore + 1];
  EXPECT_EQ(Field(atWrite, "QUILLON_PORT"), "5");
  EXPECT_EQ(Field(atWrite, "QUILLON_CAUSE"), "write");
  EXPECT_EQ(Field(atWrite, "QUILLON_WRITE_ERRORS"), "1");
  EXPECT_EQ(Field(atWrite, "PRIORITY"), "4");
  // The amount never reaches the journal.
  for (const auto& [key, value] : atWrite) EXPECT_EQ(value.find("4321"), std::string::npos) << key;
}

}  // namespace
}  // namespace quillon
