// The page bridge with a real settings file in a temporary folder and a pseudo-terminal as the
// customer display: routing by name, order, failures contained, the main frame's origin, a
// window thread that never waits for the bridge thread, the bound on what it holds, messages
// of a lying web process, the login fill's own origin check and the silence reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BridgeMessage.h"
#include "ChannelMessage.h"
#include "ChannelWriter.h"
#include "CustomerDisplay.h"
#include "Deployment.h"
#include "Gate.h"
#include "JournalEvent.h"
#include "LogCapture.h"
#include "LoginMemory.h"
#include "Origin.h"
#include "PageBridge.h"
#include "PseudoTerminal.h"
#include "TempFolder.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using quillon::TBridgeWindow;
using quillon::TPageBridge;
using quillon::TViewKey;

constexpr TViewKey kView = 7;

const std::string kOrigin = "http://127.0.0.1:8080";
const std::string kLoginPage = kOrigin + "/wechat/memberAdmin/login.html";
const std::optional<std::string> kKey = "31415926";
const std::string kClear = "\x1bQA0.00\r";
// Shown by the test itself after the bridge thread has stopped, to mark the end of what the
// messages wrote.
const std::string kMarkerAmount = "424242.42";

std::string Shown(const std::string& text) {
  return "\x1bQA" + text + "\r";
}

std::string Fill(const char* id, const std::string& value) {
  return "document.getElementById(\""s + id + "\").value=\"" + value + "\";";
}

GVariant* ArgumentList(const std::vector<std::string>& texts) {
  std::vector<GVariant*> entries;
  for (const std::string& t : texts)
    entries.push_back(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, t.data(), t.size(), 1));
  return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, entries.data(), entries.size());
}

struct TState {
  std::string User, Auth, Pass;
  bool operator==(const TState&) const = default;
};

void PrintTo(const TState& s, std::ostream* os) {
  *os << "{" << s.User << ", " << s.Auth << ", " << s.Pass << "}";
}

class TDispatcher : public ::testing::Test {
 public:  // the failure table's steps reach the fixture
  void SetUp() override {
    ASSERT_TRUE(Pty.Ok()) << "no pseudo-terminal available";
    ASSERT_TRUE(Display.OpenCustomerDisplay(3));
    ASSERT_EQ(Pty.Take(kClear.size()), kClear);
    Deployment.PasswordKey = kKey;
    Deployment.AllowedOrigins = {kOrigin};
  }
  void TearDown() override {
    if (Dispatcher) Dispatcher->Stop();
    Display.CloseCustomerDisplay();
  }

  // A new bridge (the previous one stopped) and nothing recorded yet. The window's tasks run
  // at once, on the thread that posts them.
  void Start() {
    if (Dispatcher) Dispatcher->Stop();
    Scripts.clear();
    Statuses.clear();
    Views.clear();
    TBridgeWindow window;
    window.Post = [](std::function<void()> task) { task(); };
    window.MainViewCommittedUri = [this] {
      std::lock_guard lock(Mutex);
      return MainViewUri;
    };
    window.RunLoginScript = [this](std::string script, std::function<void()> finished) {
      Record(Scripts, std::move(script));
      if (OnScript) OnScript();
      if (finished) finished();
    };
    window.ShowStatusText = [this](std::string text) { Record(Statuses, std::move(text)); };
    window.ShowCustomerView = [this](quillon::TCustomerView view) {
      if (ScreenFails) throw std::runtime_error("screen broke");
      Record(Views, view.Idle ? "idle" : view.Amount);
    };
    Dispatcher = std::make_unique<TPageBridge>(Ini, Display, Deployment, std::move(window),
                                               Dir / "libquillonbridge.so");
  }

  // A message as the view receives it as a user message, with the main frame at `uri`, sent
  // as the page extension sends them: at most its limit of them unanswered. Whether the
  // bridge took it.
  bool Send(const std::string& name, const std::vector<std::string>& args = {},
            const std::string& uri = kLoginPage) {
    while (Sent - Answered >= static_cast<int>(quillon::bridge::kMaxUnansweredCalls))
      std::this_thread::sleep_for(1ms);
    ++Sent;
    GVariant* params = g_variant_ref_sink(ArgumentList(args));
    const bool taken = Dispatcher->MessageReceived(kView, quillon::BridgeMessageOf(name, params),
                                                   uri, [this] { ++Answered; });
    g_variant_unref(params);
    return taken;
  }

  // Stops the bridge thread once everything sent is done and returns what the messages wrote
  // to the display.
  std::string Finish() {
    Dispatcher->Stop();
    const int port = Display.DLLshowComi();
    Display.ShowAmountOnDisplay(kMarkerAmount);
    if (port == 0) return Pty.TakeAfterQuiet();
    const std::string marker = Shown(kMarkerAmount);
    std::string got;
    while (!got.ends_with(marker)) {
      std::string more = Pty.Take(1);
      if (more.empty()) return got + "<marker missing>";
      got += more;
    }
    got.resize(got.size() - marker.size());
    return got;
  }

