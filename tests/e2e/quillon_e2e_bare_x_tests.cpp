// The terminal as the only client of a bare X server (a kiosk without a window manager) on a
// 1024x768 screen: a pop-up that never closes itself closes with each of Escape, Ctrl+W and
// Alt+F4, appears centred over the main window and gives the page back the keys; leaving full
// screen fills the work area again; the save, open, print, preferences and header dialogs and
// a message box lie wholly inside the screen, also where the file chooser remembers a size
// larger than it. Keys are typed with XTest on the display's keyboard.
#include <cstdlib>

#include "BareXDisplay.h"
#include "BridgeProgram.h"
#include "TGtkDialogs.h"
#include "WindowParts.h"
#include "uPreferences.h"
#include "uSimpleTextViewer.h"

// Xlib's macros clash with gtest's and gtkmm's names: after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace quillon::test {
namespace {

const char* kPayPage = R"(<!doctype html><html><head><title>Payment</title></head><body>
<input id="note">
<script>
function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused: ' + e); }
function leaveFs() { return document.exitFullscreen().then(() => 'out', e => 'refused: ' + e); }
function openPopup() { return window.open('/receipt.html', 'receipt', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script></body></html>)";
const char* kReceiptPage =
    "<!doctype html><html><head><title>Receipt</title></head><body>Receipt</body></html>";

constexpr int kW = TBareXDisplay::kWidth;
constexpr int kH = TBareXDisplay::kHeight;

GdkRectangle Frame(GtkWidget* window) {
  GdkRectangle frame{-1, -1, 0, 0};
  if (GdkWindow* own = gtk_widget_get_window(window)) gdk_window_get_frame_extents(own, &frame);
  return frame;
}

bool OnScreen(const GdkRectangle& r) {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= kW &&
         r.y + r.height <= kH;
}

std::string Text(const GdkRectangle& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
         "+" + std::to_string(r.y);
}

class TBareXTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    X = std::make_unique<TBareXDisplay>();
    ASSERT_TRUE(X->Running()) << X->Error();
    setenv("DISPLAY", X->Name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    // The file chooser remembers its size in GSettings: one larger than the screen.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default())
      if (GSettingsSchema* schema =
              g_settings_schema_source_lookup(source, "org.gtk.Settings.FileChooser", TRUE)) {
        GRef<GSettings> settings =
            GRef<GSettings>::Adopt(g_settings_new("org.gtk.Settings.FileChooser"));
        g_settings_set(settings.get(), "window-size", "(ii)", 1096, 822);
        g_settings_schema_unref(schema);
      }
    StartProgram({{"/pay.html", kPayPage}, {"/receipt.html", kReceiptPage}});
    ASSERT_TRUE(Load(StartUrl("/pay.html")));
  }
  static void TearDownTestSuite() {
    StopProgram();
    X.reset();
  }
  void SetUp() override { ASSERT_TRUE(X && X->Running() && Window); }

  static ::Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
  static ::Window Focus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(XDisplay(), &w, &revert);
    return w;
  }
  static ::Window Xid(GtkWidget* window) {
    GdkWindow* own = gtk_widget_get_window(window);
    return own ? GDK_WINDOW_XID(own) : 0;
  }
  // A key typed on the display's keyboard, with modifier held (0: none).
  static void TypeKey(KeySym key, KeySym modifier = 0) {
    ::Display* x = XDisplay();
    const KeyCode mod = modifier ? XKeysymToKeycode(x, modifier) : 0;
    const KeyCode code = XKeysymToKeycode(x, key);
    if (mod) XTestFakeKeyEvent(x, mod, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(x, mod, False, CurrentTime);
    XFlush(x);
  }
  static std::string Note() { return Run("document.getElementById('note').value").value_or("?"); }
  static bool MainFillsTheScreen() {
    const GdkRectangle frame = Frame(GTK_WIDGET(Window->gobj()));
    return frame.x == 0 && frame.y == 0 && frame.width == kW && frame.height == kH;
  }

  static std::unique_ptr<TBareXDisplay> X;
};

std::unique_ptr<TBareXDisplay> TBareXTest::X;

TEST_F(TBareXTest, TheWindowFillsTheScreenAndKeepsItAfterFullScreen) {
  ASSERT_TRUE(RunUntil(MainFillsTheScreen)) << Text(Frame(GTK_WIDGET(Window->gobj())));
  ASSERT_EQ(RunAsyncScript(View(), "return await enterFs();"), std::optional<std::string>("in"));
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).StatusBar1->Bar().get_visible(); }));
  EXPECT_TRUE(RunUntil(MainFillsTheScreen)) << Text(Frame(GTK_WIDGET(Window->gobj())));
  ASSERT_EQ(RunAsyncScript(View(), "return await leaveFs();"), std::optional<std::string>("out"));
  ASSERT_TRUE(RunUntil([] { return Parts(*Window).StatusBar1->Bar().get_visible(); }));
  // Maximised again, filling the work area: never a small window.
  EXPECT_EQ(Parts(*Window).WindowState(), TWindowState::wsMaximized);
  RunFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(RunUntil(MainFillsTheScreen)) << Text(Frame(GTK_WIDGET(Window->gobj())));
}

