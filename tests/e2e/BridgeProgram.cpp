/*
 * Brings up the program under test with its two page servers and a pseudo-terminal, and gives the
 * bridge tests ways to drive it and wait for it. Scripts run in the main view send bridge
 * messages; their effects are then seen as bytes on the terminal, as login counters or in the
 * settings file. The servers, terminal and marker number are static, so a group of cases shares
 * them between StartProgram and StopProgram. Separately, a check at the end of the run searches
 * the captured log for secrets.
 */
#include "BridgeProgram.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Deployment.h"
#include "LogCapture.h"
#include "WindowParts.h"
#include "WindowSystem.h"
#include "uIniprocess.h"

namespace quillon::test {

std::unique_ptr<TLoopbackHttpServer> TBridgeFixture::Foreign;
std::unique_ptr<TPseudoTerminal> TBridgeFixture::Pty;
std::string TBridgeFixture::OpenBytes;
int TBridgeFixture::FMarker = 0;

namespace {

// The passwords, login and authorisation codes and the password key that the
// bridge tests hand to the program. None may appear in a line of the support log.
const char* const kSecrets[] = {
    "pw",       "pw1",   "pw2",   "kept", "secret", "evil",    "s3cr\xc3\xa9t pass",
    "p\"w\\",   "u0",    "u1",    "u2",   "a0",     "a1",      "b1",
    "before",   "after", "owner", "777",  "still",  "working", "two\nlines",
    "20180611",
};

// After all tests of an executable: no support log line of the whole run holds a secret.
class TSecretFreeLog : public ::testing::Environment {
 public:
  void TearDown() override {
    // The messages only: a time stamp such as 14:43:07.777 is not a secret.
    const auto lines = TLogCapture::Messages();
    // Without any lines the loop below would pass having checked nothing.
    EXPECT_FALSE(lines.empty()) << "the run wrote no support log line";
    for (const auto& line : lines) {
      for (const char* secret : kSecrets) {
        EXPECT_FALSE(ContainsWord(line, secret)) << "secret \"" << secret << "\" in: " << line;
      }
    }
  }
};

// Registration happens during static initialisation, before main runs the tests. GoogleTest owns
// and deletes the environment; the variable exists just to make the call happen.
[[maybe_unused]] ::testing::Environment* const kSecretFreeLog =
    ::testing::AddGlobalTestEnvironment(new TSecretFreeLog);

}  // namespace

namespace {

// The search resumes behind the inserted text, so a replacement that contains from is not expanded
// again. from must not be empty.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string TBridgeFixture::LoginUrl(const std::string& path) {
  return "http://localhost:" + std::to_string(Server->Port()) + path;
}

// The servers and the terminal come first because the pages and the deployment file contain their
// addresses and path. A failed ASSERT leaves only this function, so a caller that goes on must
// check for fatal failures itself.
void TBridgeFixture::StartProgram(
    TPages pages, const TPages& foreignPages, const std::string& security,
    const std::function<void(const std::filesystem::path&)>& prepare) {
  // Amounts are shown with the regional decimal separator: keep it a full stop here.
  setenv("LC_ALL", "C.UTF-8", 1);
  // The support log's debug lines too, so every line is checked for secrets.
  setenv("G_MESSAGES_DEBUG", "quillon", 1);
  TLogCapture::Install();
  ASSERT_TRUE(InitWindowSystem());
  SetApplicationTitle("Vellumo");
  Pty = std::make_unique<TPseudoTerminal>();
  ASSERT_TRUE(Pty->Ok()) << "no pseudo-terminal available";
  Server = std::make_unique<TLoopbackHttpServer>();
  Foreign = std::make_unique<TLoopbackHttpServer>();
  auto expand = [](std::string html) {
    ReplaceAll(html, "{FOREIGN}", Foreign->Origin());
    ReplaceAll(html, "{START}", Server->Origin());
    return html;
  };
  // The wait at the end needs a start page that loads, so a suite that brings none gets a plain
  // one.
  if (!pages.count(kStartPath))
    pages[kStartPath] = "<!doctype html><title>Start</title><p>Start</p>";
  for (const auto& [path, html] : pages) Server->Serve(path, expand(html));
  for (const auto& [path, html] : foreignPages) Foreign->Serve(path, expand(html));

  CreateProgramIn([&](const std::filesystem::path& folder) {
    std::filesystem::remove(SettingsFile());
    std::ofstream(folder / kDeploymentFileName)
        << "[Service]\nStartPageUrl=" << StartPageUrl(*Server)
        << "\nLoginPageUrl=" << LoginPageUrl(*Server) << "\n[Security]\n"
        << security << "\n[Display]\nCOM2=" << Pty->Path() << "\n";
    // Runs after the deployment file is written and closed, so prepare can change or replace it.
    if (prepare) prepare(folder);
  });
  ASSERT_TRUE(Runtime->StartMainProcess());
  Window->show();
  // Takes the opening bytes off the terminal, so later Display calls return only what came after
  // them.
  OpenBytes = Display(kClear.size());
  ASSERT_TRUE(RunUntil([] {
    return Parts(*Window).Chromium1.Initialized() && Loaded(View(), StartPageUrl(*Server));
  }));
}

void TBridgeFixture::StopProgram() {
  // The program goes first, while the foreign server and the terminal it may still be using exist.
  TProgramFixture::TearDownTestSuite();
  Foreign.reset();
  Pty.reset();
}

bool TBridgeFixture::Loaded(WebKitWebView* view, const std::string& url) {
  // WebKit can report the new address before the page is committed, so the committed address and
  // the end of loading are checked too. g_strcmp0 copes with a view that has no address yet.
  return view && g_strcmp0(webkit_web_view_get_uri(view), url.c_str()) == 0 &&
         Parts(*Window).Chromium1.CommittedURL(view) == url && !webkit_web_view_is_loading(view);
}

bool TBridgeFixture::Load(const std::string& url) {
  Parts(*Window).Chromium1.LoadURL(url);
  return RunUntil([&] { return Loaded(View(), url); });
}

std::optional<std::string> TBridgeFixture::Run(const std::string& script) {
  return RunScript(View(), script);
}

// Pieces are joined until count bytes are there. After ten seconds it returns what has come, so a
// short result means missing bytes; it can also be longer than count.
std::string TBridgeFixture::Display(size_t count) {
  std::string got;
  RunUntil(
      [&] {
        got += Pty->Take(0);
        return got.size() >= count;
      },
      std::chrono::seconds(10));
  return got;
}

// Returns only the script text, which the caller has to run. The first call gives amount '1', for
// which MarkerShown expects "1.00" until Marker is called again.
std::string TBridgeFixture::Marker() {
  ++FMarker;
  return "myextension.delphicallback(2003, '" + std::to_string(FMarker) + "')";
}

std::string TBridgeFixture::MarkerShown() {
  return Shown(std::to_string(FMarker) + ".00");
}

std::optional<std::string> TBridgeFixture::SettingsBytes() {
  std::ifstream in(SettingsFile(), std::ios::binary);
  // A missing file gives nullopt, while an existing empty one gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TBridgeFixture::UserCode() {
  return TIniprocess(SettingsFile()).UserCode();
}
std::string TBridgeFixture::AuthCode() {
  return TIniprocess(SettingsFile()).AuthCode();
}
std::string TBridgeFixture::UserPass() {
  return TIniprocess(SettingsFile()).UserPass();
}

bool TBridgeFixture::BridgeIdle() {
  // Read before the script runs, so that the request it sends counts as a new one.
  const int requests = Terminal->BridgeCounts().LoginRequests;
  return Run("myextension.delphicallback(2001, '')") && LoginScriptsDone(requests);
}

// Every login request taken gives one script; once all have run, so has every message taken
// before the last request.
bool TBridgeFixture::LoginScriptsDone(int requestsBefore) {
  return RunUntil([&] {
    // With two requests already settled, LoginScriptsOver is true at once; requiring more than 2
    // makes the wait last until the third is taken and settled too.
    return Terminal->BridgeCounts().LoginRequests > requestsBefore && LoginScriptsOver();
  });
}

bool TBridgeFixture::LoginScriptsOver() {
  const auto counts = Terminal->BridgeCounts();
  return counts.LoginScriptsRun + counts.LoginFillsRefused >= counts.LoginRequests;
}

std::vector<std::string> LoginFields(WebKitWebView* view) {
  auto text = RunScript(view,
                        "JSON.stringify(['AuthCode', 'UserCode', 'UserPassword'].map("
                        "id => document.getElementById(id).value))");
  // A script without a result gives an empty list, so check the size before indexing.
  if (!text) return {};
  return nlohmann::json::parse(*text).get<std::vector<std::string>>();
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : members) object[name] = value;
  return object.dump(-1, ' ', true);
}

std::string JsText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true);
}

std::string PaymentPage(const std::string& extra) {
  // Setting amount.value from a script fires no input event. Hence the buttons clear the field
  // without sending a 2003, and typeAmount dispatches the event itself. As extra follows this
  // script, it can use amount and typeAmount.
  return R"(<!doctype html><html><head><title>Payment</title></head><body>
<input id="amount"><input id="note"><button id="pay">Pay</button><button id="cancel">Cancel</button>
<script>
var amount = document.getElementById('amount');
amount.addEventListener('input', function () { myextension.delphicallback(2003, amount.value); });
document.getElementById('pay').addEventListener('click', function () {
  myextension.delphicallback(2004, ''); amount.value = ''; });
document.getElementById('cancel').addEventListener('click', function () {
  myextension.delphicallback(2006, ''); amount.value = ''; });
function typeAmount(text) { amount.value = text; amount.dispatchEvent(new Event('input')); }
</script>)" +
         extra + "</body></html>";
}

}  // namespace quillon::test