  TState Stored() const {
    TIniprocess reader(Ini.FileName());
    return {reader.UserCode(), reader.AuthCode(), reader.UserPass()};
  }
  // The window thread's own store, before the bridge thread exists.
  void StoreWithPassword(const std::string& user, const std::string& auth,
                         const std::string& pass) {
    quillon::StoreLoginWithPasswordFromJson(
        Ini,
        R"({"usercode":")" + user + R"(","authcode":")" + auth + R"(","userpass":")" + pass + "\"}",
        kKey);
  }

  void Record(std::vector<std::string>& list, std::string text) {
    std::lock_guard lock(Mutex);
    list.push_back(std::move(text));
  }

  TTempFolder Dir;
  TIniprocess Ini{Dir / "Softconfig.ini"};
  TPseudoTerminal Pty;
  quillon::TCustomerDisplay Display{[this](int n) -> std::optional<std::string> {
                                      if (n == 3) return Pty.Path();
                                      return std::nullopt;
                                    },
                                    [] { return u'.'; }};
  quillon::TDeployment Deployment;
  std::mutex Mutex;
  std::vector<std::string> Scripts;
  std::vector<std::string> Statuses;
  std::vector<std::string> Views;  // the customer screen's: an amount or "idle"
  std::atomic<bool> ScreenFails{false};
  std::function<void()> OnScript;
  std::string MainViewUri = kLoginPage;  // under mutex
  std::atomic<int> Sent{0};
  std::atomic<int> Answered{0};
  std::unique_ptr<TPageBridge> Dispatcher;  // last: stops before the rest goes
};

enum class TPass { Kept, Cleared, Replaced };

struct TRouteCase {
  std::string Name;
  std::vector<std::string> Args;
  std::string Display;
  std::string User, Auth;
  TPass Pass;
  size_t Scripts;
};

TEST_F(TDispatcher, RoutesEachNameWithItsArgumentRules) {
  const std::string login = R"({"usercode":"u1","authcode":"a1"})";
  const std::string save = R"({"usercode":"u2","authcode":"a2","userpass":"p2"})";
  const TRouteCase cases[] = {
      {"JSGETPAYMONEY",
       {"12.5"},
       "\x1b\x51\x41\x31\x32\x2e\x35\x30\x0d",
       "u0",
       "a0",
       TPass::Kept,
       0},
      {"JSGETPAYMONEY", {"7", "8"}, Shown("7.00"), "u0", "a0", TPass::Kept, 0},
      {"JSGETPAYMONEY", {" 7 "}, Shown("7.00"), "u0", "a0", TPass::Kept, 0},
      {"JSGETPAYMONEY", {"abc"}, Shown("0.00"), "u0", "a0", TPass::Kept, 0},
      {"JSGETPAYMONEY", {""}, "", "u0", "a0", TPass::Kept, 0},
      {"JSGETPAYMONEY", {}, "", "u0", "a0", TPass::Kept, 0},
      {"jsgetpaymoney", {"12.5"}, "", "u0", "a0", TPass::Kept, 0},
      {"JSGETPAYMONEY ", {"12.5"}, "", "u0", "a0", TPass::Kept, 0},
      {"JSPAYBUTTONCLICK", {}, kClear, "u0", "a0", TPass::Kept, 0},
      {"JSPAYBUTTONCLICK", {"9"}, kClear, "u0", "a0", TPass::Kept, 0},
      {"JSCANCELPAY", {}, kClear, "u0", "a0", TPass::Kept, 0},
      {"JsCancelPay", {}, "", "u0", "a0", TPass::Kept, 0},
      {"JSLOGINPAGELOAD", {}, "", "u0", "a0", TPass::Kept, 1},
      {"JSLOGINPAGELOAD", {"x", "y"}, "", "u0", "a0", TPass::Kept, 1},
      {"JSLOGINBUTTONCLICK", {login}, "", "u1", "a1", TPass::Cleared, 0},
      {"JSLOGINBUTTONCLICK", {login, R"({"usercode":"u9"})"}, "", "u1", "a1", TPass::Cleared, 0},
      {"JSLOGINBUTTONCLICK", {""}, "", "u0", "a0", TPass::Cleared, 0},
      {"JSLOGINBUTTONCLICK", {}, "", "u0", "a0", TPass::Cleared, 0},
      {"jsloginbuttonclick", {login}, "", "u0", "a0", TPass::Kept, 0},
      {"JSSAVEUSERPW", {save}, "", "u2", "a2", TPass::Replaced, 0},
      {"JSSAVEUSERPW", {R"({"usercode":"u2","authcode":"a2"})"}, "", "u2", "a2", TPass::Cleared, 0},
      {"JSSAVEUSERPW", {""}, "", "u0", "a0", TPass::Cleared, 0},
      {"JSSAVEUSERPW", {}, "", "u0", "a0", TPass::Cleared, 0},
      {"quillon.bridge.hello", {}, "", "u0", "a0", TPass::Kept, 0},
      {"", {"12.5"}, "", "u0", "a0", TPass::Kept, 0},
  };
  for (const TRouteCase& c : cases) {
    SCOPED_TRACE("\"" + c.Name + "\" with " + std::to_string(c.Args.size()) + " argument(s)" +
                 (c.Args.empty() ? "" : ", first \"" + c.Args[0] + "\""));
    StoreWithPassword("u0", "a0", "p0");
    const std::string before = Ini.UserPass();
    Start();
    Send(c.Name, c.Args);
    EXPECT_EQ(Finish(), c.Display);
    const TState after = Stored();
    EXPECT_EQ(after.User, c.User);
    EXPECT_EQ(after.Auth, c.Auth);
    switch (c.Pass) {
      case TPass::Kept:
        EXPECT_EQ(after.Pass, before);
        break;
      case TPass::Cleared:
        EXPECT_EQ(after.Pass, "");
        break;
      case TPass::Replaced:
        EXPECT_NE(after.Pass, before);
        EXPECT_NE(after.Pass, "");
        break;
    }
    EXPECT_EQ(Scripts.size(), c.Scripts);
    EXPECT_EQ(Statuses, std::vector<std::string>{});
  }
}