TEST_F(TBareXTest, AStuckPopUpClosesWithEachKeyAndThePageGetsTheKeysBack) {
  ASSERT_TRUE(RunUntil(MainFillsTheScreen));
  const struct {
    const char* Name;
    KeySym Key;
    KeySym Modifier;
  } keys[] = {
      {"Escape", XK_Escape, 0}, {"Ctrl+W", XK_w, XK_Control_L}, {"Alt+F4", XK_F4, XK_Alt_L}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.Name);
    ASSERT_TRUE(Run("var n = document.getElementById('note'); n.value = ''; n.focus(); 'ok'"));
    ASSERT_EQ(Run("openPopup()"), std::optional<std::string>("opened"));
    GtkWindow* popup = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      const auto others = OtherBrowserWindows(Window->gobj());
      popup = others.empty() ? nullptr : others.front().first;
      return popup && gtk_widget_get_mapped(GTK_WIDGET(popup)) && Focus() == Xid(GTK_WIDGET(popup));
    })) << "the pop-up did not get the keyboard";
    // Centred over the main window (which fills the screen), and on it.
    const GdkRectangle frame = Frame(GTK_WIDGET(popup));
    EXPECT_TRUE(OnScreen(frame)) << Text(frame);
    EXPECT_NEAR(frame.x + frame.width / 2, kW / 2, 2) << Text(frame);
    EXPECT_NEAR(frame.y + frame.height / 2, kH / 2, 2) << Text(frame);

    TypeKey(key.Key, key.Modifier);
    ASSERT_TRUE(RunUntil([] { return OtherBrowserWindows(Window->gobj()).empty(); }));
    EXPECT_TRUE(RunUntil([] { return Focus() == Xid(GTK_WIDGET(Window->gobj())); }));
    TypeKey(XK_4);
    EXPECT_TRUE(RunUntil([] { return Note() == "4"; })) << "the page's field holds: " << Note();
  }
}

// Opens a dialog with open (which returns once it is closed), waits until the dialog it made
// is on screen and settled, closes it and returns where it was.
GdkRectangle PlaceOf(const std::function<void()>& open) {
  struct TWatch {
    GdkRectangle Last{};
    int Same = 0;
    int Ticks = 0;
    GdkRectangle Seen{-1, -1, 0, 0};
  } watch;
  const guint timer = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<TWatch*>(data);
        ++w->Ticks;
        GList* all = gtk_window_list_toplevels();
        GtkWindow* dialog = nullptr;
        for (GList* l = all; l; l = l->next) {
          auto* window = GTK_WINDOW(l->data);
          if (gtk_window_get_transient_for(window) && gtk_widget_get_mapped(GTK_WIDGET(window)))
            dialog = window;
        }
        g_list_free(all);
        if (!dialog) return G_SOURCE_CONTINUE;
        const GdkRectangle now = Frame(GTK_WIDGET(dialog));
        w->Same = gdk_rectangle_equal(&now, &w->Last) ? w->Same + 1 : 0;
        w->Last = now;
        // Settled: the same place for half a second (or the bound for a loaded machine).
        if (w->Same < 10 && w->Ticks < 400) return G_SOURCE_CONTINUE;
        w->Seen = now;
        if (GTK_IS_DIALOG(dialog))
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        else
          gtk_window_close(dialog);
        return G_SOURCE_CONTINUE;
      },
      &watch);
  open();
  g_source_remove(timer);
  return watch.Seen;
}

TEST_F(TBareXTest, EveryDialogLiesWhollyInsideTheScreen) {
  GtkWindow* main = Window->gobj();
  const struct {
    const char* Name;
    std::function<void()> Open;
  } dialogs[] = {
      {"save",
       [&] {
         TGtkDialogs dialogs(main);
         TFileDialog file{"Save", "Text|*.txt", "txt", "receipt", "/tmp"};
         dialogs.ExecuteSave(file);
       }},
      {"open",
       [&] {
         TGtkDialogs dialogs(main);
         TFileDialog file{"Open", "", "", "", "/tmp"};
         dialogs.ExecuteOpen(file);
       }},
      {"print",
       [&] {
         GRef<WebKitPrintOperation> print =
             GRef<WebKitPrintOperation>::Adopt(webkit_print_operation_new(View()));
         webkit_print_operation_run_dialog(print.get(), main);
       }},
      {"preferences",
       [&] {
         TGtkDialogs dialogs(main);
         TPreferencesFrm form;
         dialogs.ShowModal(form, *Window);
       }},
      {"header viewer",
       [&] {
         TGtkDialogs dialogs(main);
         TSimpleTextViewerFrm form;
         dialogs.ShowModal(form, *Window);
       }},
      {"message",
       [&] {
         TGtkDialogs dialogs(main);
         std::string text;
         for (int i = 0; i < 300; ++i) text += "A long message of many words. ";
         dialogs.ShowMessage(text, TMessageKind::Plain);
       }},
  };
  for (const auto& dialog : dialogs) {
    const GdkRectangle place = PlaceOf(dialog.Open);
    EXPECT_TRUE(OnScreen(place)) << dialog.Name << " at " << Text(place);
  }
}

}  // namespace
}  // namespace quillon::test
