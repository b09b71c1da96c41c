// The journal events a fleet counts, read back through GLib's log writer: every kind's stable
// MESSAGE_ID (the same as README lists), its QUILLON_EVENT, priority and identifier, and the
// figures of events raised by the real display on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "CustomerDisplay.h"
#include "JournalEvent.h"
#include "LogCapture.h"
#include "PseudoTerminal.h"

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
  EXPECT_EQ(names.size(), 11u);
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
