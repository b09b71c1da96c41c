// The preferences dialog, the text viewer and the save dialog set-up, as real GTK
// windows on the (virtual) display.
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>

#include "GtkHarness.h"
#include "HeaderCapture.h"
#include "PageCommandTexts.h"
#include "ProxySettings.h"
#include "TGtkDialogs.h"
#include "TempFolder.h"
#include "TopLevels.h"
#include "uPreferences.h"
#include "uSimpleTextViewer.h"

using namespace quillon::test;

using namespace quillon;
using quillon::test::RunFor;
using quillon::test::RunUntil;

namespace {

// When EnsureGtk fails, the skip in SetUp makes GoogleTest leave out the test body, so no window
// is built without a display.
class TDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::EnsureGtk()) GTEST_SKIP() << "no display";
  }
};

// Presses and releases `keyval` (with the modifiers `state`) in the toplevel of `window`, as
// the keyboard would.
void PressKey(Gtk::Window& window, guint keyval, guint state = 0) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // GTK 3 looks up key bindings through the hardware keycode, so an event carrying just the keyval
  // could miss them. The first key that yields the keyval is used, and 0 stands in when the keymap
  // has none.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The window has to be realized before this, because its GdkWindow is dereferenced. The extra
    // reference is needed because gdk_event_free drops the one the event holds.
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    // gdk_event_new leaves the device unset, while GTK consults the event's device when it
    // dispatches, for example to look for grabs.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
  // Lets work that the keys queued on the main loop run before the caller looks at the result.
  RunFor(std::chrono::milliseconds(20));
}

// A composite control such as a combo box can hand the focus to a child inside it, so a focused
// descendant counts as well. With no focus widget the answer is false.
bool Holds(Gtk::Widget* focus, Gtk::Widget& control) {
  return focus && (focus == &control || focus->is_ancestor(control));
}

}  // namespace

TEST_F(TDialogTest, PreferencesOpensWithTheStartValuesAndFixedLayout) {
  TPreferencesFrm frm;
  // The texts expected below are those of default-constructed preferences: a direct connection,
  // the HTTP scheme, no server and port 80.
  frm.LoadFrom(TProxyPreferences{});
  EXPECT_EQ(frm.get_title(), "Preferences");
  EXPECT_FALSE(frm.get_resizable());
  EXPECT_EQ(frm.property_window_position().get_value(), Gtk::WIN_POS_CENTER);
  EXPECT_EQ(frm.ProxyTypeCbx.get_active_text(), "Direct");
  EXPECT_EQ(frm.ProxySchemeCb.get_active_text(), "HTTP");
  EXPECT_EQ(frm.ProxyServerEdt.get_text(), "");
  EXPECT_EQ(frm.ProxyPortEdt.get_text(), "80");
  EXPECT_EQ(frm.ProxyPortEdt.get_max_length(), 5);
  EXPECT_FALSE(frm.ProxyPasswordEdt.get_visibility());
  EXPECT_EQ(frm.ProxyPasswordEdt.get_invisible_char(), gunichar('*'));
  EXPECT_EQ(frm.ProxyTypeNoteLbl.get_text(), "");
  frm.show_all();
  // Size and allocations mean something only after the window is mapped and laid out, so the pixel
  // checks wait for that.
  RunUntil([&] { return frm.get_mapped(); }, std::chrono::seconds(5));
  int w = 0, h = 0;
  frm.get_size(w, h);
  EXPECT_EQ(w, 428);
  EXPECT_EQ(h, 363);
  // The coordinates pin the button row near the bottom edge: OK starts at y 330 and is 25 high, so
  // it ends at 355 of the window's 363 pixels.
  Gtk::Allocation ok = frm.OkBtn.get_allocation(), cancel = frm.CancelBtn.get_allocation();
  EXPECT_EQ(ok.get_x(), 232);
  EXPECT_EQ(ok.get_y(), 330);
  EXPECT_EQ(cancel.get_x(), 345);
  EXPECT_EQ(ok.get_height(), 25);
  // Rows must not overlap: each edit stays within its 21-pixel row.
  EXPECT_LE(frm.ProxyPortEdt.get_allocation().get_height(), 25);
  frm.hide();
}

