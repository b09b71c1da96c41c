// The operator tools in the real main window: no context menu in the main view, the page
// commands triggered from outside over the session bus (gapplication and gdbus as separate
// processes), the header capture and viewer, a download, the proxy and custom header through
// the preferences dialog, PDF, zoom and host resolution. Modal dialogs are answered through the
// window's dialog seams. The program is started once; the cases run in order.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "DownloadFolder.h"
#include "E2eSupport.h"
#include "LoopbackNet.h"
#include "NetworkRoundTrip.h"
#include "PageCommandActions.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "uQuillon.h"

namespace quillon::test {
namespace {

// The hidden paragraph and the HTML comment tell the two copy commands apart: the comment must
// turn up in the copied HTML, and the hidden words must be missing from the copied text. openPopup
// returns a string so that the test can see whether the window was allowed.
const char* kStartPage = R"(<!doctype html><html><head><title>Start</title></head>
<body><p id="shown">Visible words of the start page</p>
<p style="display:none">Hidden words</p><!-- marker-comment-7 -->
<script>function openPopup() { return window.open('/popup.html', 'pop', 'width=300,height=200') ? 'opened' : 'blocked'; }</script>
</body></html>)";
const char* kFramesPage = R"(<!doctype html><html><body>Frames
<iframe name="first" src="/inner.html"></iframe><iframe name="second" src="/inner.html"></iframe>
</body></html>)";
const char* kInnerPage = "<!doctype html><html><body>Inner</body></html>";
const char* kPopupPage = "<!doctype html><html><body>Popup page text</body></html>";

// The texts the header viewer showed, in order.
struct TViewerRecord {
  std::vector<std::string> ViewerTexts;
};

// Reads the file byte for byte, so sizes and signatures can be compared. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The clipboard's text as its owner offers it (reading it as text would turn CR LF into LF).
std::string ClipboardText() {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern_static_string("UTF8_STRING"));
  // An empty clipboard, or one whose owner offers no UTF8_STRING, reads the same as an empty text.
  if (!data) return "";
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  // GTK reports a failed transfer with a negative length, which would turn into a huge size if it
  // were passed on unchecked.
  std::string result(reinterpret_cast<const char*>(bytes), length > 0 ? length : 0);
  gtk_selection_data_free(data);
  return result;
}

void SetClipboard(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
}

// Runs a command as a separate process while the main loop keeps running (the window answers
// the bus from it); true when it exited with status 0.
bool RunCommand(const std::vector<std::string>& args) {
  // Borrows the strings of args, which therefore must not change until the process is started; the
  // array needs the closing null pointer that g_subprocess_newv looks for.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
  if (!process) {
    ADD_FAILURE() << args[0] << ": " << error->message;
    g_error_free(error);
    return false;
  }
  struct TWait {
    bool Done = false;
    bool Ok = false;
  };
  // On the heap because the callback may come after RunUntil has given up. It is deleted only once
  // the callback has run; after a timeout it stays allocated, so that a late callback still writes
  // to valid memory.
  auto* wait = new TWait;
  g_subprocess_wait_check_async(
      process, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<TWait*>(data);
        // True only for a normal exit with status 0; a signal or another status gives false. Done
        // is set last, since RunUntil ends on it and Ok is read right after.
        w->Ok = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, nullptr);
        w->Done = true;
      },
      wait);
  const bool finished = RunUntil([wait] { return wait->Done; });
  const bool ok = finished && wait->Ok;
  if (finished) delete wait;
  // Gives up only this function's reference; the pending wait holds its own until it has finished.
  g_object_unref(process);
  return ok;
}

