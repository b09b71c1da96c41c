// The terminal at a shop counter: keys typed without a click reach the page's autofocus field
// (at start, after the developer tools, after a dialog, after the operator menu and a dialog
// of it, after the header viewer support opened over the session bus, with no window manager),
// and a form is never sent twice by itself (crash recovery, reload, back and forward). The program
// is started once; the cases run in order.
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

class TCounterTest : public TWindowFixture {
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

TEST_F(TCounterTest, KeysWithoutAClickReachTheAutofocusField) {
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  Type(GDK_KEY_1);
  ASSERT_TRUE(FieldHolds("1")) << "typed right after the start page loaded";

  // The developer tools opened and closed with F12.
  Type(GDK_KEY_F12);
  ASSERT_TRUE(RunUntil([] {
    return Parts(*Window).DevToolsPanelOpen() && Parts(*Window).DevTools->FirstChild() != nullptr;
  }));
  Type(GDK_KEY_F12);
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).DevToolsPanelOpen(); }));
  Type(GDK_KEY_2);
  ASSERT_TRUE(FieldHolds("12")) << "after the developer tools";

  // A real message box, answered from its own loop.
  auto scripted = Window->SetDialogs(std::make_unique<TGtkDialogs>(Window->gobj()));
  bool answered = false;
  g_timeout_add(50, AnswerMessageBox, nullptr);
  Parts(*Window).RunOnWindowThread([&] {
    Parts(*Window).Dialogs().ShowMessage("Receipt printed", TMessageKind::Plain);
    answered = true;
  });
  ASSERT_TRUE(RunUntil([&] { return answered; }));
  Window->SetDialogs(std::move(scripted));
  Type(GDK_KEY_3);
  EXPECT_TRUE(FieldHolds("123")) << "after a dialog";
}

// The shown top-level window titled title, or null.
GtkWidget* ShownWindowTitled(const std::string& title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
        g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), title.c_str()) == 0)
      found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

// Closes the first window titled title that shows with Escape, from the window's own loop.
void PressEscapeWhenShown(const std::string& title, bool& pressed) {
  struct TWait {
    std::string Title;
    bool* Pressed;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<TWait*>(data);
        GtkWidget* window = ShownWindowTitled(wait->Title);
        if (!window) return G_SOURCE_CONTINUE;
        SendKey(window, GDK_KEY_Escape, true);
        SendKey(window, GDK_KEY_Escape, false);
        *wait->Pressed = true;
        return G_SOURCE_REMOVE;
      },
      new TWait{title, &pressed}, [](gpointer data) { delete static_cast<TWait*>(data); });
}

// The operator menu's button keeps the focus its click gave it; after Preferences (a real
// dialog, closed with Escape) the keyboard is the page's again, not the button's.
TEST_F(TCounterTest, KeysAfterPreferencesFromTheOperatorMenuReachThePage) {
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  Parts(*Window).NavControlPnl->show();
  auto scripted = Window->SetDialogs(std::make_unique<TGtkDialogs>(Window->gobj()));
  Gtk::Button* menuButton = Parts(*Window).ConfigBtn;
  ASSERT_TRUE(RunUntil([&] { return menuButton->get_mapped(); }));
  menuButton->grab_focus();
  menuButton->clicked();
  Gtk::Menu* menu = Parts(*Window).PopupMenu1;
  ASSERT_TRUE(RunUntil([&] { return menu->get_mapped(); }));
  bool pressed = false;
  PressEscapeWhenShown("Preferences", pressed);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->gobj()),
                               GTK_WIDGET(Parts(*Window).Preferences1->gobj()), TRUE);
  EXPECT_TRUE(pressed);
  ASSERT_TRUE(Parts(*Window).PreferencesFrm);
  EXPECT_FALSE(Parts(*Window).PreferencesFrm->get_visible());
  RunPending();
  Window->SetDialogs(std::move(scripted));
  Type(GDK_KEY_4);
  EXPECT_TRUE(FieldHolds("4")) << "after Preferences";
  Type(GDK_KEY_Return);
  EXPECT_FALSE(menu->get_mapped()) << "Enter opened the operator menu again";
}

