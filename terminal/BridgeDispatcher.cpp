#include "BridgeDispatcher.h"

#include <exception>
#include <utility>

#include "BridgeProtocol.h"
#include "JournalEvent.h"
#include "LocalError.h"
#include "LoginMemory.h"
#include "SupportLog.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

namespace {

using bridge::IsMessage;

const std::string& TextOrEmpty(const std::optional<std::string>& text) {
  static const std::string kEmpty;
  return text ? *text : kEmpty;
}

}  // namespace

TBridgeDispatcher::TBridgeDispatcher(TIniprocess& ini, TCustomerDisplay& display,
                                     const TDeployment& deployment, TDispatcherOutput output)
    : FIni(ini),
      FCustomer(display,
                [this](TCustomerView view) {
                  if (FOutput.ShowCustomer) FOutput.ShowCustomer(std::move(view));
                }),
      FPasswordKey(deployment.PasswordKey),
      FAllowedOrigins(deployment.AllowedOrigins),
      FOutput(std::move(output)) {}

TBridgeDispatcher::~TBridgeDispatcher() {
  Shutdown();
}

void TBridgeDispatcher::Act(TBridgeMessage message, THandOver handOver,
                            std::function<void()> done) {
  auto task = [this, message = std::move(message), done = std::move(done)] {
    Handle(message);
    if (done) done();
  };
  if (handOver == THandOver::RunHereIfIdle)
    FWorker.RunOrPost(std::move(task));
  else
    FWorker.Post(std::move(task));
}

void TBridgeDispatcher::Shutdown(std::chrono::milliseconds limit) {
  FWorker.Stop(limit);
}

void TBridgeDispatcher::Handle(const TBridgeMessage& message) {
  try {
    Dispatch(message);
  } catch (const ELocalError& e) {
    // A settings file that could not be stored (not a value it refused) is counted by a fleet.
    if (dynamic_cast<const EIniFileException*>(&e) && !dynamic_cast<const EIniValueException*>(&e))
      LogJournalEvent(TJournalEvent::SettingsWriteRefused,
                      "page bridge: " + message.Name + " failed: " + e.what(),
                      {{"MESSAGE_KIND", message.Name}});
    else
      SupportLog(TLogLevel::Problem, "bridge-failed",
                 "page bridge: " + message.Name + " failed: " + e.what());
    Report(e.Shown());
  } catch (const std::exception& e) {
    SupportLog(TLogLevel::Problem, "bridge-failed",
               "page bridge: " + message.Name + " failed: " + e.what());
    Report(e.what());
  } catch (...) {
    SupportLog(TLogLevel::Problem, "bridge-failed", "page bridge: " + message.Name + " failed");
    Report(_("Unknown error"));
  }
}

void TBridgeDispatcher::Dispatch(const TBridgeMessage& message) {
  const std::string& name = message.Name;
  if (IsMessage(name, bridge::kMsgGetPayMoney)) {
    Told(FCustomer.ShowAmount(TextOrEmpty(message.Text)));
  } else if (IsMessage(name, bridge::kMsgLoginPageLoad)) {
    FillLoginForm();
  } else if (IsMessage(name, bridge::kMsgLoginButtonClick)) {
    StoreLoginFromJson(FIni, TextOrEmpty(message.Text));
  } else if (IsMessage(name, bridge::kMsgSaveUserPw)) {
    StoreLoginWithPasswordFromJson(FIni, TextOrEmpty(message.Text), FPasswordKey);
  } else if (IsMessage(name, bridge::kMsgPayButtonClick) ||
             IsMessage(name, bridge::kMsgCancelPay)) {
    Told(FCustomer.Clear());
  }
  // Any other name: nothing.
}

// A screen that fails never keeps the amount from the pole, nor the message from ending.
void TBridgeDispatcher::Told(const TCustomerOutput::TResult& result) {
  if (!result.ScreenError.empty())
    SupportLog(TLogLevel::Problem, "screen-failed",
               "customer screen: the view was not handed over: " + result.ScreenError);
  // The display turns itself off at a failed write; say so once, when it happens.
  if (result.Pole == TDisplayWrite::Failed)
    Report(FormatText(_("Customer display on COM%d failed and is now off"), result.Port));
}

void TBridgeDispatcher::FillLoginForm() {
  // The script checks the page's origin itself when it runs, so a navigation between now
  // and then cannot carry the login to another site.
  std::string script = quillon::FillLoginForm(FIni, FPasswordKey, FAllowedOrigins);
  if (FOutput.FillLogin) FOutput.FillLogin(std::move(script));
}

void TBridgeDispatcher::Report(std::string text) {
  if (!FOutput.Report) return;
  try {
    FOutput.Report(std::move(text));
  } catch (...) {
    // The report itself failed; the message is over either way.
  }
}

}  // namespace quillon
