// The page bridge over a real settings file and a pseudo-terminal as the customer
// display, fed a sequence of bridge messages. Input, fields separated by 0x1E: the settings
// file's bytes, one byte choosing the password key, then one field per message: a byte
// choosing the command (cmdid 2001-2006, the hello, or a name taken from the text), a byte
// choosing the main frame's address (or taking it from the text, up to 0x1F), and the text.
// One bridge takes the whole sequence, as user messages; after each accepted message an amount of
// the fuzzer's own follows, and once the display shows it the message before it is done. After each
// message:
// - a refused message changes nothing: settings file and scripts; the status bar at most says
//   why the bridge refused;
// - a stored login reads back from the file (codes, and the password through the login
//   form's script), or is refused with a status text and the file is unchanged;
// - the login page gets one script or one status text.
// The display gets, in order, one frame for each accepted amount and the clear frame for each
// accepted pay and cancel, and nothing else.
#include <glib.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeProtocol.h"
#include "CustomerDisplay.h"
#include "Deployment.h"
#include "FuzzSupport.h"
#include "JsStringLiteral.h"
#include "JsonMembers.h"
#include "LoginMemory.h"
#include "PageBridge.h"
#include "PseudoTerminal.h"
#include "uIniprocess.h"

namespace {

constexpr std::string_view kOrigin = "http://127.0.0.1:8080";
constexpr std::string_view kClear = "\x1bQA0.00\r";
// Follows each message: its frame on the display shows the message before it is done.
constexpr std::string_view kSentinelAmount = "424242.42";
constexpr std::string_view kSentinelFrame = "\x1bQA424242.42\r";
constexpr size_t kMaxMessages = 48;
constexpr quillon::TViewKey kView = 1;

// Main-frame addresses with whether the allowed origin is theirs (nothing: not decided here).
struct TAddress {
  const char* Uri;
  std::optional<bool> Allowed;
};
constexpr TAddress kAddresses[] = {
    {"http://127.0.0.1:8080/wechat/memberAdmin/login.html", true},
    {"HTTP://127.0.0.1:8080", true},
    {"http://127.0.0.1:8081/wechat/memberAdmin/login.html", false},
    {"https://127.0.0.1:8080/", false},
    {"http://127.0.0.1:8080@evil.example/", false},
    {"about:blank", false},
    {"", false},
};
constexpr unsigned char kAddressFromText = 7;

const std::optional<std::string> kKeys[] = {"31415926", std::nullopt, "1234567"};

TPseudoTerminal& Pty() {
  static TPseudoTerminal pty;
  return pty;
}

quillon::TCustomerDisplay& Display() {
  static quillon::TCustomerDisplay display(
      [](int n) -> std::optional<std::string> {
        if (n == 3) return Pty().Path();
        return std::nullopt;
      },
      [] { return u'.'; });
  return display;
}

// The display's output so far, read until it holds `frames` frames (each ends with CR).
void ReadFrames(std::string& shown, size_t frames) {
  while (static_cast<size_t>(std::count(shown.begin(), shown.end(), '\r')) < frames) {
    std::string more = Pty().Take(1);
    FUZZ_CHECK(!more.empty());
    shown += more;
  }
}

std::vector<std::string_view> Split(std::string_view in, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = in.find(separator, start);
    parts.push_back(in.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

struct TStored {
  std::string User, Auth, Pass;
};

TStored Stored(const std::filesystem::path& file) {
  const TIniprocess reader(file);
  return {reader.UserCode(), reader.AuthCode(), reader.UserPass()};
}

struct TWindowRecord {
  std::mutex Lock;
  std::vector<std::string> Scripts;
  std::vector<std::string> Statuses;
};

// A message as the fuzzer chose it.
struct TSent {
  quillon::TBridgeMessage Message;
  std::string Uri;
  std::optional<bool> Allowed;
};

TSent Decode(std::string_view field) {
  const unsigned char command = field.empty() ? 0 : static_cast<unsigned char>(field[0]);
  const unsigned char address = field.size() < 2 ? 0 : static_cast<unsigned char>(field[1]);
  std::string_view text = field.size() < 2 ? std::string_view() : field.substr(2);
  TSent sent;
  if ((address & 7) == kAddressFromText) {
    const size_t end = text.find('\x1F');
    sent.Uri = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  } else {
    sent.Uri = kAddresses[address & 7].Uri;
    sent.Allowed = kAddresses[address & 7].Allowed;
  }
  const int which = command & 7;
  if (which < 6)
    sent.Message.Name = quillon::bridge::FindCommand(2001 + which)->Message;
  else if (which == 6)
    sent.Message.Name = quillon::bridge::kMsgHello;
  else
    sent.Message.Name = std::string(text);
  // Bit 3: the argument list is empty.
  if (!(command & 8)) sent.Message.Text = std::string(text);
  return sent;
}

bool Is(const std::string& name, const char* command) {
  return quillon::bridge::IsMessage(name, command);
}

// The frame a message shows on the display: nothing, any amount (empty text) or this text.
std::optional<std::string> ExpectedFrame(const TSent& sent, bool taken) {
  if (!taken) return std::nullopt;
  const std::string& name = sent.Message.Name;
  if (Is(name, quillon::bridge::kMsgGetPayMoney) && !sent.Message.Text.value_or("").empty())
    return std::string();
  if (Is(name, quillon::bridge::kMsgPayButtonClick) || Is(name, quillon::bridge::kMsgCancelPay))
    return std::string(kClear);
  return std::nullopt;
}

// The properties of one handled message, given the state before it.
void Check(const TSent& sent, bool taken, const std::string& bytesBefore, const TStored& before,
           const std::filesystem::path& file, const std::optional<std::string>& key,
           const TWindowRecord& window) {
  const std::string bytesAfter = fuzz::ReadBytes(file);
  const std::string& name = sent.Message.Name;
  const std::string text = sent.Message.Text.value_or("");
  if (sent.Allowed) FUZZ_CHECK(taken == *sent.Allowed);
  if (!taken) {
    FUZZ_CHECK(bytesAfter == bytesBefore);
    FUZZ_CHECK(window.Scripts.empty() && window.Statuses.size() <= 1);
    for (const std::string& status : window.Statuses)
      FUZZ_CHECK(status.starts_with("Page bridge: a call from"));
    return;
  }
  FUZZ_CHECK(window.Statuses.size() <= 1);
  const bool refused = !window.Statuses.empty();

  const bool login = Is(name, quillon::bridge::kMsgLoginButtonClick);
  const bool save = Is(name, quillon::bridge::kMsgSaveUserPw);
  const bool loginPage = Is(name, quillon::bridge::kMsgLoginPageLoad);
  if (loginPage) {
    FUZZ_CHECK(window.Scripts.size() + window.Statuses.size() == 1);
    if (!refused) {
      const std::string& script = window.Scripts[0];
      FUZZ_CHECK(script.starts_with("if(location.origin===") && script.ends_with("}void 0;"));
      FUZZ_CHECK(script.find("(\"UserCode\").value=" + quillon::JsStringLiteral(before.User)) !=
                 std::string::npos);
    }
  } else {
    FUZZ_CHECK(window.Scripts.empty());
  }
  if (!login && !save) {
    FUZZ_CHECK(bytesAfter == bytesBefore);
    // Only a stored password the cipher cannot read stops the login page's script.
    FUZZ_CHECK(!refused || loginPage);
    return;
  }
  // A login is stored whole or not at all.
  if (refused) {
    FUZZ_CHECK(bytesAfter == bytesBefore);
    return;
  }
  const quillon::TJsonMembers members(text);
  const std::string user = members.Text("usercode");
  const std::string auth = members.Text("authcode");
  const TStored after = Stored(file);
  FUZZ_CHECK(after.User == (user.empty() ? before.User : user));
  FUZZ_CHECK(after.Auth == (auth.empty() ? before.Auth : auth));
  const std::string password = save ? members.Text("userpass") : std::string();
  if (password.empty() || !quillon::IsUsablePasswordKey(key)) {
    FUZZ_CHECK(after.Pass.empty());
    return;
  }
  const TIniprocess reader(file);
  const std::string script = quillon::FillLoginForm(reader, key, {std::string(kOrigin)});
  FUZZ_CHECK(script.find("(\"UserPassword\").value=" + quillon::JsStringLiteral(password) + ";}") !=
             std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refusals are logged for support; here they would only slow the run down.
  g_log_set_writer_func(
      [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
      nullptr, nullptr);
  if (!Pty().Ok() || !Display().OpenCustomerDisplay(3)) abort();
  if (Pty().Take(kClear.size()) != kClear) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields =
      Split(std::string_view(reinterpret_cast<const char*>(data), size), fuzz::kFieldSeparator);
  const std::filesystem::path file = fuzz::TempFolder() / "Softconfig.ini";
  fuzz::WriteBytes(file, fields[0]);
  TIniprocess ini(file);
  quillon::TDeployment deployment;
  const unsigned char keyChoice =
      fields.size() > 1 && !fields[1].empty() ? static_cast<unsigned char>(fields[1][0]) : 0;
  deployment.PasswordKey = kKeys[keyChoice % std::size(kKeys)];
  deployment.AllowedOrigins = {std::string(kOrigin)};

  TWindowRecord window;
  quillon::TBridgeWindow hooks;
  hooks.Post = [](std::function<void()> task) { task(); };
  hooks.MainViewCommittedUri = [] { return std::string(kAddresses[0].Uri); };
  hooks.RunLoginScript = [&window](std::string script, std::function<void()>) {
    std::lock_guard lock(window.Lock);
    window.Scripts.push_back(std::move(script));
  };
  hooks.ShowStatusText = [&window](std::string text) {
    std::lock_guard lock(window.Lock);
    window.Statuses.push_back(std::move(text));
  };
  quillon::TPageBridge dispatcher(ini, Display(), deployment, std::move(hooks),
                                  fuzz::TempFolder() / "libquillonbridge.so");
  const quillon::TBridgeMessage sentinel{quillon::bridge::kMsgGetPayMoney,
                                         std::string(kSentinelAmount)};
  std::vector<std::string> frames;  // expected on the display; empty: any amount
  std::string shown;
  for (size_t i = 2; i < fields.size() && i < 2 + kMaxMessages; ++i) {
    const TSent sent = Decode(fields[i]);
    const std::string bytesBefore = fuzz::ReadBytes(file);
    const TStored before = Stored(file);
    {
      std::lock_guard lock(window.Lock);
      window.Scripts.clear();
      window.Statuses.clear();
    }
    const bool taken = dispatcher.MessageReceived(kView, sent.Message, sent.Uri);
    // A refused message never reaches the bridge thread: nothing to wait for.
    if (taken) {
      if (const auto frame = ExpectedFrame(sent, taken)) frames.push_back(*frame);
      FUZZ_CHECK(dispatcher.MessageReceived(kView, sentinel, kAddresses[0].Uri));
      frames.emplace_back(kSentinelFrame);
      ReadFrames(shown, frames.size());
      FUZZ_CHECK(Display().DLLshowComi() == 3);
    }
    std::lock_guard lock(window.Lock);
    Check(sent, taken, bytesBefore, before, file, deployment.PasswordKey, window);
  }
  dispatcher.Stop();
  // Nothing more arrives: a frame of the test's own, written after the bridge thread has
  // stopped, comes next.
  Display().ShowAmountOnDisplay(std::string(kSentinelAmount));
  frames.emplace_back(kSentinelFrame);
  ReadFrames(shown, frames.size());
  // Each frame is ESC "QA", a text without CR, and CR.
  size_t start = 0;
  for (const std::string& frame : frames) {
    const size_t end = shown.find('\r', start);
    const std::string got = shown.substr(start, end + 1 - start);
    FUZZ_CHECK(got.starts_with("\x1bQA"));
    if (!frame.empty()) FUZZ_CHECK(got == frame);
    start = end + 1;
  }
  FUZZ_CHECK(start == shown.size());
  return 0;
}