// Support opens the header viewer over the session bus; there is no window manager to close
// it, so Escape does, and the till's keys reach the page again.
TEST_F(TCounterTest, TheHeaderViewerFromTheBusClosesWithEscapeAndGivesTheKeyboardBack) {
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  ASSERT_NE(Parts(*Window).BusActions(), nullptr);
  ASSERT_TRUE(Parts(*Window).BusActions()->Registered()) << Parts(*Window).BusActions()->Problem();
  auto scripted = Window->SetDialogs(std::make_unique<TGtkDialogs>(Window->gobj()));
  bool pressed = false;
  PressEscapeWhenShown("Simple text viewer", pressed);
  const std::string command =
      "gapplication action " + Parts(*Window).BusActions()->BusName() + " show-headers";
  ASSERT_TRUE(g_spawn_command_line_async(command.c_str(), nullptr));
  ASSERT_TRUE(RunUntil([&] { return pressed; }));
  ASSERT_TRUE(RunUntil([] { return !ShownWindowTitled("Simple text viewer"); }));
  RunPending();
  Window->SetDialogs(std::move(scripted));
  Type(GDK_KEY_7);
  EXPECT_TRUE(FieldHolds("7")) << "after the header viewer";
}

TEST_F(TCounterTest, ACrashAfterAFormRecoversToThePageThatPostedItWithoutSendingItAgain) {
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

TEST_F(TCounterTest, AReloadOfAFormsAnswerAsksFirstAndSendsOnlyOnYes) {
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

// A step back or forward onto a form's answer asks first. No leaves the page and the history
// where they were and sends nothing. Yes shows the answer: the one the engine kept in its
// back-forward cache without sending anything, or, when it kept none, by sending the form once.
TEST_F(TCounterTest, BackOrForwardOntoAFormsAnswerAsksFirstAndNeverSendsTheFormUnasked) {
  struct TCase {
    const char* Name;
    bool Back;  // back from a page loaded after the answer, or forward from the form's page
    bool Kept;  // the engine keeps the answer's page in its back-forward cache
  };
  const std::string paid = Server->Url("/paid.html");
  // The last case may have left a form's answer loading.
  Load(StartPageUrl(*Server));
  WebKitSettings* settings = webkit_web_view_get_settings(View());
  for (const TCase& c :
       {TCase{"back, kept", true, true}, TCase{"forward, kept", false, true},
        TCase{"back, not kept", true, false}, TCase{"forward, not kept", false, false}}) {
    SCOPED_TRACE(c.Name);
    webkit_settings_set_enable_page_cache(settings, c.Kept);
    SubmitForm();
    const std::string away = c.Back ? StartPageUrl(*Server) : Server->Url("/form.html");
    if (c.Back)
      Parts(*Window).Chromium1.LoadURL(away);
    else
      Parts(*Window).BackBtnClick();
    ASSERT_TRUE(RunUntil([&] { return Loaded(away); }));
    const auto step = [&] {
      c.Back ? Parts(*Window).BackBtnClick() : Parts(*Window).ForwardBtnClick();
    };
    const auto historyAt = [&](const std::string& url) {
      WebKitBackForwardListItem* item =
          webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(View()));
      return item && webkit_back_forward_list_item_get_uri(item) == url;
    };
    const int posts = Posts("/paid.html");
    const std::size_t asked = Dialogs->Questions.size();

    step();  // No (no answer given)
    ASSERT_TRUE(RunUntil([&] { return Dialogs->Questions.size() == asked + 1; }));
    EXPECT_NE(Dialogs->Questions.back().find("Send the form again?"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return Loaded(away) && historyAt(away); }));
    EXPECT_EQ(Posts("/paid.html"), posts);

    Dialogs->YesNoAnswers.push_back(true);
    step();
    ASSERT_TRUE(RunUntil([&] { return Loaded(paid) && historyAt(paid); }));
    EXPECT_EQ(Dialogs->Questions.size(), asked + 2);
    EXPECT_EQ(Posts("/paid.html"), c.Kept ? posts : posts + 1);
  }
  webkit_settings_set_enable_page_cache(settings, TRUE);
}

TEST_F(TCounterTest, ANewWebProcessSendsTheCustomHeaderFromItsFirstRequest) {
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
  EXPECT_EQ(first.Path, "/form.html");
  EXPECT_NE(first.Head.find("\r\nX-Counter: till-7\r\n"), std::string::npos) << first.Head;
}

}  // namespace
}  // namespace quillon::test
