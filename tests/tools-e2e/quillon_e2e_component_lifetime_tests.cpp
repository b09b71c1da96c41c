// The browser component's answers against a real runtime (under Xvfb): every kind of request
// the component sends to the engine answers while the component and its view live, and none
// of them reaches the component once it is destroyed or the runtime has shut down, even when
// the engine answers later.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

#include "E2eSupport.h"
#include "TCEFWindowParent.h"
#include "TCefApplication.h"
#include "TChromium.h"
#include "WindowSystem.h"

namespace quillon::test {
namespace {

// Keeps the page busy for a moment, so its answer is surely still on the way.
constexpr const char* kBusyScript =
    "(() => { const end = Date.now() + 300; while (Date.now() < end); return 'late'; })()";
constexpr int kRequests = 8;

// A top-level window with a panel for one component.
struct THost {
  Gtk::Window Window;
  Gtk::Box Box{Gtk::ORIENTATION_VERTICAL};
  TCEFWindowParent Parent{Box};
  THost() {
    Window.set_default_size(400, 300);
    Window.add(Box);
    Window.show_all();
  }
};

// Counts the answers a component hands on as events.
struct TCountingEvents : quillon::TChromiumEvents {
  explicit TCountingEvents(int& answers) : Answers(answers) {}
  void Chromium1TextResultAvailable(TChromium&, const std::string&) override { ++Answers; }
  void Chromium1PrefsAvailable(TChromium&, bool) override { ++Answers; }
  void Chromium1PdfPrintFinished(TChromium&, bool) override { ++Answers; }
  void Chromium1ResolvedHostAvailable(TChromium&, int, const std::vector<std::string>&) override {
    ++Answers;
  }
  int& Answers;
};

// A component whose view shows url; every answer it hands on adds one to answers.
std::unique_ptr<TChromium> BrowserOn(THost& host, const std::string& url, int& answers) {
  // Kept for the test program's life: a component may answer until it is gone.
  static std::vector<std::unique_ptr<TCountingEvents>> counters;
  counters.push_back(std::make_unique<TCountingEvents>(answers));
  auto chromium = std::make_unique<TChromium>();
  chromium->SetEvents(counters.back().get());
  if (!chromium->CreateBrowser(host.Parent)) return nullptr;
  TChromium* c = chromium.get();
  if (!RunUntil([c] { return c->Initialized(); })) return nullptr;
  chromium->LoadURL(url);
  if (!RunUntil([c, url] {
        return c->CommittedURL(c->Browser()) == url && !webkit_web_view_is_loading(c->Browser());
      }))
    return nullptr;
  return chromium;
}

// Sends one request of every kind (kRequests in all, one less without the preferences dump).
void AskEverything(TChromium& chromium, const std::filesystem::path& folder, int& answers,
                   bool withPreferences = true) {
  chromium.ExecuteJavaScript(kBusyScript, [&answers](bool, const std::string&) { ++answers; });
  chromium.RetrieveText();
  chromium.GetFrameNames([&answers](bool, std::vector<std::string>) { ++answers; });
  if (withPreferences) chromium.SavePreferences((folder / "prefs.txt").string());
  chromium.TakeSnapshot((folder / "shot.bmp").string(),
                        [&answers](bool, std::string) { ++answers; });
  chromium.PrintToPDF((folder / "page.pdf").string(), "", "");
  chromium.ResolveHost("http://127.0.0.1/");
  chromium.SendProcessMessage("quillon-no-such-message", nullptr,
                              [&answers](GVariant*) { ++answers; });
}

// Gives answers still on their way the time to arrive (nothing ends the wait early).
void LetLateAnswersArrive() {
  RunUntil([] { return false; }, std::chrono::seconds(3));
}

TEST(ComponentLifetime, AnswersReachTheComponentOnlyWhileItsViewLives) {
  ASSERT_TRUE(InitWindowSystem());
  TLoopbackHttpServer server;
  server.Serve("/page.html", "<!doctype html><title>Page</title><p>Some text.</p>");
  TTempFolder folder;
  LayOutProgramFolder(folder.Path(), server);
  TCefApplication runtime(folder.Path());
  runtime.SetCache("Cache");
  ASSERT_TRUE(runtime.StartMainProcess());
  const std::string url = server.Url("/page.html");

  // While the component lives, every request answers.
  {
    THost host;
    int answers = 0;
    auto chromium = BrowserOn(host, url, answers);
    ASSERT_NE(chromium, nullptr);
    AskEverything(*chromium, folder.Path(), answers);
    ASSERT_TRUE(RunUntil([&answers] { return answers == kRequests; })) << answers;
  }

  // The component goes while its answers are on their way.
  {
    THost host;
    int answers = 0;
    auto chromium = BrowserOn(host, url, answers);
    ASSERT_NE(chromium, nullptr);
    AskEverything(*chromium, folder.Path(), answers);
    chromium.reset();
    LetLateAnswersArrive();
    EXPECT_EQ(answers, 0);
  }

  // The runtime shuts down while the answers of a living component are on their way.
  {
    THost host;
    int answers = 0;
    auto chromium = BrowserOn(host, url, answers);
    ASSERT_NE(chromium, nullptr);
    // Without the preferences dump: its cookie query still running when the runtime releases
    // the network session makes the engine crash (an open fault of the dump, not of the
    // component's guard).
    AskEverything(*chromium, folder.Path(), answers, false);
    runtime.ShutDown();
    LetLateAnswersArrive();
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(chromium->Initialized());
  }
}

}  // namespace
}  // namespace quillon::test