class TOperatorToolsTest : public TWindowFixture {
 public:
  // Builds the program once for the whole suite, so its window, clipboard, dialog records and
  // settings carry over from case to case. The steps are ordered: the commands must be posted
  // before StartMainProcess creates the view, and their results are kept in BeforeView, because
  // the view is already there when the first case runs.
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(CreateProgram(kStartPage, {{kLoginPath, kInnerPage},
                                                       {"/frames.html", kFramesPage},
                                                       {"/inner.html", kInnerPage},
                                                       {"/popup.html", kPopupPage},
                                                       {"/plain.html", kInnerPage}}));
    Forms = new TViewerRecord();
    // Looks at each form the window shows and keeps the text of the header viewers only. Tests
    // notice a new viewer by the growing size of ViewerTexts, so entries are never removed.
    Dialogs->OnForm = [](TModalForm& form) {
      if (auto* viewer = dynamic_cast<TSimpleTextViewerFrm*>(&form))
        Forms->ViewerTexts.push_back(viewer->Text());
    };
    Window->show();
    // Before the view exists: the frame list leaves the clipboard alone and the viewer shows
    // the headings only.
    SetClipboard("untouched");
    Window->PostMessage(MSG_COPY_FRAME_IDS);
    Window->PostMessage(MSG_SHOW_HEADERS);
    RunPending();
    BeforeView.Clipboard = ClipboardText();
    // A placeholder that tells a viewer that never opened from one that opened with an empty text.
    BeforeView.Viewer = Forms->ViewerTexts.empty() ? "(not shown)" : Forms->ViewerTexts.back();
    ASSERT_TRUE(Runtime->StartMainProcess());
    ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  }

  static void TearDownTestSuite() {
    // The program goes first, because OnForm writes through Forms; only then may the record be
    // deleted.
    TWindowFixture::TearDownTestSuite();
    delete Forms;
    Forms = nullptr;
  }

  static std::filesystem::path Temp(const std::string& name) { return Folder->Path() / name; }

  // Triggers a page command from another process, as support would.
  static bool Gapplication(const std::string& action) {
    return RunCommand({"gapplication", "action", Parts(*Window).BusActions()->BusName(), action});
  }
  static bool Gdbus(const std::string& action) {
    return RunCommand({"gdbus", "call", "--session", "--dest",
                       Parts(*Window).BusActions()->BusName(), "--object-path",
                       Parts(*Window).BusActions()->ObjectPath(), "--method",
                       "org.gtk.Actions.Activate", action, "[]", "{}"});
  }
  static std::size_t MessageCount() { return Dialogs->Messages.size(); }
  static bool MessageShownAfter(std::size_t count) { return Dialogs->Messages.size() > count; }

  static TViewerRecord* Forms;
  static struct TBeforeView {
    std::string Clipboard;
    std::string Viewer;
  } BeforeView;
};

TViewerRecord* TOperatorToolsTest::Forms = nullptr;
TOperatorToolsTest::TBeforeView TOperatorToolsTest::BeforeView;

// The parentheses matter: braces would choose the character-list constructor and give a string of
// two characters instead of 26 dashes.
const std::string kRule(26, '-');

TEST_F(TOperatorToolsTest, BeforeTheViewExistsCommandsChangeNothing) {
  EXPECT_EQ(BeforeView.Clipboard, "untouched");
  // Both headings with nothing under them: the viewer opens even without a view, but has no
  // captured lines to show.
  EXPECT_EQ(BeforeView.Viewer, kRule + "\nRequest headers : \n" + kRule + "\n\n" + kRule +
                                   "\nResponse headers : \n" + kRule);
}

TEST_F(TOperatorToolsTest, EachInstanceOwnsABusNameWithItsProcessId) {
  ASSERT_NE(Parts(*Window).BusActions(), nullptr);
  ASSERT_TRUE(Parts(*Window).BusActions()->Registered()) << Parts(*Window).BusActions()->Problem();
  const std::string name = "org.quillon.Terminal.p" + std::to_string(getpid());
  EXPECT_EQ(Parts(*Window).BusActions()->BusName(), name);
  EXPECT_EQ(Parts(*Window).BusActions()->ObjectPath(),
            "/org/quillon/Terminal/p" + std::to_string(getpid()));
  // Listed on the bus as support finds it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(names, nullptr);
  const std::string listed = g_variant_print(names, FALSE);
  g_variant_unref(names);
  g_object_unref(bus);
  EXPECT_NE(listed.find("'" + name + "'"), std::string::npos) << listed;
}

// A click of button as the window system delivers it, at (x, y) of the view.
void Click(WebKitWebView* view, double x, double y, guint button) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = button;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

int gMenuRequests = 0;
// An emission hook sees the signal on every web view, and does so even when a connected handler
// stops the emission. That makes it proof that a click led to a menu request. Returning TRUE keeps
// the hook installed for the next one.
gboolean CountMenuRequest(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  ++gMenuRequests;
  return TRUE;
}

// GTK puts an open menu into a top-level window of its own as the only child, so visible
// top-levels are searched for one. A menu that is found is also closed, so it does not keep its
// grab during the following checks.
bool MenuShown() {
  bool shown = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    GtkWidget* child = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    if (gtk_widget_get_visible(top) && child && GTK_IS_MENU(child)) {
      shown = true;
      gtk_menu_popdown(GTK_MENU(child));
    }
  }
  g_list_free(tops);
  return shown;
}