TEST_F(TDialogTest, PreferencesTabOrderFollowsTheRows) {
  TPreferencesFrm frm;
  frm.show_all();
  RunUntil([&] { return frm.get_mapped(); }, std::chrono::seconds(5));
  frm.ProxyTypeCbx.grab_focus();
  RunFor(std::chrono::milliseconds(50));
  // The expected focus chain, from the proxy type at the top to Cancel. A control added to the
  // dialog that takes the focus needs its place here, or the positions after it no longer match.
  Gtk::Widget* order[] = {&frm.ProxyTypeCbx,
                          &frm.ProxySchemeCb,
                          &frm.ProxyServerEdt,
                          &frm.ProxyPortEdt,
                          &frm.ProxyUsernameEdt,
                          &frm.ProxyPasswordEdt,
                          &frm.ProxyScriptURLEdt,
                          &frm.ProxyByPassListEdt,
                          &frm.HeaderNameEdt,
                          &frm.HeaderValueEdt,
                          &frm.OkBtn,
                          &frm.CancelBtn};
  // The focus is checked before Tab is pressed, so position i is reached after i presses from the
  // proxy type. Where the press after Cancel leads is not checked.
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_TRUE(Holds(frm.get_focus(), *order[i])) << "position " << i;
    PressKey(frm, GDK_KEY_Tab);
  }
  frm.hide();
}

