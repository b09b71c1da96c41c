// A modal dialog never stalls the terminal: while the save dialog is open, status texts from
// other threads and the bridge's login fill still arrive, and a second use of the one save
// dialog waits for the answer without changing the open dialog.
#include <thread>

#include "BridgeProgram.h"
#include "WindowMessages.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

const char* kLoginPage = R"(<!doctype html><html><head><title>Login</title></head><body>
<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">
<script>
window.addEventListener('load', function () { myextension.delphicallback(2001, ''); });
</script></body></html>)";

class TDialogTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() { StartProgram({{kLoginPath, kLoginPage}}); }
  static void TearDownTestSuite() { StopProgram(); }
};

TEST_F(TDialogTest, WhileTheSaveDialogIsOpenPostedWorkRunsAndASecondUseWaits) {
  std::vector<std::string> fieldsWhileOpen;
  std::string panelWhileOpen;
  std::size_t dialogsShownWhileOpen = 0;
  std::string extensionAfterSecondUse;
  Dialogs->WhileFileDialogOpen = [&](TFileDialog& dialog) -> std::optional<std::string> {
    if (dialog.DefaultExt != "pdf") return std::nullopt;  // the second use: cancelled
    // A status text from another thread, as the bridge thread sends them.
    std::thread([] { Window->ShowStatusText("Shown while the dialog is open"); }).join();
    RunUntil([] { return Panel1() == "Shown while the dialog is open"; });
    panelWhileOpen = Panel1();
    // The login page asks the bridge; its answer fills the form from the window's queue.
    const int requests = Terminal->BridgeCounts().LoginRequests;
    if (Load(LoginPageUrl(*Server)) && LoginScriptsDone(requests))
      fieldsWhileOpen = LoginFields(View());
    // A second use of the save dialog, then a status text posted after it: once that shows,
    // the second use has been handled and must be waiting.
    Window->PostMessage(MSG_TAKE_SNAPSHOT);
    std::thread([] { Window->ShowStatusText("After the second use"); }).join();
    RunUntil([] { return Panel1() == "After the second use"; });
    dialogsShownWhileOpen = Dialogs->FileDialogs.size();
    extensionAfterSecondUse = dialog.DefaultExt;
    return std::nullopt;
  };
  Parts(*Window).RunOnWindowThread([] { Parts(*Window).PrintinPDF1Click(); });
  ASSERT_TRUE(RunUntil([] { return Dialogs->FileDialogs.size() == 2; }));
  EXPECT_EQ(panelWhileOpen, "Shown while the dialog is open");
  EXPECT_EQ(fieldsWhileOpen, (std::vector<std::string>{"100", "boss", "untouched"}));
  EXPECT_EQ(dialogsShownWhileOpen, 1u) << "the second use did not wait";
  EXPECT_EQ(extensionAfterSecondUse, "pdf") << "the open dialog was changed";
  EXPECT_EQ(Dialogs->FileDialogs[0].DefaultExt, "pdf");
  EXPECT_EQ(Dialogs->FileDialogs[1].DefaultExt, "bmp");
}

}  // namespace
}  // namespace quillon::test
