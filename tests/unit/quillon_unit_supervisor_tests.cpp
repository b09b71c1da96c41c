// The terminal's own supervisor with small shell programs as its child: which ends are
// restarted and which are not, the restart's journal event and what the next child learns of
// it, the bound and the last start that tells the operator, the watchdog, the signals it passes
// on; the pauses between restarts; the service manager's notify protocol on a socket of the
// test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "JournalEvent.h"
#include "LogCapture.h"
#include "ServiceNotify.h"
#include "Supervisor.h"
#include "TempFolder.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::TLogCapture;
using test::TTempFolder;

std::string Field(const TLogCapture::TFields& record, const std::string& key) {
  const auto found = record.find(key);
  return found == record.end() ? "<none>" : found->second;
}

// A file that cannot be opened gives empty text, so a child that never started shows up as no
// lines.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of the event logged after the first `from` records.
std::vector<TLogCapture::TFields> EventsFrom(std::size_t from, TJournalEvent event) {
  std::vector<TLogCapture::TFields> found;
  const auto records = TLogCapture::Records();
  for (std::size_t i = from; i < records.size(); ++i)
    if (Field(records[i], "MESSAGE_ID") == JournalEventKind(event).MessageId)
      found.push_back(records[i]);
  return found;
}

// A child that appends one line per start to starts, "note <QUILLON_LAST_RESTART>" or "first",
// and then runs body (sh). Restarted children end with exit 0 when told nothing else.
std::vector<std::string> ShellChild(const TTempFolder& folder, const std::string& body) {
  // The path ends up between single quotes in the script, so it must not contain one.
  const std::string starts = (folder.Path() / "starts").string();
  // The echo comes before body, so even a child that kills itself has been counted. The :+ form
  // writes "told " only when the variable is set and not empty; the :- form falls back to "first".
  return {"/bin/sh", "-c",
          "echo \"${QUILLON_RESTARTS_GIVEN_UP:+told }${QUILLON_LAST_RESTART:-first}\" >> '" +
              starts + "'; " + body};
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(FileText(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TSupervision Quick() {
  TSupervision s;
  // Zero switches the watchdog off: most of these scripts write no heartbeat and would otherwise
  // count as stalled.
  s.WatchdogLimit = 0s;
  s.KillGrace = 500ms;
  return s;
}

// The first child finds no QUILLON_LAST_RESTART and runs on into its bad end; the second finds it
// and exits 0, which Supervise hands back. That makes exactly two starts in each case.
TEST(Supervisor, AnAbnormalEndIsRestartedWithAJournalEventTheNextChildLearnsOf) {
  struct TCase {
    const char* Name;
    std::string End;  // how the first child ends
    // Signal and ExitStatus exclude each other: the one that does not apply has to be missing from
    // the event.
    std::string Cause, Signal, ExitStatus, Text;
  };
  const TCase cases[] = {
      {"SIGKILL", "kill -KILL $$", "signal", "SIGKILL", "<none>", "killed by SIGKILL"},
      {"SIGSEGV", "kill -SEGV $$", "signal", "SIGSEGV", "<none>", "killed by SIGSEGV"},
      {"SIGTRAP", "kill -TRAP $$", "signal", "SIGTRAP", "<none>", "killed by SIGTRAP"},
      {"exit 3", "exit 3", "exit", "<none>", "3", "exited with status 3"},
  };
  TLogCapture::Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    const std::size_t before = TLogCapture::Records().size();
    const std::string body = "[ -n \"$QUILLON_LAST_RESTART\" ] && exit 0; " + c.End;
    EXPECT_EQ(Supervise(ShellChild(folder, body), Quick()), 0) << "the restarted child closed";
    const auto starts = Lines(folder.Path() / "starts");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "first");
    // "<seconds since the epoch> <restarts> <how it ended>"
    std::istringstream note(starts[1]);
    std::int64_t at = 0, restarts = 0;
    std::string text;
    // std::ws eats the blank before the text, so "1765000000 1 killed by SIGKILL" splits into the
    // time, the count 1 and "killed by SIGKILL". A note in another form would leave zeros here.
    note >> at >> restarts >> std::ws;
    std::getline(note, text);
    EXPECT_GT(at, 1700000000);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(text, c.Text);

    const auto events = EventsFrom(before, TJournalEvent::Restarted);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Field(events[0], "QUILLON_EVENT"), "restarted");
    EXPECT_EQ(Field(events[0], "QUILLON_CAUSE"), c.Cause);
    EXPECT_EQ(Field(events[0], "QUILLON_SIGNAL"), c.Signal);
    EXPECT_EQ(Field(events[0], "QUILLON_EXIT_STATUS"), c.ExitStatus);
    EXPECT_EQ(Field(events[0], "QUILLON_RESTARTS"), "1");
    EXPECT_NE(Field(events[0], "MESSAGE").find(c.Text), std::string::npos);
  }
}