TEST_F(TDispatcher, FillsTheLoginFormInTheMainFrame) {
  Start();
  Send("JSLOGINPAGELOAD");  // no settings file yet: the defaults, no password
  Send("JSSAVEUSERPW", {R"({"usercode":"u\"1","authcode":"a1","userpass":"s3cret"})"});
  Send("JSLOGINPAGELOAD");
  Send("JSLOGINBUTTONCLICK", {R"({"usercode":"u3"})"});
  Send("JSLOGINPAGELOAD");
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(Scripts.size(), 3u);
  const std::string originCheck = "location.origin===\"" + kOrigin + "\"";

  EXPECT_NE(Scripts[0].find(originCheck), std::string::npos) << Scripts[0];
  EXPECT_NE(Scripts[0].find(Fill("AuthCode", "100") + Fill("UserCode", "boss")), std::string::npos)
      << Scripts[0];
  EXPECT_EQ(Scripts[0].find("UserPassword"), std::string::npos) << Scripts[0];

  EXPECT_NE(Scripts[1].find(originCheck), std::string::npos) << Scripts[1];
  EXPECT_NE(Scripts[1].find(Fill("AuthCode", "a1") + Fill("UserCode", "u\\\"1") +
                            Fill("UserPassword", "s3cret")),
            std::string::npos)
      << Scripts[1];

  EXPECT_NE(Scripts[2].find(Fill("UserCode", "u3")), std::string::npos) << Scripts[2];
  EXPECT_EQ(Scripts[2].find("UserPassword"), std::string::npos) << Scripts[2];
  EXPECT_EQ(ReadBytes(Ini.FileName()).find("s3cret"), std::string::npos);
  EXPECT_EQ(Statuses, std::vector<std::string>{});
}

TEST_F(TDispatcher, WithoutAUsableKeyNoPasswordIsStoredOrFilled) {
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(), std::optional<std::string>("1234567")}) {
    SCOPED_TRACE(key.value_or("no key"));
    StoreWithPassword("u0", "a0", "p0");  // stored under the usable key
    ASSERT_NE(Ini.UserPass(), "");
    Deployment.PasswordKey = key;
    Start();
    Send("JSLOGINPAGELOAD");
    Send("JSSAVEUSERPW", {R"({"usercode":"u1","authcode":"a1","userpass":"p1"})"});
    EXPECT_EQ(Finish(), "");
    ASSERT_EQ(Scripts.size(), 1u);
    EXPECT_NE(Scripts[0].find(Fill("UserCode", "u0")), std::string::npos) << Scripts[0];
    EXPECT_EQ(Scripts[0].find("UserPassword"), std::string::npos) << Scripts[0];
    EXPECT_EQ(Stored(), (TState{"u1", "a1", ""}));
    EXPECT_EQ(Statuses, std::vector<std::string>{});
  }
}

