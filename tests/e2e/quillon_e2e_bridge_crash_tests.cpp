// The page's web process killed again and again while the payment page sends amounts to the
// customer display: 30 kills, two seconds or a little more apart. Two crashes within a minute
// are reloaded and the third gives the stopped page, so most kills here meet the stopped page;
// its own web process is killed too now and then, and its Retry brings the payment page back.
// After every kill the page is back, Retry works every time, and the display has shown each
// amount the page sent before the kill exactly once, in order, and nothing twice.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "BridgeProgram.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

// stream(first, last) sends the amounts first..last, one every few milliseconds, until the
// page goes; sent() says how many it has sent.
const char* kPayPage = R"(<!doctype html><html><head><title>Payment</title></head><body>
<p>Payment</p>
<script>
var next = 0, first = 0;
function stream(from, to) {
  first = next = from;
  var timer = setInterval(function () {
    if (next > to) { clearInterval(timer); return; }
    myextension.delphicallback(2003, String(next)); ++next;
  }, 8);
}
function sent() { return next - first; }
</script></body></html>)";

constexpr const char* kPayPath = "/pay.html";
constexpr int kKills = 30;
constexpr auto kKillSpacing = std::chrono::seconds(2);

class TCrashSoakTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    StartProgram({{kPayPath, kPayPage}});
    ASSERT_TRUE(Load(StartUrl(kPayPath)));
  }
  static void TearDownTestSuite() { StopProgram(); }

  static TChromium& Chromium() { return Parts(*Window).Chromium1; }
  static bool PayPage() {
    return Loaded(View(), StartUrl(kPayPath)) && !Chromium().OwnPageShown() &&
           Run("document.title") == std::optional<std::string>("Payment");
  }
  // The stopped page asked for after the one numbered shown is on show and finished loading.
  static bool StoppedPage(unsigned shown) {
    return Chromium().OwnPageNumber() > shown &&
           Chromium().OwnPageNumber() == Chromium().OwnPagesAsked() &&
           !webkit_web_view_is_loading(View()) &&
           Run("document.title") == std::optional<std::string>("The page stopped working");
  }
  static bool KillWebProcesses() {
    const auto processes = DescendantProcesses("WebKitWebProces");
    for (int pid : processes) kill(pid, SIGKILL);
    return !processes.empty();
  }
  // The amount texts the display was sent in bytes ("12.00", ...), in order.
  static std::vector<std::string> Amounts(const std::string& bytes) {
    std::vector<std::string> amounts;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find('\r', at);
      if (bytes.compare(at, 3, "\x1bQA") != 0 || end == std::string::npos) {
        amounts.push_back("<bytes: " + bytes.substr(at) + ">");
        break;
      }
      amounts.push_back(bytes.substr(at + 3, end - at - 3));
      at = end + 1;
    }
    return amounts;
  }
};

TEST_F(TCrashSoakTest, ThePageIsBackAfterEveryKillAndEveryAmountSentIsShownOnce) {
  int reloads = 0;
  int stoppedPages = 0;
  int stoppedPageKills = 0;
  auto lastKill = std::chrono::steady_clock::now() - kKillSpacing;
  // Waits until the spacing since the last kill has passed, then kills the page's web process.
  const auto killAgain = [&] {
    RunFor(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(std::chrono::steady_clock::duration::zero(),
                 lastKill + kKillSpacing - std::chrono::steady_clock::now())));
    lastKill = std::chrono::steady_clock::now();
    return KillWebProcesses();
  };

  for (int kills = 0; kills < kKills;) {
    SCOPED_TRACE("kill " + std::to_string(kills));
    ASSERT_TRUE(RunUntil(PayPage));
    Pty->Take(0);
    // The page streams amounts; once some have been shown, its web process is killed.
    const int first = (kills + 1) * 1000;
    ASSERT_TRUE(Run("stream(" + std::to_string(first) + ", " + std::to_string(first + 999) +
                    "); 'streaming'"));
    std::string shown;
    ASSERT_TRUE(RunUntil([&] {
      shown += Pty->Take(0);
      return Amounts(shown).size() >= 5;
    }));
    const auto sent = Run("String(sent())");
    ASSERT_TRUE(sent);
    const int hits = Server->Hits(kPayPath);
    const unsigned ownPage = Chromium().OwnPageNumber();
    ASSERT_TRUE(killAgain());
    ++kills;

    // Reloaded, or the stopped page; the stopped page's own web process stopping brings it
    // back (every other time), and its Retry loads the payment page again.
    bool stopped = false;
    ASSERT_TRUE(RunUntil([&] {
      stopped = StoppedPage(ownPage);
      return stopped || (Server->Hits(kPayPath) > hits && PayPage());
    }));
    if (stopped) {
      ++stoppedPages;
      if (stoppedPages % 2 == 0 && kills < kKills) {
        const unsigned stoppedPage = Chromium().OwnPageNumber();
        ASSERT_TRUE(killAgain());
        ++kills;
        ++stoppedPageKills;
        ASSERT_TRUE(RunUntil([&] { return StoppedPage(stoppedPage); }))
            << "the stopped page did not come back after its web process stopped";
      }
      const int before = Server->Hits(kPayPath);
      ASSERT_EQ(Run("document.getElementById('retry').click(); 'pressed'"),
                std::optional<std::string>("pressed"));
      ASSERT_TRUE(RunUntil([&] { return Server->Hits(kPayPath) > before && PayPage(); }))
          << "Retry did not bring the payment page back";
    } else {
      ++reloads;
    }

    // Everything the display took up to a marker sent by the page now back: the amounts the
    // page sent before the kill, each once and in order, then the marker.
    ASSERT_TRUE(Run(Marker()));
    ASSERT_TRUE(RunUntil([&] {
      shown += Pty->Take(0);
      return shown.size() >= MarkerShown().size() &&
             shown.compare(shown.size() - MarkerShown().size(), std::string::npos, MarkerShown()) ==
                 0;
    })) << "the marker never reached the display";
    std::vector<std::string> amounts = Amounts(shown);
    amounts.pop_back();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < amounts.size(); ++i)
      expected.push_back(std::to_string(first + static_cast<int>(i)) + ".00");
    EXPECT_EQ(amounts, expected) << "an amount lost, shown twice or out of order";
    EXPECT_GE(static_cast<int>(amounts.size()), std::stoi(*sent))
        << "an amount sent before the kill was never shown";
  }
  // Both ways back were taken: reloads (the first two kills at least) and the stopped page.
  EXPECT_GE(reloads, 2);
  EXPECT_GE(stoppedPages, 2);
  EXPECT_GE(stoppedPageKills, 1);
  std::cout << kKills << " kills: " << reloads << " reloads, " << stoppedPages << " stopped pages, "
            << stoppedPageKills << " of them killed too" << std::endl;
}

}  // namespace
}  // namespace quillon::test