TEST_F(TOperatorToolsTest, RightClickOpensNoMenuInTheMainViewButPopupsKeepTheirs) {
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(signal, 0, CountMenuRequest, nullptr, nullptr);
  // A handler after the window's: reached only if the window let the menu through (it then
  // keeps the menu closed, as an open menu would grab the display other tests share).
  int reached = 0;
  // A handler that returns TRUE ends the emission of this signal. As this one was connected after
  // the window's, reached stays 0 exactly as long as the window's handler claims the request.
  const gulong later =
      g_signal_connect(View(), "context-menu",
                       G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                      WebKitHitTestResult*, gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return TRUE;
                       }),
                       &reached);
  // Over text, and over nothing.
  for (auto [x, y] : {std::pair{20.0, 20.0}, std::pair{400.0, 300.0}}) {
    // Waiting for the count to rise proves that the engine did ask for a menu; without it the
    // checks below would also pass if the click had gone nowhere.
    const int before = gMenuRequests;
    Click(View(), x, y, 3);
    ASSERT_TRUE(RunUntil([&] { return gMenuRequests > before; }));
    RunPending();
    EXPECT_FALSE(MenuShown());
  }
  EXPECT_EQ(reached, 0);
  // The handler holds the address of the local variable reached, and the view outlives this case.
  g_signal_handler_disconnect(View(), later);

  ASSERT_EQ(RunScript(View(), "openPopup()"), std::optional<std::string>("opened"));
  WebKitWebView* popup = nullptr;
  // The pop-up is recognised as a web view in a top-level window that is not the main view. It
  // must be mapped and done loading, as the click needs a window on screen and a page to land on.
  ASSERT_TRUE(RunUntil([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
      if (child && WEBKIT_IS_WEB_VIEW(child) && WEBKIT_WEB_VIEW(child) != View() &&
          gtk_widget_get_mapped(child) && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(child)))
        popup = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(tops);
    return popup != nullptr;
  }));
  // The pop-up's menu reaches a later handler with the engine's items; that handler keeps it
  // from opening (an open menu would grab the display other tests share).
  int items = -1;
  g_signal_connect(popup, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer count) -> gboolean {
                     *static_cast<int*>(count) =
                         static_cast<int>(webkit_context_menu_get_n_items(menu));
                     return TRUE;
                   }),
                   &items);
  Click(popup, 20, 20, 3);
  ASSERT_TRUE(RunUntil([&] { return items >= 0; }));
  EXPECT_GT(items, 0);
  g_signal_remove_emission_hook(signal, hook);
  // Destroying the pop-up also ends its handler, which points at the local variable items.
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(popup)));
  RunPending();
}