TEST_F(TDispatcher, KeepsArrivalOrderAcrossManyMessages) {
  Start();
  std::string expected;
  for (int i = 1; i <= 1000; ++i) {
    Send("JSGETPAYMONEY", {std::to_string(i)});
    expected += Shown(std::to_string(i) + ".00");
    if (i % 100 == 0) {
      Send("JSLOGINBUTTONCLICK", {R"({"usercode":"u)" + std::to_string(i) + "\"}"});
      Send("JSCANCELPAY");
      expected += kClear;
    }
  }
  EXPECT_EQ(Finish(), expected);
  EXPECT_EQ(Stored().User, "u1000");
  EXPECT_EQ(Statuses, std::vector<std::string>{});
}

struct TFailureCase {
  const char* What;
  std::function<void(TDispatcher&)> Prepare;
  std::string Name;
  std::string Arg;
  std::function<std::string(TDispatcher&)> Status;
  TState After;  // pass "=" for the password stored before
  bool FillWorksAfter;
};

TEST_F(TDispatcher, AFailureEndsOnlyItsMessageAndIsReported) {
  quillon::test::TLogCapture::Install();
  const std::string refusedId =
      quillon::JournalEventKind(quillon::TJournalEvent::SettingsWriteRefused).MessageId;
  const std::size_t refusedBefore = quillon::test::TLogCapture::RecordsWithId(refusedId).size();
  const auto unableToWrite = [](TDispatcher& d) {
    return "Unable to write to " + d.Ini.FileName().string();
  };
  const TFailureCase cases[] = {
      {"read-only settings file",
       [](TDispatcher& d) { ASSERT_EQ(chmod(d.Ini.FileName().c_str(), 0444), 0); },
       "JSLOGINBUTTONCLICK",
       R"({"usercode":"u9","authcode":"a9"})",
       unableToWrite,
       {"u1", "a1", "="},
       true},
      {"line break in a code: the login is refused before anything is written",
       {},
       "JSLOGINBUTTONCLICK",
       R"({"usercode":"u9","authcode":"a\n[Config]"})",
       [](TDispatcher&) {
         return "The authorisation code cannot be stored: it holds a line break"s;
       },
       {"u1", "a1", "="},
       true},
      {"password ending with NUL",
       {},
       "JSSAVEUSERPW",
       R"({"usercode":"u9","authcode":"a9","userpass":"p\u0000"})",
       [](TDispatcher&) { return "Error: the last char is NULL char."s; },
       {"u1", "a1", "="},
       true},
      {"password the cipher cannot keep",
       {},
       "JSSAVEUSERPW",
       R"({"usercode":"u9","authcode":"a9","userpass":"p\u20ac"})",
       [](TDispatcher&) {
         return "The password cannot be stored: it holds a character the cipher cannot keep"s;
       },
       {"u1", "a1", "="},
       true},
      {"stored password not hexadecimal",
       [](TDispatcher& d) { d.Ini.SetUserPass("XYZ!"); },
       "JSLOGINPAGELOAD",
       "",
       [](TDispatcher&) { return "Error: not a Hex String"s; },
       {"u1", "a1", "XYZ!"},
       false},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.What);
    chmod(Ini.FileName().c_str(), 0600);
    StoreWithPassword("u1", "a1", "p1");
    const std::string passBefore = Ini.UserPass();
    if (c.Prepare) c.Prepare(*this);
    Start();
    Send(c.Name, {c.Arg});
    Send("JSGETPAYMONEY", {"7"});  // the next message is handled as usual
    Send("JSLOGINPAGELOAD");
    EXPECT_EQ(Finish(), Shown("7.00"));
    TState expected = c.After;
    if (expected.Pass == "=") expected.Pass = passBefore;
    EXPECT_EQ(Stored(), expected);
    std::vector<std::string> expectedStatuses{c.Status(*this)};
    if (!c.FillWorksAfter) expectedStatuses.push_back(expectedStatuses[0]);
    EXPECT_EQ(Statuses, expectedStatuses);
    EXPECT_EQ(Scripts.size(), c.FillWorksAfter ? 1u : 0u);
    if (c.FillWorksAfter && !Scripts.empty()) {
      EXPECT_NE(Scripts[0].find(Fill("UserCode", expected.User)), std::string::npos) << Scripts[0];
    }
  }
  chmod(Ini.FileName().c_str(), 0600);
  // Only the settings file that could not be written is a journal event a fleet counts; the
  // values refused and the cipher's errors are not.
  const auto refused = quillon::test::TLogCapture::RecordsWithId(refusedId);
  ASSERT_EQ(refused.size(), refusedBefore + 1);
  EXPECT_EQ(refused.back().at("QUILLON_EVENT"), "settings-write-refused");
  EXPECT_EQ(refused.back().at("QUILLON_MESSAGE_KIND"), "JSLOGINBUTTONCLICK");
  EXPECT_EQ(refused.back().at("MESSAGE").find("u9"), std::string::npos);
}

