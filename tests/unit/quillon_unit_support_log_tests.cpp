// The support log: its lines as standard error shows them and as the journal receives them, and
// the proxy line that must name
// the route but never the credentials or the custom header's value.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "LogCapture.h"
#include "ProxyLogText.h"
#include "SupportLog.h"

namespace {

using quillon::ProxyLogText;
using quillon::TProxyPreferences;
using quillon::test::ContainsWord;
using quillon::test::TLogCapture;

// Checks the log by the text that really comes out of it, in three places. Lines for standard
// error are read back through TLogCapture, the proxy line is compared with its exact wording, and
// the journal's fields are received on sockets the test binds itself. The journal check runs in a
// child process that ends with exit code 0 or writes its reason and ends with 1. ContainsWord,
// which the proxy test uses to look for leaked secrets, has a test of its own.
TEST(SupportLog, InfoIsAMessageAndProblemsAreWarningsOfTheQuillonDomain) {
  TLogCapture::Install();
  // Remembers the position, so that lines captured earlier do not count among the two expected
  // below.
  const size_t from = TLogCapture::Count();
  quillon::SupportLog(quillon::TLogLevel::Info, "start", "quillon 1.2 started in /opt/quillon");
  quillon::SupportLog(quillon::TLogLevel::Problem, "display-failed", "customer display is off");
  const auto lines = TLogCapture::LinesFrom(from);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 matches only at the start of the line. The warning is searched for
  // anywhere instead, because GLib by default puts the program name and process id before it.
  EXPECT_EQ(lines[0].rfind("quillon-Message: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(": quillon 1.2 started in /opt/quillon"), std::string::npos);
  EXPECT_NE(lines[1].find("quillon-WARNING **: "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(": customer display is off"), std::string::npos);
}

TEST(ProxyLogText, NamesTheRouteAndTheHeaderNameOnly) {
  TProxyPreferences fixed;
  fixed.ProxyType = quillon::ProxyFixedServers;
  fixed.ProxyScheme = psSOCKS5;
  fixed.ProxyServer = "proxy.shop";
  fixed.ProxyPort = 1080;
  fixed.ProxyByPassList = "*.local";
  fixed.ProxyUsername = "cashier7";
  fixed.ProxyPassword = "Pr0xyPass";
  fixed.CustomHeaderName = "X-Till";
  fixed.CustomHeaderValue = "HeaderSecret";
  // The copy still holds the fixed server, bypass list and credentials. The expected text shows
  // that a script proxy mentions none of them, while the custom header is still named.
  TProxyPreferences pac = fixed;
  pac.ProxyType = quillon::ProxyPacScript;
  // Only the scheme and host of this address may be logged, since the query carries a token.
  pac.ProxyScriptURL = "https://pac.shop/proxy.pac?token=PacToken";
  TProxyPreferences direct;
  TProxyPreferences system = direct;
  system.ProxyType = quillon::ProxySystem;
  system.CustomHeaderName = "X-Only-Name";  // no value: no header is sent

  struct TCase {
    const char* Name;
    TProxyPreferences Prefs;
    std::string Text;
  } cases[] = {
      {"fixed", fixed,
       "proxy: socks5://proxy.shop:1080, bypass *.local, with credentials; custom header X-Till"},
      {"script", pac, "proxy: script from https://pac.shop; custom header X-Till"},
      {"direct", direct, "proxy: direct; no custom header"},
      {"system", system, "proxy: system settings; no custom header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = ProxyLogText(c.Prefs);
    EXPECT_EQ(text, c.Text);
    // The comparison above already rules these words out; this loop still catches a secret if
    // someone changes the expected text to include it.
    for (const char* secret : {"cashier7", "Pr0xyPass", "HeaderSecret", "PacToken"}) {
      EXPECT_FALSE(ContainsWord(text, secret)) << secret;
    }
  }
}

TEST(ContainsWord, MatchesWholeWordsOnly) {
  EXPECT_TRUE(ContainsWord("password pw in a line", "pw"));
  EXPECT_TRUE(ContainsWord("pw", "pw"));
  EXPECT_TRUE(ContainsWord("a \"two\nlines\" b", "two\nlines"));
  // A letter next to the match makes it part of a longer word: here "pw" is followed by X, and in
  // "upw" it is preceded by u.
  EXPECT_FALSE(ContainsWord("/tmp/quillon-pwX1ab", "pw"));
  EXPECT_FALSE(ContainsWord("upw", "pw"));
  EXPECT_FALSE(ContainsWord("", "pw"));
}

}  // namespace

namespace {

// What the journal receives. GLib's default writer sends to the journal when standard error is
// a journal stream; in a private mount namespace the journal's sockets are made by the test,
// so the datagrams the program sends are read as journald would read them. Each line must
// carry PRIORITY (journalctl -p) and SYSLOG_IDENTIFIER=quillon (journalctl -t quillon).
class TSupportLogJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: GLib decides anew
  }
};

// Fields of one native journal datagram (every value here is one line).
std::map<std::string, std::string> JournalFields(const std::string& datagram) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(datagram);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first '=', so later ones stay in the value: "MESSAGE=a=b" gives the field
    // MESSAGE with "a=b".
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Runs in the death test's child and never returns. The order matters: private mounts first, then
// the sockets, then standard error connected to one of them, and only then the first log line,
// because GLib decides once where its lines go.
[[noreturn]] void CheckJournalFields() {
  // Keeps the original standard error before descriptor 2 is replaced below, so that failure
  // reasons still reach the test runner.
  const int report = dup(2);
  const auto fail = [&](const std::string& why) {
    const std::string text = why + "\n";
    (void)!write(report, text.data(), text.size());
    _exit(1);
  };
  // A new namespace starts with copies of the mounts that may still pass changes on. Making them
  // private, recursively, keeps the tmpfs below from covering the real journal folder for the rest
  // of the system.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    fail("no private mount namespace");
  // The mount point has to exist before the mount. The empty tmpfs then hides sockets already
  // there, whose names would make bind fail.
  std::filesystem::create_directories("/run/systemd/journal");
  if (mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, "mode=0755") != 0) fail("no tmpfs");
  const auto bound = [&](int type, const char* path) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back, so the path stays terminated even if it
    // were cut.
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      fail(std::string("cannot bind ") + path);
    return std::make_pair(fd, addr);
  };
  const auto [journal, journal_addr] = bound(SOCK_DGRAM, "/run/systemd/journal/socket");
  const auto [streams, stream_addr] = bound(SOCK_STREAM, "/run/systemd/journal/stdout");
  // Nobody accepts the connection: on a Unix stream socket connect succeeds once it is queued, but
  // it would be refused without listen.
  listen(streams, 1);
  const int stream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(stream, reinterpret_cast<const sockaddr*>(&stream_addr), sizeof stream_addr) != 0)
    fail("cannot connect standard error");
  // GLib recognises a journal stream by the address of the peer of standard error, which is now
  // under /run/systemd/journal.
  dup2(stream, 2);
  // GLib's default writer drops debug lines unless their domain is named here; without this the
  // "bridge-accepted" case would receive nothing.
  setenv("G_MESSAGES_DEBUG", "quillon", 1);