TEST(Supervisor, ANormalCloseIsNeverRestarted) {
  TLogCapture::Install();
  TTempFolder folder;
  const std::size_t before = TLogCapture::Records().size();
  EXPECT_EQ(Supervise(ShellChild(folder, "exit 0"), Quick()), 0);
  EXPECT_EQ(Lines(folder.Path() / "starts").size(), 1u);
  EXPECT_TRUE(EventsFrom(before, TJournalEvent::Restarted).empty());
}

// An exit with status 1 would normally be restarted, as status 3 is above. With no display to
// reach the supervisor returns the child's status instead.
TEST(Supervisor, AnEndOnceTheDisplayIsGoneIsTheSessionsEndAndNotRestarted) {
  TTempFolder folder;
  const char* display = std::getenv("DISPLAY");
  // Copied before setenv, which may invalidate what getenv returned. Afterwards the pointer serves
  // only to tell an unset variable from an empty one.
  const std::string saved = display ? display : "";
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":59999", 1);  // no X server there
  EXPECT_EQ(Supervise(ShellChild(folder, "exit 1"), Quick()), 1);
  if (display)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
  EXPECT_EQ(Lines(folder.Path() / "starts").size(), 1u);
}

// With MaxRestarts at 2 the child dies at its first start and after both restarts. The fourth
// start sees QUILLON_RESTARTS_GIVEN_UP and exits 0, yet Supervise returns 1, so giving up
// outweighs that last clean end. The extra start is not counted as a restart: the event says 2.
TEST(Supervisor, TooManyRestartsEndWithAnEventForItAndALastStartThatTellsTheOperator) {
  TLogCapture::Install();
  TTempFolder folder;
  TSupervision s = Quick();
  s.MaxRestarts = 2;
  const std::size_t before = TLogCapture::Records().size();
  EXPECT_EQ(Supervise(ShellChild(folder,
                                 "[ -n \"$QUILLON_RESTARTS_GIVEN_UP\" ] && exit 0; "
                                 "kill -SEGV $$"),
                      s),
            1);
  const auto starts = Lines(folder.Path() / "starts");
  ASSERT_EQ(starts.size(), 4u) << "the first start, two restarts, the one telling the operator";
  EXPECT_EQ(starts[3].rfind("told ", 0), 0u) << starts[3];
  const auto given = EventsFrom(before, TJournalEvent::RestartsGivenUp);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(Field(given[0], "QUILLON_EVENT"), "restarts-given-up");
  EXPECT_EQ(Field(given[0], "QUILLON_SIGNAL"), "SIGSEGV");
  EXPECT_EQ(Field(given[0], "QUILLON_RESTARTS"), "2");
  // Priority 4 is a warning in syslog's levels.
  EXPECT_EQ(Field(given[0], "PRIORITY"), "4");
}

// Each printf writes one byte to the inherited heartbeat descriptor. After about a second of
// beats, exec puts sleep in the shell's place under the same process id, so ending the child ends
// the sleeper too. The silence then passes the 2 s limit long before the 60 s sleep is over.
TEST(Supervisor, AWindowThreadSilentPastTheLimitIsEndedAndRestarted) {
  TLogCapture::Install();
  TTempFolder folder;
  TSupervision s = Quick();
  s.WatchdogLimit = 2s;
  const std::size_t before = TLogCapture::Records().size();
  // Beats for a second, then stops (as SIGSTOP or a blocked main loop would); the restarted
  // child ends normally.
  const std::string body =
      "[ -n \"$QUILLON_LAST_RESTART\" ] && exit 0; "
      "for i in 1 2 3 4 5; do printf . >&$QUILLON_HEARTBEAT_FD; sleep 0.2; done; exec sleep 60";
  EXPECT_EQ(Supervise(ShellChild(folder, body), s), 0);
  const auto starts = Lines(folder.Path() / "starts");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[1].find("stalled for 2 s"), std::string::npos) << starts[1];
  const auto events = EventsFrom(before, TJournalEvent::Restarted);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Field(events[0], "QUILLON_CAUSE"), "stalled");
}

TEST(Supervisor, ASessionsEndingSignalIsPassedOnAndEndsTheSupervisorWithTheChild) {
  TTempFolder folder;
  // Created by the child only after its trap is set. A SIGTERM sent earlier would kill the shell
  // instead of letting it exit 0.
  const auto ready = folder.Path() / "ready";
  // The child answers SIGTERM by closing normally, as the terminal does.
  const std::string body =
      "trap 'exit 0' TERM; touch '" + ready.string() + "'; while :; do sleep 0.1; done";
  // Written by the thread and read only after join, so it needs no lock.
  std::optional<int> status;
  std::thread supervisor([&] { status = Supervise(ShellChild(folder, body), Quick()); });
  for (int i = 0; i < 100 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(ready));
  // Sent to the test process itself, where Supervise has to catch it and hand it to the child.
  kill(getpid(), SIGTERM);
  supervisor.join();
  EXPECT_EQ(status, std::optional<int>(0));
  EXPECT_EQ(Lines(folder.Path() / "starts").size(), 1u) << "not restarted";
}