TEST_F(TDialogTest, PortTakesDigitsFromTheKeyboardButPasteAsItIs) {
  TPreferencesFrm frm;
  frm.show_all();
  RunUntil([&] { return frm.get_mapped(); }, std::chrono::seconds(5));
  frm.ProxyPortEdt.set_text("");
  frm.ProxyPortEdt.grab_focus();
  // Of the keys 8, a, minus, space, 0, 8 only the digits may arrive, which leaves "808".
  for (guint key : {GDK_KEY_8, GDK_KEY_a, GDK_KEY_minus, GDK_KEY_space, GDK_KEY_0, GDK_KEY_8})
    PressKey(frm, key);
  EXPECT_EQ(frm.ProxyPortEdt.get_text(), "808");
  // Emptied first, so that the wait below for a non-empty text can be ended only by the paste.
  frm.ProxyPortEdt.set_text("");
  Gtk::Clipboard::get()->set_text("1x2345678");
  // Emitting the signal pastes without a key press, so filtering of typed keys plays no part: the
  // "x" stays, and the length limit of five cuts "1x2345678" to "1x234". The clipboard text may
  // arrive later through the main loop, hence the wait.
  g_signal_emit_by_name(frm.ProxyPortEdt.gobj(), "paste-clipboard");
  EXPECT_TRUE(
      RunUntil([&] { return !frm.ProxyPortEdt.get_text().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(frm.ProxyPortEdt.get_text(), "1x234");  // at most five characters
  frm.hide();
}

TEST_F(TDialogTest, ReturnLeavesTheDialogOpenTheButtonsEndItAndTheCloseBoxCancels) {
  TPreferencesFrm frm;
  bool stillOpen = false;
  // ShowModal does not return until the dialog ends, so the operator's actions are queued
  // beforehand and run from a timer inside its main loop.
  Glib::signal_timeout().connect_once(
      [&] {
        frm.ProxyServerEdt.grab_focus();
        PressKey(frm, GDK_KEY_Return);
        frm.ProxyTypeCbx.grab_focus();
        PressKey(frm, GDK_KEY_Return);
        // The combo box may have opened its list on Return.
        frm.ProxyTypeCbx.popdown();
        RunFor(std::chrono::milliseconds(20));
        // Sampled before OK is clicked. Both conditions count: the window is still shown, and no
        // modal result was set that would end it a moment later.
        stillOpen = frm.get_visible() && frm.GetModalResult() == TModalResult::None;
        frm.OkBtn.clicked();
      },
      100);
  EXPECT_EQ(frm.ShowModal(), TModalResult::Ok);
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(frm.get_visible());

  // The same form is shown again after it ended with Ok, so a result left over from the first run
  // would appear here in place of Cancel.
  Glib::signal_timeout().connect_once([&] { frm.close(); }, 50);
  EXPECT_EQ(frm.ShowModal(), TModalResult::Cancel);
  Glib::signal_timeout().connect_once([&] { frm.CancelBtn.clicked(); }, 50);
  EXPECT_EQ(frm.ShowModal(), TModalResult::Cancel);
}

// Every dialog window closes from the keyboard as cancelled, with or without a window manager
// (none runs here), wherever the focus is in it; the viewer has a Close button of its own.
TEST_F(TDialogTest, CloseKeysCancelEveryDialogWindowAndTheViewerHasACloseButton) {
  // Both windows are reused for the three keys, which makes six modal runs, so closing by key also
  // has to leave a form fit to be shown again.
  TPreferencesFrm prefs;
  TSimpleTextViewerFrm viewer;
  struct TKey {
    const char* Name;
    guint Keyval;
    guint State;
  };
  const TKey keys[] = {{"Escape", GDK_KEY_Escape, 0},
                       {"Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK},
                       {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK}};
  for (const TKey& key : keys) {
    // The casts give the two different form types a common pointer type, without which the braced
    // list could not be deduced.
    for (quillon::TModalForm* form :
         {static_cast<quillon::TModalForm*>(&prefs), static_cast<quillon::TModalForm*>(&viewer)}) {
      SCOPED_TRACE(std::string(key.Name) + " in " + form->get_title());
      bool pressed = false;
      // Capturing the loop variables by reference works because the timer fires while ShowModal
      // below is still running in the same iteration.
      Glib::signal_timeout().connect_once(
          [&] {
            // The focus goes into a text control first, an editable entry in one form and the
            // read-only memo in the other, so the key has to close the window even from there.
            if (form == &prefs) prefs.ProxyServerEdt.grab_focus();
            if (form == &viewer) viewer.Memo1.grab_focus();
            PressKey(*form, key.Keyval, key.State);
            pressed = true;
            // Left open by a failure: ended here so the test goes on.
            if (form->get_visible()) form->CloseWith(TModalResult::Ok);
          },
          100);
      EXPECT_EQ(form->ShowModal(), TModalResult::Cancel);
      // Shows that the timer did run, so the Cancel came after the key press and not from a dialog
      // that ended by itself beforehand.
      EXPECT_TRUE(pressed);
      EXPECT_FALSE(form->get_visible());
    }
  }
  // Keys that are no close key leave the viewer open.
  bool stillOpen = false;
  Glib::signal_timeout().connect_once(
      [&] {
        // The same letter and function key as above but without Ctrl or Alt, so a handler that
        // ignored the modifiers would close the viewer here.
        PressKey(viewer, GDK_KEY_w);
        PressKey(viewer, GDK_KEY_F4);
        stillOpen = viewer.get_visible();
        ASSERT_TRUE(viewer.CloseBtn.get_mapped());
        // The underscore marks the mnemonic and is part of the label as get_label returns it.
        EXPECT_EQ(viewer.CloseBtn.get_label(), "_Close");
        viewer.CloseBtn.clicked();
      },
      100);
  EXPECT_EQ(viewer.ShowModal(), TModalResult::Cancel);
  EXPECT_TRUE(stillOpen);
}

TEST_F(TDialogTest, PreferencesRoundTripAndSchemeMapping) {
  TPreferencesFrm frm;
  TProxyPreferences in;
  // Type, scheme, server and port all differ from the start values of a fresh dialog, so a field
  // that is not loaded or not stored shows up in the comparison.
  in.ProxyType = ProxyFixedServers;
  in.ProxyScheme = psSOCKS5;
  in.ProxyServer = "proxy.local";
  in.ProxyPort = 443;
  in.ProxyUsername = "op";
  in.ProxyPassword = "s3cret";
  in.ProxyScriptURL = "http://x/p.pac";
  in.ProxyByPassList = "localhost;127.0.0.1";
  in.CustomHeaderName = "X-Test";
  // The blanks around the 1 are there to catch trimming on either way through the dialog.
  in.CustomHeaderValue = " 1 ";
  frm.LoadFrom(in);
  // Row 2 is SOCKS5, as the table of rows and schemes further down spells out.
  EXPECT_EQ(frm.ProxySchemeCb.get_active_row_number(), 2);
  EXPECT_EQ(frm.ProxyTypeCbx.get_active_text(), "Fixed servers");
  EXPECT_EQ(frm.ProxyPortEdt.get_text(), "443");
  TProxyPreferences out;
  frm.StoreTo(out);
  EXPECT_EQ(out.ProxyType, in.ProxyType);
  EXPECT_EQ(out.ProxyScheme, psSOCKS5);
  EXPECT_EQ(out.ProxyServer, in.ProxyServer);
  EXPECT_EQ(out.ProxyPort, 443);
  EXPECT_EQ(out.ProxyUsername, in.ProxyUsername);
  EXPECT_EQ(out.ProxyPassword, in.ProxyPassword);
  EXPECT_EQ(out.ProxyScriptURL, in.ProxyScriptURL);
  EXPECT_EQ(out.ProxyByPassList, in.ProxyByPassList);
  EXPECT_EQ(out.CustomHeaderName, in.CustomHeaderName);
  EXPECT_EQ(out.CustomHeaderValue, " 1 ");  // as typed
  // Ties the stored scheme, server and port together in the form the proxy setting takes. User
  // name and password are not part of it.
  EXPECT_EQ(FixedProxyUri(out), "socks5://proxy.local:443");

  // Row numbers and schemes are checked in both directions: choosing a row must store its scheme,
  // and loading that scheme must select the row. Reordering the combo box entries therefore needs
  // the mapping changed with them.
  const std::pair<int, TCefProxyScheme> schemes[] = {{0, psHTTP}, {1, psSOCKS4}, {2, psSOCKS5}};
  for (const auto& [row, scheme] : schemes) {
    frm.ProxySchemeCb.set_active(row);
    frm.StoreTo(out);
    EXPECT_EQ(out.ProxyScheme, scheme);
    TProxyPreferences back;
    back.ProxyScheme = scheme;
    frm.LoadFrom(back);
    EXPECT_EQ(frm.ProxySchemeCb.get_active_row_number(), row);
  }
}

// All or nothing: a refused port leaves every stored value as it was.
TEST_F(TDialogTest, BadPortLeavesEveryProxySettingAsItWas) {
  TPreferencesFrm frm;
  TProxyPreferences prefs;
  // These are the values that must survive. Each one compared at the end, apart from the port, is
  // changed in the dialog to something valid.
  prefs.ProxyType = ProxyAutodetect;
  prefs.ProxyServer = "old server";
  prefs.ProxyPort = 3128;
  prefs.ProxyUsername = "old user";
  prefs.CustomHeaderName = "X-Old";
  frm.LoadFrom(prefs);
  // The enumerator serves as the row number, so the rows of the type box have to stay in the order
  // of the proxy type values.
  frm.ProxyTypeCbx.set_active(ProxyFixedServers);
  frm.ProxyServerEdt.set_text("10.1.1.1");
  // The one unusable entry. If StoreTo assigned fields while still parsing, some of the other new
  // values would already be in prefs when it throws.
  frm.ProxyPortEdt.set_text("");
  frm.ProxyUsernameEdt.set_text("new user");
  frm.HeaderNameEdt.set_text("X-New");
  frm.ProxySchemeCb.set_active(2);
  // A copy taken before the attempt, since StoreTo gets prefs itself by reference.
  const TProxyPreferences before = prefs;
  try {
    frm.StoreTo(prefs);
    // Reached only when StoreTo returns normally; FAIL then leaves the test at once, so the
    // comparisons below are made only after the exception.
    FAIL() << "an empty port was accepted";
  } catch (const EConvertError& e) {
    // The refused text is quoted in the message, and for an empty field that leaves just the two
    // quotes.
    EXPECT_EQ(ErrorBoxText(e.what()), "'' is not a valid integer value.");
  }
  EXPECT_EQ(prefs.ProxyType, before.ProxyType);
  EXPECT_EQ(prefs.ProxyServer, before.ProxyServer);
  EXPECT_EQ(prefs.ProxyPort, before.ProxyPort);
  EXPECT_EQ(prefs.ProxyUsername, before.ProxyUsername);
  EXPECT_EQ(prefs.CustomHeaderName, before.CustomHeaderName);
  EXPECT_EQ(prefs.ProxyScheme, before.ProxyScheme);
}

TEST_F(TDialogTest, UnsupportedProxyTypesAreSaidPlainlyAndFieldsStayEditable) {
  TPreferencesFrm frm;
  // The dialog gets its note from this function, so the test can compare the label with the same
  // source.
  frm.TypeNote = ProxyTypeSupportNote;
  // The type doubles as the row number, 0 to 4. The note has to be empty exactly for the supported
  // types, and the proxy fields checked stay usable whichever type is chosen.
  for (int type = 0; type < 5; ++type) {
    frm.ProxyTypeCbx.set_active(type);
    EXPECT_EQ(frm.ProxyTypeNoteLbl.get_text(), ProxyTypeSupportNote(type)) << type;
    EXPECT_EQ(frm.ProxyTypeNoteLbl.get_text().empty(), IsProxyTypeSupported(type)) << type;
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&frm.ProxyServerEdt),
                           static_cast<Gtk::Widget*>(&frm.ProxyScriptURLEdt),
                           static_cast<Gtk::Widget*>(&frm.ProxySchemeCb)})
      EXPECT_TRUE(w->get_sensitive());
  }
}

TEST_F(TDialogTest, ViewerShowsTheHeaderTextReadOnlyWithWrapAndBothBars) {
  TSimpleTextViewerFrm viewer;
  EXPECT_EQ(viewer.get_title(), "Simple text viewer");
  EXPECT_FALSE(viewer.get_resizable());
  EXPECT_FALSE(viewer.Memo1.get_editable());
  EXPECT_EQ(viewer.Memo1.get_wrap_mode(), Gtk::WRAP_WORD_CHAR);
  // A text view scrolls by itself and needs no viewport between, so its parent is the scrolled
  // window directly. Any other parent gives null here and stops the test before it is used.
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(viewer.Memo1.get_parent());
  ASSERT_NE(scroller, nullptr);
  // Both start as the opposite of what is expected, so the checks pass only on values that
  // get_policy filled in.
  Gtk::PolicyType hBar = Gtk::POLICY_NEVER, vBar = Gtk::POLICY_NEVER;
  scroller->get_policy(hBar, vBar);
  EXPECT_EQ(hBar, Gtk::POLICY_ALWAYS);
  EXPECT_EQ(vBar, Gtk::POLICY_ALWAYS);
  EXPECT_FALSE(scroller->get_overlay_scrolling());  // bars always drawn
  // Only request headers are given. The null response still gets its heading, just without lines
  // below it.
  const HeaderLines request{"Host=127.0.0.1", "X-Test=1"};
  viewer.SetLines(HeaderViewerLines(&request, nullptr));
  const std::string rule(26, '-');
  EXPECT_EQ(viewer.Text(), rule + "\nRequest headers : \n" + rule +
                               "\nHost=127.0.0.1\nX-Test=1\n\n" + rule + "\nResponse headers : \n" +
                               rule);
  // With neither set of headers the two headings remain, separated by one blank line. The
  // comparison with the whole text also shows that SetLines replaces what was there.
  viewer.SetLines(HeaderViewerLines(nullptr, nullptr));
  EXPECT_EQ(viewer.Text(), rule + "\nRequest headers : \n" + rule + "\n\n" + rule +
                               "\nResponse headers : \n" + rule);
  Glib::signal_timeout().connect_once([&] { viewer.close(); }, 100);
  viewer.ShowModal();
  // The size is read after the modal run, when the window has been shown and laid out once.
  int w = 0, h = 0;
  viewer.get_size(w, h);
  EXPECT_EQ(w, 694);
  EXPECT_EQ(h, 572);
}

namespace {

// One answer of the operator: to the save dialog (once it shows the folder) or to the question.
struct TAnswer {
  bool ToQuestion;
  int Response;
};

// Answers the real save dialog and its overwrite question as the operator would, in order,
// and records the question's text.
struct TSaveScript {
  // Answers are used up in order, and Next is the index of the one that is due.
  std::vector<TAnswer> Answers;
  std::string Folder;
  std::size_t Next = 0;
  std::vector<std::string> Questions;

  // Runs from a repeating timer and asks to be continued, so the source lives until Run removes
  // it.
  static gboolean Tick(gpointer data) {
    auto& s = *static_cast<TSaveScript*>(data);
    // Next advances only when Give delivered the answer. Otherwise the same answer is tried again
    // at the next tick.
    if (s.Next < s.Answers.size() && s.Give(s.Answers[s.Next])) {
      ++s.Next;
    } else if (++s.Ticks > kMaxTicks) {
      // A dialog nobody answers would wait for ever: after a generous bound it is closed, and the
      // test fails on what it recorded.
      for (GType type : {GTK_TYPE_MESSAGE_DIALOG, GTK_TYPE_FILE_CHOOSER_DIALOG})
        if (GtkWidget* shown = quillon::test::MappedTopLevel(type))
          gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_DELETE_EVENT);
    }
    return G_SOURCE_CONTINUE;
  }
  // At 20 ms a tick this is about 60 seconds. Only ticks that delivered no answer count, added up
  // over the whole run; from the 3001st on, whatever dialog is shown gets closed.
  static constexpr int kMaxTicks = 3000;
  int Ticks = 0;

  // Returns true once the answer was sent to the dialog it is meant for, and false while that
  // dialog is not ready.
  bool Give(const TAnswer& a) {
    GtkWidget* question = quillon::test::MappedTopLevel(GTK_TYPE_MESSAGE_DIALOG);
    GtkWidget* chooser = quillon::test::MappedTopLevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (a.ToQuestion) {
      if (!question) return false;
      gchar* text = nullptr;
      // g_object_get hands out a copy of the string, which is why it is freed below.
      g_object_get(question, "text", &text, nullptr);
      Questions.push_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(question), a.Response);
      return true;
    }
    // The question appears while the chooser is still mapped, so an answer meant for the chooser
    // must wait until the question is gone.
    if (question || !chooser) return false;
    gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    // The current folder can be null while the chooser has none to report, and then the answer
    // waits for a later tick.
    const bool ready = shown && Folder == shown;
    g_free(shown);
    if (ready) gtk_dialog_response(GTK_DIALOG(chooser), a.Response);
    return ready;
  }

  bool Run(TFileDialog& dialog) {
    // Installed before ExecuteSave, which blocks: the ticks are delivered by the main loop running
    // inside it.
    const guint poll = g_timeout_add(20, &TSaveScript::Tick, this);
    TGtkDialogs dialogs;
    const bool saved = dialogs.ExecuteSave(dialog);
    // The timer holds a plain pointer to this script, so it must be gone before the script goes
    // out of scope.
    g_source_remove(poll);
    // A shortfall means that a dialog the script expected did not appear, such as an overwrite
    // question that was not asked.
    EXPECT_EQ(Next, Answers.size()) << "answers left over";
    return saved;
  }
};

}  // namespace