TEST_F(TOperatorToolsTest, CopyHtmlAndTextFromOutsidePutThePageOnTheClipboard) {
  Load(StartPageUrl(*Server));
  SetClipboard("before");
  ASSERT_TRUE(Gapplication("copy-html"));
  // The command returns before the page has answered, so the clipboard is polled until the text
  // set beforehand is gone.
  ASSERT_TRUE(RunUntil([] { return ClipboardText() != "before"; }));
  const std::string html = ClipboardText();
  // The page was served with a lower-case doctype, so the upper-case one shows that the document
  // as the engine writes it out is copied, not the bytes received.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html;
  EXPECT_NE(html.find("<!-- marker-comment-7 -->"), std::string::npos) << html;

  ASSERT_TRUE(Gapplication("copy-text"));
  // Compared with the HTML just copied, because that is what the clipboard holds until the text
  // arrives.
  ASSERT_TRUE(RunUntil([&] { return ClipboardText() != html; }));
  const std::string text = ClipboardText();
  EXPECT_NE(text.find("Visible words of the start page"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hidden words"), std::string::npos) << text;
}

TEST_F(TOperatorToolsTest, FrameIdsAndNamesGiveOneLinePerFrame) {
  Load(Server->Url("/frames.html"));
  SetClipboard("before");
  ASSERT_TRUE(Gdbus("copy-frame-ids"));
  ASSERT_TRUE(RunUntil([] { return ClipboardText() != "before"; }));
  const std::string ids = ClipboardText();
  // Three lines for the main frame and its two iframes. The pattern allows a minus sign but
  // neither 0 nor leading zeros, and asks for CR LF after each line, the last included.
  EXPECT_TRUE(std::regex_match(ids, std::regex("(-?[1-9][0-9]*\r\n){3}"))) << ids;

  ASSERT_TRUE(Gdbus("copy-frame-names"));
  ASSERT_TRUE(RunUntil([&] { return ClipboardText() != ids; }));
  // The main frame first (unnamed: an empty line), then the frames in the engine's order.
  const std::string names = ClipboardText();
  EXPECT_TRUE(names == "\r\nfirst\r\nsecond\r\n" || names == "\r\nsecond\r\nfirst\r\n") << names;
}

TEST_F(TOperatorToolsTest, PreferencesAreSavedToTheChosenFile) {
  const auto path = Temp("prefs.txt");
  // The answers are used up in order: the first command gets the cancel, the second the path. The
  // single extra message checked below therefore shows that the cancelled one stayed silent.
  Dialogs->FileAnswers.push_back(std::nullopt);  // cancelled: nothing happens
  Dialogs->FileAnswers.push_back(path.string());
  const std::size_t messages = MessageCount();
  ASSERT_TRUE(Gapplication("save-preferences"));
  ASSERT_TRUE(Gapplication("save-preferences"));
  ASSERT_TRUE(RunUntil([&] { return MessageShownAfter(messages); }));
  EXPECT_EQ(Dialogs->Messages.back().Text, "The preferences file was generated successfully");
  EXPECT_EQ(Dialogs->Messages.back().Kind, TMessageKind::Plain);
  EXPECT_EQ(MessageCount(), messages + 1);
  const TFileDialog& shown = Dialogs->FileDialogs.back();
  EXPECT_EQ(shown.DefaultExt, "txt");
  EXPECT_EQ(shown.Filter, "Text files (*.txt)|*.TXT");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("[Proxy]"), std::string::npos) << text;
}

TEST_F(TOperatorToolsTest, CustomHeaderIsCapturedAndShownForTheMainFrameOnly) {
  // Each response names its path; the page and the frame fetch after their load, the frame
  // last.
  TLoopbackHttpServer server([](const std::string& path) {
    std::string body = "data";
    if (path == "/headers.html")
      body =
          "<!doctype html><html><body><iframe src='/frame.html'></iframe><script>"
          "addEventListener('load', () => fetch('/main-data.txt'));</script></body></html>";
    if (path == "/frame.html")
      body =
          "<!doctype html><html><body><script>addEventListener('load', () => "
          "setTimeout(() => fetch('/frame-data.txt'), 300));</script></body></html>";
    return HttpResponse(body, "text/html", "X-Resource: " + path + "\r\n");
  });
  // Queued before the dialog is opened, because the step plays the user: it fills in the fields
  // and returns the button pressed.
  Dialogs->FormSteps.push_back([](TModalForm& form) {
    auto& prefs = dynamic_cast<TPreferencesFrm&>(form);
    prefs.HeaderNameEdt.set_text("X-Test");
    prefs.HeaderValueEdt.set_text("1");
    return TModalResult::Ok;
  });
  Parts(*Window).Preferences1Click();
  EXPECT_EQ(Parts(*Window).Chromium1.ProxyPrefs.CustomHeaderName, "X-Test");

  Load(server.Url("/headers.html"));
  auto has = [](const THeaderCapture& list, const std::string& line) {
    auto lines = list.Lines();
    return std::find(lines->begin(), lines->end(), line) != lines->end();
  };
  // The page's own fetch must be in the list first: it shows that capturing works, without which
  // the later check for missing frame lines would prove nothing.
  ASSERT_TRUE(RunUntil([&] { return has(*Parts(*Window).FResponse, "X-Resource=/main-data.txt"); }))
      << "the page's own fetch";
  // The server's record is asked here, since the frame's fetch is expected to be absent from the
  // window's lists and so cannot be awaited there.
  ASSERT_TRUE(RunUntil([&] {
    auto paths = server.Paths();
    return std::find(paths.begin(), paths.end(), "/frame-data.txt") != paths.end();
  }));
  // The frame's later fetch has had every chance to reach the lists.
  RunUntil([] { return false; }, std::chrono::milliseconds(800));
  EXPECT_TRUE(has(*Parts(*Window).FResponse, "X-Resource=/main-data.txt"));
  EXPECT_TRUE(has(*Parts(*Window).FRequest, "X-Test=1"));
  for (const auto& line : *Parts(*Window).FRequest->Lines())
    EXPECT_EQ(line.find("frame"), std::string::npos) << line;

  // The viewer has already been shown during the suite's start, so only a growing count tells that
  // this command opened it.
  const std::size_t shown = Forms->ViewerTexts.size();
  ASSERT_TRUE(Gapplication("show-headers"));
  ASSERT_TRUE(RunUntil([&] { return Forms->ViewerTexts.size() > shown; }));
  const std::string viewer = Forms->ViewerTexts.back();
  EXPECT_EQ(viewer.rfind(kRule + "\nRequest headers : \n" + kRule + "\n", 0), 0u) << viewer;
  EXPECT_NE(viewer.find("\n\n" + kRule + "\nResponse headers : \n" + kRule + "\n"),
            std::string::npos);
  EXPECT_NE(viewer.find("X-Resource=/main-data.txt"), std::string::npos);
}

TEST_F(TOperatorToolsTest, DownloadLandsWhereTheDialogSaidWithProgressInTheStatusBar) {
  const std::string body(300 * 1024, 'x');
  TLoopbackHttpServer server([&](const std::string&) {
    return HttpResponse(body, "application/vnd.ms-excel",
                        "Content-Disposition: attachment; filename=\"report.xls\"\r\n");
  });
  const auto target = Temp("saved.xls");
  Dialogs->FileAnswers.push_back(target.string());
  std::vector<std::string> texts;
  auto* label = dynamic_cast<Gtk::Label*>(Parts(*Window).StatusBar1->Bar().get_children()[1]);
  auto watch = label->property_label().signal_changed().connect([&] { texts.push_back(Panel(1)); });
  const std::size_t dialogs = Dialogs->FileDialogs.size();
  Parts(*Window).Chromium1.LoadURL(server.Url("/report.xls"));
  ASSERT_TRUE(RunUntil([&] { return Panel(1) == target.string() + " completed"; }));
  watch.disconnect();
  ASSERT_EQ(Dialogs->FileDialogs.size(), dialogs + 1);
  const TFileDialog& shown = Dialogs->FileDialogs.back();
  EXPECT_EQ(shown.Title, "下载文件");
  EXPECT_EQ(shown.Filter, "Excel文件(*.xls)|*.xls");
  EXPECT_EQ(shown.DefaultExt, ".xls");
  EXPECT_EQ(shown.FileName, "report.xls");
  EXPECT_EQ(shown.InitialDir, DownloadFolder().string());
  EXPECT_EQ(ReadFile(target), body);
  const std::regex progress(
      std::regex_replace(target.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      " : [0-9]+%");
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [&](const std::string& t) { return std::regex_match(t, progress); }))
      << "no progress text among " << texts.size();
}

