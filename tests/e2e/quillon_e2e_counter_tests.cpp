// The terminal at a shop counter: keys typed without a click reach the page's autofocus field
// (at start, after the developer tools, after a dialog), and a form is never sent twice by
// itself (crash recovery, reload). The program is started once; the cases run in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "E2eSupport.h"
#include "TGtkDialogs.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "uQuillon.h"

namespace quillon::test {
namespace {

const char* kStartPage = R"(<!doctype html><html><head><title>Counter</title></head>
<body><input id="scan" autofocus></body></html>)";
const char* kFormPage = R"(<!doctype html><html><head><title>Pay</title></head>
<body><form method="post" action="/paid.html"><input name="amount" value="12.50"></form>
</body></html>)";
const char* kPaidPage =
    "<!doctype html><html><head><title>Paid</title></head><body>Paid</body></html>";

class CounterTest : public TWindowFixture {
 public:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(
        CreateProgram(kStartPage, {{"/form.html", kFormPage}, {"/paid.html", kPaidPage}}));
    ASSERT_TRUE(Runtime->StartMainProcess());
    Window->show();
  }

  static void Type(guint keyval) {
    SendKey(GTK_WIDGET(Window->gobj()), keyval, true);
    SendKey(GTK_WIDGET(Window->gobj()), keyval, false);
  }
  static bool FieldHolds(const std::string& text) {
    return RunUntil([&] {
      return RunScript(View(), "document.getElementById('scan').value") ==
             std::optional<std::string>(text);
    });
  }
  static int Posts(const std::string& path) {
    int count = 0;
    for (const auto& request : Server->Requests())
      if (request.head.rfind("POST " + path + " ", 0) == 0) ++count;
    return count;
  }
  static void SubmitForm() {
    Parts(*Window).Chromium1.LoadURL(Server->Url("/form.html"));
    ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/form.html")); }));
    const int posts = Posts("/paid.html");
    ASSERT_TRUE(RunScript(View(), "document.forms[0].submit(); 'sent'"));
    ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/paid.html")); }));
    ASSERT_EQ(Posts("/paid.html"), posts + 1);
  }
};

// Answers the first message box that shows with OK, from the box's own loop.
gboolean AnswerMessageBox(gpointer) {
  GtkWidget* box = MappedMessageBox();
  if (!box) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

TEST_F(CounterTest, KeysWithoutAClickReachTheAutofocusField) {
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  Type(GDK_KEY_1);
  ASSERT_TRUE(FieldHolds("1")) << "typed right after the start page loaded";

  // The developer tools opened and closed with F12.
  Type(GDK_KEY_F12);
  ASSERT_TRUE(RunUntil([] {
    return Window->DevToolsPanelOpen() && Parts(*Window).DevTools->FirstChild() != nullptr;
  }));
  Type(GDK_KEY_F12);
  ASSERT_TRUE(RunUntil([] { return !Window->DevToolsPanelOpen(); }));
  Type(GDK_KEY_2);
  ASSERT_TRUE(FieldHolds("12")) << "after the developer tools";

  // A real message box, answered from its own loop.
  auto scripted = Window->SetDialogs(std::make_unique<TGtkDialogs>(Window->gobj()));
  bool answered = false;
  g_timeout_add(50, AnswerMessageBox, nullptr);
  Window->RunOnWindowThread([&] {
    Window->Dialogs().ShowMessage("Receipt printed", TMessageKind::Plain);
    answered = true;
  });
  ASSERT_TRUE(RunUntil([&] { return answered; }));
  Window->SetDialogs(std::move(scripted));
  Type(GDK_KEY_3);
  EXPECT_TRUE(FieldHolds("123")) << "after a dialog";
}

TEST_F(CounterTest, ACrashAfterAFormRecoversToThePageThatPostedItWithoutSendingItAgain) {
  SubmitForm();
  const int formGets = Server->Hits("/form.html");
  const int posts = Posts("/paid.html");
  auto processes = DescendantProcesses("WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  for (int pid : processes) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] {
    return Server->Hits("/form.html") == formGets + 1 && Loaded(Server->Url("/form.html"));
  }));
  EXPECT_EQ(Posts("/paid.html"), posts) << "the form was sent again";
  EXPECT_NE(Panel(1).find("answer to a form"), std::string::npos) << Panel(1);
  EXPECT_NE(Panel(1).find(Server->Url("/form.html")), std::string::npos) << Panel(1);
}

TEST_F(CounterTest, AReloadOfAFormsAnswerAsksFirstAndSendsOnlyOnYes) {
  SubmitForm();
  const int posts = Posts("/paid.html");
  const std::size_t asked = Dialogs->Questions.size();
  Parts(*Window).ReloadBtnClick();  // No (no answer given)
  ASSERT_TRUE(RunUntil([&] { return Dialogs->Questions.size() == asked + 1; }));
  EXPECT_NE(Dialogs->Questions.back().find("Send the form again?"), std::string::npos);
  // The page stays; loading another one after it shows nothing was sent in between.
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  EXPECT_EQ(Posts("/paid.html"), posts);

  SubmitForm();
  Dialogs->YesNoAnswers.push_back(true);
  Parts(*Window).ReloadBtnClick();
  ASSERT_TRUE(RunUntil([&] { return Posts("/paid.html") == posts + 2; }));
  EXPECT_EQ(Dialogs->Questions.size(), asked + 2);
}

TEST_F(CounterTest, ANewWebProcessSendsTheCustomHeaderFromItsFirstRequest) {
  auto& chromium = Parts(*Window).Chromium1;
  chromium.ProxyPrefs.CustomHeaderName = "X-Counter";
  chromium.ProxyPrefs.CustomHeaderValue = "till-7";
  chromium.UpdatePreferences();
  chromium.LoadURL(Server->Url("/form.html"));
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/form.html")); }));
  const std::size_t before = Server->Requests().size();
  for (int pid : DescendantProcesses("WebKitWebProces")) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return Server->Requests().size() > before; }));
  const auto first = Server->Requests()[before];
  EXPECT_EQ(first.path, "/form.html");
  EXPECT_NE(first.head.find("\r\nX-Counter: till-7\r\n"), std::string::npos) << first.head;
}

}  // namespace
}  // namespace quillon::test