// The overwrite question is about the name that will be written, after the default extension
// was added: "report" asks about an existing "report.pdf", and an existing "notes" does not
// stop "notes.pdf". No leaves the dialog open for another name.
TEST_F(TDialogTest, SaveAsksAboutTheFinalNameBeforeReplacingIt) {
  TTempFolder dir;
  const std::string folder = dir.Path().string();
  // Two traps: one file has the final name of "report", the other has the bare name "notes" but
  // not its final name "notes.pdf".
  WriteBytes(dir.Path() / "report.pdf", "old report");
  WriteBytes(dir.Path() / "notes", "old notes");
  const std::string replace =
      "A file named \"report.pdf\" already exists. Do you want to replace it?";
  // The cases cover No followed by cancelling the reopened dialog, Yes, and a name whose bare form
  // exists but whose final form is free. The files on disk are shared by all of them.
  const struct {
    const char* Name;
    std::vector<TAnswer> Answers;
    std::vector<std::string> Questions;
    std::optional<std::string> Saved;  // the final name, or nothing for no file
  } cases[] = {
      {"report",
       {{false, GTK_RESPONSE_ACCEPT}, {true, GTK_RESPONSE_NO}, {false, GTK_RESPONSE_CANCEL}},
       {replace},
       std::nullopt},
      {"report", {{false, GTK_RESPONSE_ACCEPT}, {true, GTK_RESPONSE_YES}}, {replace}, "report.pdf"},
      {"notes", {{false, GTK_RESPONSE_ACCEPT}}, {}, "notes.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileDialog dialog{"Save As", "PDF files (*.pdf)|*.pdf", "pdf", c.Name, folder};
    // Positional initialisation in member order: answers, folder, Next, questions, Ticks. The
    // static kMaxTicks takes no place in it, but a new data member would shift the list.
    TSaveScript script{c.Answers, folder, 0, {}, 0};
    const bool saved = script.Run(dialog);
    EXPECT_EQ(script.Questions, c.Questions);
    EXPECT_EQ(saved, c.Saved.has_value());
    // The resulting file name is compared only when a save is expected; after a cancel it is left
    // unchecked.
    if (c.Saved) {
      EXPECT_EQ(dialog.FileName, (dir.Path() / *c.Saved).string());
    }
  }
}