TEST_F(TOperatorToolsTest, SnapshotIsABitmapOfTheViewsSizeThroughTheSharedDialog) {
  Load(StartPageUrl(*Server));
  const auto path = Temp("snap.bmp");
  Dialogs->FileAnswers.push_back(path.string());
  ASSERT_TRUE(Gapplication("take-snapshot"));
  // A bitmap file starts with a 14-byte file header and a 40-byte info header, so more than 54
  // bytes means that pixel data has begun to arrive.
  ASSERT_TRUE(
      RunUntil([&] { return std::filesystem::exists(path) && ReadFile(path).size() > 54; }));
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  // After the download the dialog keeps its title and file, with the bitmap filter.
  const TFileDialog& shown = Dialogs->FileDialogs.back();
  EXPECT_EQ(shown.Title, "下载文件");
  // This name was left by the download case, so this case depends on that one having run before it
  // in the same program.
  EXPECT_EQ(shown.FileName, Temp("saved.xls").string());
  EXPECT_EQ(shown.Filter, "Bitmap files (*.bmp)|*.BMP");
  EXPECT_EQ(shown.DefaultExt, "bmp");
  const std::string bmp = ReadFile(path);
  // Reads a little-endian 32-bit number, whatever the byte order of the machine: the bytes 90 01
  // 00 00 (hex) give 400. Each char goes through uint8_t first, as a negative char would otherwise
  // fill the upper bits with ones.
  auto le32 = [&](std::size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24);
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(18), gtk_widget_get_allocated_width(GTK_WIDGET(View())));
  // Offset 18 holds the width and offset 22 the height. The height may be negative, which in a
  // bitmap means that the rows run from top to bottom, so only its size is compared.
  EXPECT_EQ(std::abs(le32(22)), gtk_widget_get_allocated_height(GTK_WIDGET(View())));
}