TEST_F(TDispatcher, ADisplayThatFailsIsReportedOnceAndTheRestGoesOn) {
  Pty.Unplug();  // the device is gone
  Start();
  Send("JSGETPAYMONEY", {"5"});
  Send("JSLOGINBUTTONCLICK", {R"({"usercode":"u7"})"});
  Send("JSGETPAYMONEY", {"6"});
  Send("JSCANCELPAY");
  Dispatcher->Stop();
  EXPECT_EQ(Statuses, std::vector<std::string>{"Customer display on COM3 failed and is now off"});
  EXPECT_EQ(Display.DLLshowComi(), 0);
  EXPECT_EQ(Stored().User, "u7");
}

TEST_F(TDispatcher, TheScreenAndThePoleGetEveryAmountInOrderAndOneFailingSparesTheOther) {
  Start();
  std::string pole;
  std::vector<std::string> screen;
  for (int i = 1; i <= 200; ++i) {
    Send("JSGETPAYMONEY", {std::to_string(i)});
    pole += Shown(std::to_string(i) + ".00");
    screen.push_back(std::to_string(i) + ".00");
  }
  Send("JSGETPAYMONEY", {""});     // nothing for either
  Send("JSGETPAYMONEY", {"abc"});  // the pole shows 0.00, the screen its idle picture
  Send("JSPAYBUTTONCLICK");
  Send("JSGETPAYMONEY", {"4.5"});
  Send("JSCANCELPAY");
  pole += Shown("0.00") + kClear + Shown("4.50") + kClear;
  screen.insert(screen.end(), {"idle", "idle", "4.50", "idle"});
  EXPECT_EQ(Finish(), pole);
  EXPECT_EQ(Views, screen);

  // A screen that fails: the pole still shows every amount, and nothing is reported.
  ScreenFails = true;
  Start();
  Send("JSGETPAYMONEY", {"8"});
  Send("JSCANCELPAY");
  EXPECT_EQ(Finish(), Shown("8.00") + kClear);
  EXPECT_EQ(Statuses, std::vector<std::string>{});

  // A pole that is gone: the screen still gets every amount.
  ScreenFails = false;
  Pty.Unplug();
  Start();
  Send("JSGETPAYMONEY", {"5"});
  Send("JSGETPAYMONEY", {"6"});
  Send("JSCANCELPAY");
  Dispatcher->Stop();
  EXPECT_EQ(Views, (std::vector<std::string>{"5.00", "6.00", "idle"}));
}

TEST_F(TDispatcher, ActsOnlyWhileTheMainFrameShowsAnAllowedOrigin) {
  StoreWithPassword("u0", "a0", "p0");
  const TState before = Stored();
  quillon::test::TLogCapture::Install();
  const std::string silentId =
      quillon::JournalEventKind(quillon::TJournalEvent::BridgeSilent).MessageId;
  std::size_t silentEvents = quillon::test::TLogCapture::RecordsWithId(silentId).size();
  // Each message is refused, so the window can say why.
  const auto everyMessage = [this](const std::string& uri) {
    EXPECT_FALSE(Send("JSGETPAYMONEY", {"12.5"}, uri));
    EXPECT_FALSE(Send("JSLOGINPAGELOAD", {}, uri));
    EXPECT_FALSE(Send("JSLOGINBUTTONCLICK", {R"({"usercode":"x","authcode":"y"})"}, uri));
    EXPECT_FALSE(Send("JSSAVEUSERPW", {R"({"usercode":"x","authcode":"y","userpass":"z"})"}, uri));
    EXPECT_FALSE(Send("JSPAYBUTTONCLICK", {}, uri));
    EXPECT_FALSE(Send("JSCANCELPAY", {}, uri));
  };

  for (const char* uri :
       {"http://127.0.0.1:8081/wechat/memberAdmin/login.html", "https://127.0.0.1:8080/",
        "http://localhost:8080/", "http://evil.example/?http://127.0.0.1:8080",
        "http://127.0.0.1:8080@evil.example/", "about:blank", "data:text/html,<p>",
        "file:///tmp/x.html", ""}) {
    SCOPED_TRACE(uri);
    Start();
    everyMessage(uri);
    EXPECT_EQ(Finish(), "");
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Scripts, std::vector<std::string>{});
    // The refusal is told once for the origin, however many messages it refused.
    EXPECT_EQ(Statuses, std::vector<std::string>{quillon::OriginRefusedText(quillon::OriginOf(uri),
                                                                            quillon::Translate)});
    // ... and is one journal event, with its cause.
    const auto silent = quillon::test::TLogCapture::RecordsWithId(silentId);
    ASSERT_EQ(silent.size(), ++silentEvents);
    EXPECT_EQ(silent.back().at("QUILLON_CAUSE"), "origin_refused");
    EXPECT_EQ(silent.back().at("QUILLON_EVENT"), "bridge-silent");
  }

  // No allowed origins at all: nothing acts, not even for the login page.
  Deployment.AllowedOrigins.clear();
  Start();
  everyMessage(kLoginPage);
  EXPECT_EQ(Finish(), "");
  EXPECT_EQ(Stored(), before);
  EXPECT_TRUE(Scripts.empty());

  // The allowed origin, whatever the path or letter case of the address.
  Deployment.AllowedOrigins = {kOrigin};
  for (const char* uri : {"http://127.0.0.1:8080/wechat/mdbadmin/index.html?a=1#b",
                          "HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/"}) {
    SCOPED_TRACE(uri);
    Start();
    EXPECT_TRUE(Send("JSGETPAYMONEY", {"3"}, uri));
    EXPECT_TRUE(Send("JSLOGINPAGELOAD", {}, uri));
    EXPECT_EQ(Finish(), Shown("3.00"));
    EXPECT_EQ(Scripts.size(), 1u);
  }
}