  // The priorities are syslog levels: 4 is warning, 5 notice and 7 debug. Info arrives as 5, not
  // 6, because it is logged as a GLib message.
  const struct {
    quillon::TLogLevel Level;
    const char* Event;
    const char* Priority;
  } cases[] = {{quillon::TLogLevel::Problem, "display-failed", "4"},
               {quillon::TLogLevel::Info, "start", "5"},
               {quillon::TLogLevel::Debug, "bridge-accepted", "7"}};
  for (const auto& c : cases) {
    quillon::SupportLog(c.Level, c.Event, "text of " + std::string(c.Event));
    char buf[8192];
    // A Unix datagram is queued at the receiver by the time the send returns, so there is no need
    // to wait, and a missing line fails instead of hanging the test.
    const ssize_t n = recv(journal, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) fail(std::string("nothing reached the journal for ") + c.Event);
    auto fields = JournalFields(std::string(buf, static_cast<size_t>(n)));
    // operator[] yields an empty text for a field that was not sent, so a missing field shows up
    // as a difference in the report.
    const std::string seen =
        "PRIORITY=" + fields["PRIORITY"] + " SYSLOG_IDENTIFIER=" + fields["SYSLOG_IDENTIFIER"] +
        " GLIB_DOMAIN=" + fields["GLIB_DOMAIN"] + " QUILLON_EVENT=" + fields["QUILLON_EVENT"] +
        " MESSAGE=" + fields["MESSAGE"];
    const std::string wanted =
        std::string("PRIORITY=") + c.Priority +
        " SYSLOG_IDENTIFIER=quillon GLIB_DOMAIN=quillon QUILLON_EVENT=" + c.Event +
        " MESSAGE=text of " + c.Event;
    if (seen != wanted) fail("journal got " + seen + "\nwanted      " + wanted);
  }
  _exit(0);
}

TEST_F(TSupportLogJournal, EveryLineCarriesItsPriorityAndTheIdentifierQuillon) {
  EXPECT_EXIT(CheckJournalFields(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