// A type the view cannot show, sent without any hint to save it, reaches the save dialog
// however the navigation to it began; the view stays on its page.
TEST_F(TOperatorToolsTest, EveryWayToAFileTheViewCannotShowReachesTheSaveDialog) {
  const std::string body = "sheet-bytes";
  // Sends the same bytes for each path except /moved, which redirects. No Content-Disposition is
  // sent, so the suggested file name has to come from the URL, and for the redirect from the URL
  // it ends at.
  TLoopbackHttpServer server([&](const std::string& target) {
    if (target == "/moved")
      return std::string(
          "HTTP/1.1 302 Found\r\nLocation: /moved.xls\r\nContent-Length: "
          "0\r\nConnection: close\r\n\r\n");
    return HttpResponse(body, "application/vnd.ms-excel");
  });
  // The link is a block of 300 by 100 pixels in a page without margin, so the click at (50, 50) is
  // sure to hit it. A served page takes precedence over the handler.
  server.Serve("/list.html",
               R"(<!doctype html><html><body style="margin:0">)"
               R"(<a id="link" href="/link.xls" style="display:block;width:300px;height:100px">)"
               R"(Sheet</a></body></html>)");
  const std::string page = server.Url("/list.html");
  // How labels the case in failures, File is the name the dialog must suggest, and Go starts the
  // navigation. The link and script cases rely on the list page being loaded at that moment.
  struct TCase {
    const char* How;
    const char* File;
    std::function<void()> Go;
  } cases[] = {
      {"link", "link.xls", [] { Click(View(), 50, 50, 1); }},
      {"address box", "typed.xls",
       [&] {
         Parts(*Window).URLCbx->get_entry()->set_text(server.Url("/typed.xls"));
         Window->GoBtnClick();
       }},
      {"script", "script.xls",
       [] { Parts(*Window).Chromium1.ExecuteJavaScript("location.href = '/script.xls'"); }},
      {"redirect", "moved.xls", [&] { Parts(*Window).Chromium1.LoadURL(server.Url("/moved")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.How);
    // Loaded anew for each case, so that every navigation starts from the same page and the final
    // check that the view stayed there means something.
    Load(page);
    // A separate target per case: the status bar still shows the previous download as completed,
    // and the same path would end the wait at once.
    const auto target = Temp(std::string("got-") + c.File);
    Dialogs->FileAnswers.push_back(target.string());
    const std::size_t dialogs = Dialogs->FileDialogs.size();
    c.Go();
    ASSERT_TRUE(RunUntil([&] { return Panel(1) == target.string() + " completed"; }))
        << "status: " << Panel(1);
    ASSERT_EQ(Dialogs->FileDialogs.size(), dialogs + 1);
    EXPECT_EQ(Dialogs->FileDialogs.back().FileName, c.File);
    EXPECT_EQ(ReadFile(target), body);
    EXPECT_EQ(Parts(*Window).Chromium1.DocumentURL(), page);
  }
}

TEST_F(TOperatorToolsTest, PrintToPdfWritesAPdfAndSaysSo) {
  const auto path = Temp("page.pdf");
  Dialogs->FileAnswers.push_back(path.string());
  const std::size_t messages = MessageCount();
  Parts(*Window).PrintinPDF1Click();
  // The file is written in the background; the message marks its end, so the file is read only
  // after it.
  ASSERT_TRUE(RunUntil([&] { return MessageShownAfter(messages); }));
  EXPECT_EQ(Dialogs->Messages.back().Text, "The PDF file was generated successfully");
  EXPECT_EQ(ReadFile(path).substr(0, 5), "%PDF-");
  EXPECT_EQ(Dialogs->FileDialogs.back().Filter, "PDF files (*.pdf)|*.PDF");

  // Cancelled: no file, no message.
  Dialogs->FileAnswers.push_back(std::nullopt);
  Parts(*Window).PrintinPDF1Click();
  RunPending();
  EXPECT_EQ(MessageCount(), messages + 1);
}

TEST_F(TOperatorToolsTest, OpenFileLoadsTheChosenFileEvenInAFolderWithBlanks) {
  const auto folder = Temp("folder with blanks");
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "local page.html")
      << "<!doctype html><html><head><title>Local file</title></head><body>Local</body></html>";
  Dialogs->FileAnswers.push_back((folder / "local page.html").string());
  Parts(*Window).Openfile1Click();
  EXPECT_EQ(Dialogs->FileDialogs.back().Filter,
            "HTML files|*.htm;*.html|Text files|*.txt|PDF files|*.pdf|Image files|*.jpg;*.jpeg;*."
            "png;*.bmp;*.gif");
  ASSERT_TRUE(RunUntil([] {
    // Both conditions are needed: the title can be set while the page is still loading. g_strcmp0
    // also accepts the null title of a view that has none yet.
    return g_strcmp0(webkit_web_view_get_title(View()), "Local file") == 0 &&
           !webkit_web_view_is_loading(View());
  }));
  // The file name is turned into a URI for the comparison, with blanks escaped: "local page.html"
  // ends up as "local%20page.html".
  GCharPtr expected(g_filename_to_uri((folder / "local page.html").c_str(), nullptr, nullptr));
  EXPECT_EQ(Parts(*Window).Chromium1.DocumentURL(), expected.get());
}

TEST_F(TOperatorToolsTest, ZoomStopsAtBothEndsAndResetsToHundred) {
  // 30 steps are more than the way to either end takes, so the surplus ones show that the value
  // stops there. The percentage and the engine's factor are checked together: 500 goes with 5.0,
  // and 25 with 0.25.
  for (int i = 0; i < 30; ++i) Parts(*Window).Inczoom1Click();
  EXPECT_EQ(Parts(*Window).Chromium1.ZoomPercent(), 500);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 5.0);
  for (int i = 0; i < 30; ++i) Parts(*Window).Deczoom1Click();
  EXPECT_EQ(Parts(*Window).Chromium1.ZoomPercent(), 25);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 0.25);
  Parts(*Window).Resetzoom1Click();
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.0);
}