TEST_F(TDispatcher, TheWindowThreadNeverWaitsAndShutdownFinishesTheQueue) {
  TGate gate;
  bool openedByTest = false;
  OnScript = [&] {
    if (Scripts.size() == 1) openedByTest = gate.Wait();
  };
  Start();
  Send("JSLOGINPAGELOAD");  // holds the bridge thread at the gate
  ASSERT_TRUE(gate.WaitArrived());
  std::string expected;
  // As many as the page sends without an answer.
  for (int i = 1; i <= static_cast<int>(quillon::bridge::kMaxUnansweredCalls) - 2; ++i) {
    Send("JSGETPAYMONEY", {std::to_string(i) + ".5"});
    expected += Shown(std::to_string(i) + ".50");
  }
  Send("JSLOGINBUTTONCLICK", {R"({"usercode":"last"})"});
  // Every post has returned while the bridge thread is still held. Shutting down now finishes
  // what is queued.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.Open();
  });
  EXPECT_EQ(Finish(), expected);
  opener.join();
  EXPECT_TRUE(openedByTest) << "a post waited for the bridge thread";
  EXPECT_EQ(Stored().User, "last");

  // After the shutdown the settings and the display are the window's again, and messages
  // are ignored.
  Send("JSGETPAYMONEY", {"9"});
  Send("JSLOGINBUTTONCLICK", {R"({"usercode":"ignored"})"});
  Ini.SetAuthCode("window");
  Display.CloseCustomerDisplay();
  EXPECT_EQ(Pty.Take(kClear.size()), kClear);
  EXPECT_EQ(Pty.TakeAfterQuiet(), "");
  EXPECT_EQ(Stored(), (TState{"last", "window", ""}));
}

// A service page floods the bridge through its channel while the display takes bytes slowly:
// the page is held back, the program holds no more than its bound, and every amount comes
// out in order.
TEST_F(TDispatcher, AFloodAgainstASlowDisplayStaysWithinTheBoundAndInOrder) {
  Start();
  Dispatcher->Committed(kView, 1);
  const int fd = Dispatcher->PageSaidHello(kView, true, {1, kLoginPage});
  ASSERT_GE(fd, 0);
  Pty.ReadSlowly(16, 1ms);
  constexpr int kCalls = 600;
  const std::string padding(16 * 1024, ' ');  // a long text: the amount with spaces around it
  std::string expected;
  std::thread page([&] {
    for (int i = 1; i <= kCalls; ++i)
      ASSERT_TRUE(quillon::test::SendOnChannel(fd, padding + std::to_string(i) + padding, kOrigin));
  });
  for (int i = 1; i <= kCalls; ++i) expected += Shown(std::to_string(i) + ".00");
  std::string got;
  while (got.size() < expected.size()) {
    std::string more = Pty.Take(expected.size() - got.size());
    if (more.empty()) break;
    got += more;
  }
  page.join();
  EXPECT_EQ(got, expected);
  const auto& backlog = Dispatcher->Backlog();
  EXPECT_LE(backlog.PeakBytes(), quillon::TBridgeBacklog::kMaxBytes + 2 * padding.size() + 64)
      << "the program held more of the page's calls than its bound";
  EXPECT_EQ(Dispatcher->Counts().Accepted, kCalls);
  EXPECT_EQ(Dispatcher->Counts().MessagesByKind,
            (std::map<std::string, int>{{quillon::bridge::kMsgGetPayMoney, kCalls}}));
  close(fd);
}