TEST(Supervisor, PausesGrowWithEachRestartInTheWindowUpToTheBound) {
  using TClock = TRestartPolicy::TClock;
  // Five restarts within ten minutes: the first comes at once, then the pause doubles from 1 s to
  // 8 s, and the sixth request gets nothing. That refused request is not counted. At 10 min 0.5 s
  // only the restart at t0 has left the window, four remain and the next is again the fifth, with
  // 8 s.
  TRestartPolicy policy(5, std::chrono::minutes(10));
  const auto t0 = TClock::time_point{} + std::chrono::hours(1);
  const std::optional<std::chrono::milliseconds> expected[] = {0ms,    1000ms, 2000ms,
                                                               4000ms, 8000ms, std::nullopt};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(policy.NextRestart(t0 + i * 1s), expected[i]) << i;
  // Once the first restarts lie outside the window, restarts come again.
  EXPECT_EQ(policy.NextRestart(t0 + std::chrono::minutes(10) + 500ms), 8000ms);
  EXPECT_EQ(policy.NextRestart(t0 + std::chrono::minutes(25)), 0ms);
}

// A datagram socket of the test's own, as the service manager's.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& name) : FFd(socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    // An abstract name is every byte within the given length, so no closing NUL may be counted; a
    // path includes its NUL, which the zeroed address supplies. "@ab" and "/a" both add 3 to the
    // offset.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                               (name[0] == '@' ? 0 : 1));
    // Kept for Bound(), because gtest's ASSERT macros cannot be used in a constructor.
    FBound = bind(FFd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    // Receive gives up after 5 s, so a notification that never comes fails the test instead of
    // hanging it.
    timeval wait{5, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~TNotifySocket() { close(FFd); }
  bool Bound() const { return FBound; }
  // One recv takes one datagram, so two notifications never run together. A timeout or an error
  // reads as "", and text past 256 bytes would be cut off.
  std::string Receive() {
    char text[256];
    const ssize_t n = recv(FFd, text, sizeof text, 0);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  }

 private:
  int FFd;
  bool FBound = false;
};

TEST(ServiceNotify, StatesReachTheSocketNamedByPathOrAbstractName) {
  TTempFolder folder;
  const std::string path = (folder.Path() / "notify").string();
  // Abstract names are not kept apart by folder, so the process id keeps test runs side by side
  // from colliding.
  const std::string abstract = "@quillon-notify-test-" + std::to_string(getpid());
  for (const auto& name : {path, abstract}) {
    SCOPED_TRACE(name);
    TNotifySocket manager(name);
    ASSERT_TRUE(manager.Bound());
    EXPECT_TRUE(SendServiceNotification(name, "READY=1"));
    EXPECT_EQ(manager.Receive(), "READY=1");
    EXPECT_TRUE(SendServiceNotification(name, "WATCHDOG=1"));
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  }
  for (const std::string& bad :
       std::vector<std::string>{"", "relative/notify", "@", (folder.Path() / "none").string()})
    EXPECT_FALSE(SendServiceNotification(bad, "READY=1")) << bad;
}

// Alone in its process (the manager's variables are read once).
TEST(ServiceNotify, TheManagersVariablesAreTakenOutOfTheEnvironmentAndItsWatchdogHonoured) {
  TTempFolder folder;
  const std::string path = (folder.Path() / "notify").string();
  TNotifySocket manager(path);
  ASSERT_TRUE(manager.Bound());
  // All three must be set before the first call of ServiceManager, which keeps what it finds then.
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  setenv("WATCHDOG_USEC", "4000000", 1);
  setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
  const auto& found = ServiceManager();
  EXPECT_TRUE(found.Supervises);
  EXPECT_EQ(found.NotifySocket, path);
  // Half of the 4,000,000 microseconds given above, so that a beat arrives well before the
  // manager's limit.
  EXPECT_EQ(found.WatchdogInterval, std::optional<std::chrono::microseconds>(2s));
  for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
    EXPECT_EQ(std::getenv(name), nullptr) << name << " would reach the web processes";
  // Still reaches the socket although NOTIFY_SOCKET is gone, since the name was kept when it was
  // read.
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  EXPECT_EQ(manager.Receive(), "READY=1");
}

}  // namespace
}  // namespace quillon