TEST_F(TOperatorToolsTest, ResolveHostShowsAddressesOrTheErrorCode) {
  // Expected is compared as the start of the message. For localhost that leaves the addresses
  // open, since a machine may resolve it to IPv4, IPv6 or both; the separate check below asks for
  // at least one of them.
  struct TCase {
    std::optional<std::string> Answer;  // nothing: cancel, which resolves the default
    std::string Expected;
  } cases[] = {
      {"http://localhost/", "Resolved IPs : "},
      {"http://no-such-host.invalid/",
       "There was a problem resolving the host.\r\nError code : -105"},
      {std::nullopt, "Resolved IPs : 127.0.0.1"},
  };
  for (const auto& c : cases) {
    Dialogs->InputAnswers.push_back(c.Answer);
    const std::size_t messages = MessageCount();
    Parts(*Window).Resolvehost1Click();
    ASSERT_TRUE(RunUntil([&] { return MessageShownAfter(messages); }));
    const std::string shown = Dialogs->Messages.back().Text;
    if (c.Answer == std::optional<std::string>("http://localhost/")) {
      EXPECT_TRUE(shown.find("127.0.0.1") != std::string::npos ||
                  shown.find("::1") != std::string::npos)
          << shown;
    }
    EXPECT_EQ(shown.rfind(c.Expected, 0), 0u) << shown;
  }
  EXPECT_EQ(Dialogs->InputDefaults.back(), "Resolve host|URL :|" + StartPageUrl(*Server));
}

// Fills the preferences dialog's proxy part and presses Ok.
std::function<TModalResult(TModalForm&)> ProxyStep(int type, int scheme, const std::string& port,
                                                   const std::string& scriptUrl = "") {
  return [=](TModalForm& form) {
    auto& prefs = dynamic_cast<TPreferencesFrm&>(form);
    prefs.ProxyTypeCbx.set_active(type);
    prefs.ProxySchemeCb.set_active(scheme);
    prefs.ProxyServerEdt.set_text("127.0.0.1");
    prefs.ProxyPortEdt.set_text(port);
    prefs.ProxyScriptURLEdt.set_text(scriptUrl);
    return TModalResult::Ok;
  };
}