// The support log's messages (without the writer's decoration) since from.
std::vector<std::string> MessagesFrom(std::size_t from) {
  const auto all = quillon::test::TLogCapture::Messages();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

// A web process that lies: it says its main frame is at the service while the view shows a
// foreign page, then moves on to the service. Nothing it sent before reaches the display or
// the settings file, and its claims reach the log only as one checked line.
TEST_F(TDispatcher, WhatALyingPageSentBeforeItsViewCameToTheServiceNeverActs) {
  quillon::test::TLogCapture::Install();
  StoreWithPassword("u0", "a0", "p0");
  const std::string settings = ReadBytes(Ini.FileName());
  Start();
  const std::size_t logged = quillon::test::TLogCapture::Count();
  Dispatcher->Committed(kView, 1);
  const int fd = Dispatcher->PageSaidHello(kView, true, {1, "http://evil.example/steal.html"});
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(quillon::test::SendOnChannel(fd, "55.5", kOrigin));
  ASSERT_TRUE(quillon::test::SendOnChannel(
      fd, R"({"usercode":"planted","authcode":"666","userpass":"mine"})", kOrigin, "JSSAVEUSERPW"));
  // Claims of every shape: a line feed with a forged log line, a NUL, 10 KB of text.
  const std::vector<std::string> claims = {"http://a.test\nquillon-WARNING **: FORGED LINE",
                                           std::string("http://a.test\0x", 16),
                                           std::string(10240, 'z')};
  constexpr int kFrames = 10000;
  for (int i = 0; i < kFrames; ++i)
    ASSERT_TRUE(quillon::test::SendOnChannel(fd, "66", claims[i % claims.size()]));
  for (int i = 0; i < 30000 && Dispatcher->Counts().Received < kFrames + 2; ++i)
    std::this_thread::sleep_for(1ms);
  Dispatcher->Committed(kView, 2);
  EXPECT_FALSE(quillon::test::SendOnChannel(fd, "1", kOrigin)) << "a sealed channel took more";
  EXPECT_EQ(Dispatcher->PageSaidHello(kView, true, {1, "http://evil.example/steal.html"}), -1)
      << "a channel for a document that is gone";
  const int next = Dispatcher->PageSaidHello(kView, true, {2, kLoginPage});
  ASSERT_GE(next, 0);
  ASSERT_TRUE(quillon::test::SendOnChannel(next, "1.5", kOrigin));
  for (int i = 0; i < 3000 && Dispatcher->Counts().Received < kFrames + 3; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Finish(), Shown("1.50"));
  EXPECT_EQ(ReadBytes(Ini.FileName()), settings);
  EXPECT_EQ(Dispatcher->Counts().Accepted, 1);
  // The lies are counted by their cause, the amount that acted by its kind.
  EXPECT_EQ(Dispatcher->Counts().RefusalsByCause,
            (std::map<std::string, int>{{"origin", kFrames + 2}}));
  EXPECT_EQ(Dispatcher->Counts().MessagesByKind,
            (std::map<std::string, int>{{quillon::bridge::kMsgGetPayMoney, 1}}));
  // One refusal line for the channel, and a bounded number of silence reports (one per shown
  // origin), none with a forged line or a raw claim in it.
  int refusals = 0;
  const auto lines = MessagesFrom(logged);
  for (const std::string& line : lines) {
    refusals += line.find("refused") != std::string::npos;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\0'), std::string::npos) << line;
    EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
  }
  EXPECT_GE(refusals, 1);
  EXPECT_LE(lines.size(), 10u);
  for (const std::string& status : Statuses) EXPECT_EQ(status.find('\n'), std::string::npos);
  close(fd);
  close(next);
}

// A web process may claim any origin in its refusal reports: the log and the status bar show
// only checked origins, and thousands of made-up ones give a bounded number of lines.
TEST_F(TDispatcher, RefusalReportsOfAWebProcessAreCheckedAndBounded) {
  quillon::test::TLogCapture::Install();
  Start();
  const std::size_t logged = quillon::test::TLogCapture::Count();
  Dispatcher->CallRefusedByPage("http://evil.example\nquillon-WARNING **: FORGED LINE");
  for (int i = 0; i < 10000; ++i)
    Dispatcher->CallRefusedByPage("http://x" + std::to_string(i) + ".example");
  Dispatcher->Stop();
  const auto lines = MessagesFrom(logged);
  EXPECT_LE(lines.size(), quillon::TBridgeSilence::kMaxOrigins);
  ASSERT_FALSE(Statuses.empty());
  EXPECT_EQ(Statuses[0].find('\n'), std::string::npos) << Statuses[0];
  EXPECT_NE(Statuses[0].find("(not an origin: "), std::string::npos) << Statuses[0];
  for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(Dispatcher->Counts().RefusalsByCause, (std::map<std::string, int>{{"origin", 10001}}));
}

// The login goes to the main view only while the window itself sees it at an allowed origin,
// whatever the page that asked for it.
TEST_F(TDispatcher, TheLoginFillIsRefusedWhenTheMainViewShowsAForeignPage) {
  quillon::test::TLogCapture::Install();
  StoreWithPassword("u0", "a0", "p0");
  Start();
  {
    std::lock_guard lock(Mutex);
    MainViewUri = "http://evil.example/login.html";
  }
  const std::size_t logged = quillon::test::TLogCapture::Count();
  EXPECT_TRUE(Send("JSLOGINPAGELOAD"));
  EXPECT_EQ(Finish(), "");
  EXPECT_EQ(Scripts, std::vector<std::string>{});
  EXPECT_EQ(Dispatcher->Counts().LoginFillsRefused, 1);
  EXPECT_EQ(Dispatcher->Counts().RefusalsByCause, (std::map<std::string, int>{{"login_fill", 1}}));
  int told = 0;
  for (const std::string& line : quillon::test::TLogCapture::LinesFrom(logged)) {
    if (line.find("login form was not filled") == std::string::npos) continue;
    ++told;
    EXPECT_NE(line.find("http://evil.example"), std::string::npos) << line;
    EXPECT_EQ(line.find("p0"), std::string::npos) << line;
  }
  EXPECT_EQ(told, 1);
}

// A page that does not wait for answers loses what goes beyond the bound, instead of growing
// the program's memory; each such call is still answered and logged.
TEST_F(TDispatcher, UserMessagesBeyondTheBoundAreDroppedAndAnswered) {
  TGate gate;
  OnScript = [&] { gate.Wait(); };
  Start();
  std::atomic<int> done{0};
  auto send = [&](const std::string& name, const std::vector<std::string>& args) {
    GVariant* params = g_variant_ref_sink(ArgumentList(args));
    const bool taken = Dispatcher->MessageReceived(kView, quillon::BridgeMessageOf(name, params),
                                                   kLoginPage, [&] { ++done; });
    g_variant_unref(params);
    return taken;
  };
  ASSERT_TRUE(send("JSLOGINPAGELOAD", {}));  // holds the bridge thread at the gate
  ASSERT_TRUE(gate.WaitArrived());
  const int bound = static_cast<int>(quillon::TBridgeBacklog::kMaxMessages);
  int taken = 1;
  for (int i = 0; i < bound + 10; ++i) taken += send("JSGETPAYMONEY", {"1"}) ? 1 : 0;
  EXPECT_EQ(taken, bound);
  EXPECT_EQ(done.load(), 11) << "dropped calls are answered at once";
  gate.Open();
  Dispatcher->Stop();
  EXPECT_EQ(done.load(), bound + 11);
}

// Why the bridge is silent: told once per cause, in the status bar and the support log.
TEST_F(TDispatcher, SilenceIsToldOncePerCause) {
  quillon::test::TLogCapture::Install();
  const std::size_t logged = quillon::test::TLogCapture::Count();
  Start();
  const std::string foreign = "http://evil.example";
  // A page at an allowed origin finished loading and no hello came.
  EXPECT_TRUE(Dispatcher->MainViewLoaded(kLoginPage));
  EXPECT_FALSE(Dispatcher->MainViewLoaded("http://evil.example/"));
  Dispatcher->HelloGraceOver();
  Dispatcher->HelloGraceOver();
  // Refusals by the page extension and by the program, for one origin.
  Dispatcher->CallRefusedByPage(foreign);
  EXPECT_FALSE(Send("JSGETPAYMONEY", {"1"}, foreign + "/pay.html"));
  Dispatcher->Stop();
  ASSERT_EQ(Statuses.size(), 2u);
  EXPECT_NE(Statuses[0].find("Page bridge not running"), std::string::npos) << Statuses[0];
  EXPECT_NE(Statuses[0].find("libquillonbridge.so is missing"), std::string::npos) << Statuses[0];
  EXPECT_EQ(Statuses[1], quillon::OriginRefusedText(foreign, quillon::Translate));
  // The origin's first refusal (the page extension's here) is in the support log once, and
  // each of the program's own refusals.
  int refusals = 0;
  for (const std::string& line : quillon::test::TLogCapture::LinesFrom(logged))
    if (line.find("refused") != std::string::npos && line.find(foreign) != std::string::npos)
      ++refusals;
  EXPECT_EQ(refusals, 2) << "the silence report and the program's own refusal";

  // After a hello the check is over; a new web process has to say hello again.
  Start();
  Dispatcher->Committed(kView, 1);
  const int fd = Dispatcher->PageSaidHello(kView, true, {1, kLoginPage});
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(Dispatcher->MainViewLoaded(kLoginPage));
  Dispatcher->HelloGraceOver();
  Dispatcher->MainViewProcessEnded();
  EXPECT_TRUE(Dispatcher->MainViewLoaded(kLoginPage));
  Dispatcher->Stop();
  EXPECT_EQ(Statuses, std::vector<std::string>{});
}

}  // namespace