TEST_F(TOperatorToolsTest, FixedServersSendTheNextLoadThroughTheProxyAndDirectGoesAround) {
  // Both proxies run during all steps, so each load can be checked against the one that must carry
  // it and also against the one that must not.
  THttpProxy http;
  TSocks5Proxy socks;
  TLoopbackProxy* const proxies[] = {&http, &socks};
  struct TStep {
    const char* What;
    int Type;
    int Scheme;
    TLoopbackProxy* Proxy;  // null: no proxy may carry the load
  } steps[] = {
      {"http proxy", 3, 0, &http},
      {"direct", 0, 0, nullptr},
      {"socks5 proxy", 3, 2, &socks},
      {"direct again", 0, 0, nullptr},
  };
  // Each load asks for a page of its own, so what an earlier load still sends (keep-alive,
  // favicon, preconnect) is not taken for this one's.
  const auto loadAndCheck = [&](const std::string& what, const std::string& url,
                                const TLoopbackProxy* expected) {
    // Hits ignores the query, so it counts all loads of the page together, and the growth shows
    // that this one reached the server by whatever way. The proxies are asked for the full URL,
    // which differs from load to load.
    const int hitsBefore = Server->Hits("/plain.html");
    Load(url);
    EXPECT_GT(Server->Hits("/plain.html"), hitsBefore) << what;
    // Holds for both kinds of step: with an expected proxy only that one may have carried the URL,
    // and with null the comparison is false for each, so neither may.
    for (const TLoopbackProxy* proxy : proxies)
      EXPECT_EQ(proxy->Carried(url), proxy == expected)
          << what << " via " << (proxy == &http ? "http" : "socks5") << " proxy, which carried:\n"
          << proxy->UrlList();
  };
  int n = 0;
  for (const auto& step : steps) {
    // A direct step still fills in the port field, because the dialog's port has to be a number,
    // as the refused empty one below shows; 80 merely serves as a valid value.
    const int port = step.Proxy ? step.Proxy->Port() : 80;
    Dialogs->FormSteps.push_back(ProxyStep(step.Type, step.Scheme, std::to_string(port)));
    Parts(*Window).Preferences1Click();
    ASSERT_TRUE(AwaitNetworkRoundTrip(Runtime->DataManager()));
    loadAndCheck(step.What, Server->Url("/plain.html?" + std::to_string(++n)), step.Proxy);
  }

  // An emptied port is refused with the conversion error and nothing is handed over: the
  // next load still goes around the proxy.
  const std::size_t messages = MessageCount();
  // Chosen right after a direct step: if the refused dialog handed over its HTTP proxy type all
  // the same, the next load would no longer go direct and the check would notice.
  Dialogs->FormSteps.push_back(ProxyStep(3, 0, ""));
  Parts(*Window).Preferences1Click();
  ASSERT_EQ(MessageCount(), messages + 1);
  EXPECT_EQ(Dialogs->Messages.back().Text, "'' is not a valid integer value.");
  EXPECT_EQ(Dialogs->Messages.back().Kind, TMessageKind::Error);
  ASSERT_TRUE(AwaitNetworkRoundTrip(Runtime->DataManager()));
  loadAndCheck("after the refused port", Server->Url("/plain.html?after-error"), nullptr);
}

TEST_F(TOperatorToolsTest, APacScriptChosenInTheDialogRoutesEachLoadAsItSays) {
  THttpProxy http;
  Server->Serve("/proxy.pac",
                "function FindProxyForURL(url, host) {\n"
                "  return url.indexOf('via=proxy') >= 0 ? 'PROXY 127.0.0.1:" +
                    std::to_string(http.Port()) + "' : 'DIRECT'; }");
  const std::string proxied = Server->Url("/plain.html?via=proxy");
  const std::string direct = Server->Url("/plain.html?direct");
  Dialogs->FormSteps.push_back(ProxyStep(4, 0, "80", Server->Url("/proxy.pac")));
  Parts(*Window).Preferences1Click();
  ASSERT_EQ(Parts(*Window).Chromium1.ProxyPrefs.ProxyType, 4);
  ASSERT_TRUE(AwaitNetworkRoundTrip(Runtime->DataManager()));
  Load(proxied);
  Load(direct);
  EXPECT_TRUE(http.Carried(proxied)) << http.UrlList();
  EXPECT_FALSE(http.Carried(direct)) << http.UrlList();
  EXPECT_GE(Server->Hits("/proxy.pac"), 1);

  // Back to Direct: the proxy the script named sees nothing more.
  Dialogs->FormSteps.push_back(ProxyStep(0, 0, "80"));
  Parts(*Window).Preferences1Click();
  ASSERT_TRUE(AwaitNetworkRoundTrip(Runtime->DataManager()));
  const std::string after = Server->Url("/plain.html?via=proxy&after");
  Load(after);
  EXPECT_FALSE(http.Carried(after)) << http.UrlList();
}

}  // namespace
}  // namespace quillon::test
