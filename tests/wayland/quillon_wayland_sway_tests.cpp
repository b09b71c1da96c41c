// The terminal in a Wayland session, with GTK's Wayland backend and no X server: a real
// compositor (sway, headless, two outputs side by side, started by the test as an ordinary
// account) with the main window on the first output and the customer screen on the second.
// What sway shows is read from sway itself (its tree, grim's pictures of an output), keys are
// typed on its virtual keyboard (wtype), outputs are switched off and on with swaymsg.
#include <gdk/gdkwayland.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "BridgeProgram.h"
#include "Deployment.h"
#include "LogCapture.h"
#include "Metrics.h"
#include "SupportLog.h"
#include "TGtkDialogs.h"
#include "TempFolder.h"
#include "WaylandCompositor.h"
#include "WaylandSession.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

const std::string kPayPage = PaymentPage(R"(
<style>html, body { margin: 0; height: 100%; }</style>
<a id="receipt" href="/receipt.html" download="receipt.html" style="display: none">Receipt</a>
<script>
function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused: ' + e); }
function leaveFs() { return document.exitFullscreen().then(() => 'out', e => 'refused: ' + e); }
function openPopup() { return window.open('/receipt.html', 'receipt', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script>)");
// A pop-up that never closes itself.
const char* kReceiptPage =
    "<!doctype html><html><head><title>Receipt</title></head><body>Receipt</body></html>";

constexpr const char* kMainTitle = "Vellumo";
constexpr const char* kScreenTitle = "Vellumo customer screen";
constexpr int kW = TWaylandCompositor::kWidth;
constexpr int kH = TWaylandCompositor::kHeight;
constexpr int kSecondW = TWaylandCompositor::kSecondWidth;
constexpr int kSecondH = TWaylandCompositor::kSecondHeight;

class TSwayTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    SessionFolder = std::make_unique<TTempFolder>();
    Sway = std::make_unique<TWaylandCompositor>(TCompositorKind::Sway, SessionFolder->Path());
    ASSERT_TRUE(Sway->Running()) << "sway did not start: " << Sway->Error();
    Sway->Export(SessionFolder->Path() / "client");
    StartProgram({{"/pay.html", kPayPage}, {"/receipt.html", kReceiptPage}}, {},
                 "PasswordKey=20180611", [](const std::filesystem::path& folder) {
                   std::filesystem::create_directories(folder / "metrics");
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[CustomerScreen]\nMonitor=1\n[Monitoring]\nMetricsFolder="
                       << (folder / "metrics").string() << "\n";
                 });
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) << "not on Wayland";
    ASSERT_TRUE(Load(StartUrl("/pay.html")));
  }
  static void TearDownTestSuite() {
    StopProgram();
    Sway.reset();
    SessionFolder.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(Sway && Sway->Running()) << (Sway ? Sway->Error() : "no compositor");
    ASSERT_TRUE(Window && Parts(*Window).CustomerScreen());
  }

  static TCustomerScreen& Screen() { return *Parts(*Window).CustomerScreen(); }
  // The main window as sway shows it: on the first output, filling it.
  static bool MainFillsTheFirstOutput() {
    const auto main = SwayWindow(kMainTitle);
    return main && main->Output == "WL-1" && main->X == 0 && main->Y == 0 && main->Width == kW &&
           main->Height == kH;
  }
  // The customer screen full screen on the second output, showing amount.
  static bool ScreenShows(const std::string& amount) {
    const auto screen = SwayWindow(kScreenTitle);
    return Screen().Visible() && Screen().AmountText() == amount && screen &&
           screen->Output == SecondOutput && screen->Fullscreen && screen->X == kW &&
           screen->Y == 0 && screen->Width == kSecondW && screen->Height == kSecondH;
  }
  static std::string Note() { return Run("document.getElementById('note').value").value_or("?"); }
  // Puts the keyboard into the page's note field, empty.
  static void FocusNote() {
    ASSERT_TRUE(Run("var n = document.getElementById('note'); n.value = ''; n.focus(); 'ok'"));
  }
  // Keys typed on the session's keyboard reach the note field.
  static bool TypedIntoNote(const std::string& text) {
    FocusNote();
    return TypeText(text) && RunUntil([&] { return Note() == text; });
  }
  static std::string MetricsText() {
    std::ifstream in(Folder->Path() / "metrics" / MetricsFileName(LoginAccount()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int NotShownLines() {
    return static_cast<int>(
        TLogCapture::RecordsWithId(SupportLogMessageId("customer-screen-not-shown")).size());
  }
  static std::unique_ptr<TTempFolder> SessionFolder;
  static std::unique_ptr<TWaylandCompositor> Sway;
  static std::string SecondOutput;
};

std::unique_ptr<TTempFolder> TSwayTest::SessionFolder;
std::unique_ptr<TWaylandCompositor> TSwayTest::Sway;
std::string TSwayTest::SecondOutput = "WL-2";

TEST_F(TSwayTest, ThePageFillsTheOutputAndKeysReachIt) {
  ASSERT_TRUE(RunUntil(MainFillsTheFirstOutput)) << Sway->Log();
  GtkWidget* view = GTK_WIDGET(View());
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(Window->gobj())), kW);
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(Window->gobj())), kH);
  EXPECT_EQ(gtk_widget_get_allocated_width(view), kW);
  EXPECT_EQ(Run("String(window.innerWidth)"), std::optional<std::string>(std::to_string(kW)));
  EXPECT_EQ(Run("String(window.innerHeight)"),
            std::optional<std::string>(std::to_string(gtk_widget_get_allocated_height(view))));
  EXPECT_TRUE(SwayWindow(kMainTitle)->Focused);
  EXPECT_TRUE(TypedIntoNote("42")) << "the page's field holds: " << Note();
}

TEST_F(TSwayTest, APaymentReachesThePoleAndTheSecondOutputAndTheKeysStayInThePage) {
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(RunUntil([] { return ScreenShows("12.50"); })) << Sway->Log();
  EXPECT_EQ(Screen().Problem(), "");
  // What the second output shows is what the screen draws: "12.50" over the dark background.
  // Both are read again until they agree: a busy machine lays the screen out late.
  const auto draw = [] {
    GtkWidget* window = GTK_WIDGET(Screen().Window().gobj());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSecondW, kSecondH);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    GRef<GdkPixbuf> picture =
        GRef<GdkPixbuf>::Adopt(gdk_pixbuf_get_from_surface(surface, 0, 0, kSecondW, kSecondH));
    cairo_surface_destroy(surface);
    return picture;
  };
  const auto pixel = [](GdkPixbuf* p, int x, int y, int c) {
    return gdk_pixbuf_get_pixels(
        p)[y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p) + c];
  };
  const std::string file = (SessionFolder->Path() / "second.png").string();
  int white = 0;
  int same = 0;
  const bool agree = RunUntil([&] {
    const GRef<GdkPixbuf> drawn = draw();
    white = 0;
    for (int y = 0; y < kSecondH; ++y)
      for (int x = 0; x < kSecondW; ++x)
        white += pixel(drawn.get(), x, y, 0) > 240 && pixel(drawn.get(), x, y, 2) > 240;
    if (white <= 2000) return false;
    const GRef<GdkPixbuf> shown = OutputPicture(SecondOutput, file);
    if (!shown || gdk_pixbuf_get_width(shown.get()) != kSecondW ||
        gdk_pixbuf_get_height(shown.get()) != kSecondH)
      return false;
    same = 0;
    for (int y = 0; y < kSecondH; ++y)
      for (int x = 0; x < kSecondW; ++x) {
        bool near = true;
        for (int c = 0; c < 3; ++c)
          near = near && std::abs(pixel(shown.get(), x, y, c) - pixel(drawn.get(), x, y, c)) <= 8;
        same += near;
      }
    return same >= kSecondW * kSecondH * 99 / 100;
  });
  EXPECT_GT(white, 2000) << "the amount's figures are not drawn";
  ASSERT_TRUE(agree) << same << " of " << kSecondW * kSecondH
                     << " pixels as drawn; picture: " << file;
  // The screen took no keyboard: keys typed now still reach the page.
  EXPECT_TRUE(SwayWindow(kMainTitle)->Focused);
  EXPECT_TRUE(TypedIntoNote("7")) << "the page's field holds: " << Note();
}

TEST_F(TSwayTest, TheSecondOutputLeavesAndComesBackWithTheAmount) {
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(RunUntil([] { return ScreenShows("12.50"); }));
  const int linesBefore = NotShownLines();
  ASSERT_EQ(RunCommand(Sway->UnplugCommand(SecondOutput)).Status, 0);
  ASSERT_TRUE(RunUntil([] { return !Screen().Visible(); }))
      << gdk_display_get_n_monitors(gdk_display_get_default()) << " monitors; "
      << RunCommand({"swaymsg", "-t", "get_outputs"}).Output;
  // Said once, with the reason: the support log, --status and the metrics.
  EXPECT_EQ(Screen().Problem(), "only one monitor");
  EXPECT_EQ(NotShownLines(), linesBefore + 1);
  // `quillon --status`, as support runs it in the session.
  const TCommandResult status = RunCommand({QUILLON_TEST_PROGRAM, "--status"});
  EXPECT_NE(status.Output.find("customer screen  NOT SHOWN: only one monitor"), std::string::npos)
      << status.Output;
  EXPECT_NE(status.Output.find("PROBLEM: customer screen not shown: only one monitor"),
            std::string::npos)
      << status.Output;
  EXPECT_NE(MetricsText().find("quillon_customer_screen_unavailable{account=\"" + LoginAccount() +
                               "\"} 1"),
            std::string::npos)
      << MetricsText();
  // An amount while it is gone: the pole shows it, the screen stays away and says nothing more.
  ASSERT_TRUE(Run("typeAmount('12.50')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(Screen().Visible());
  EXPECT_EQ(NotShownLines(), linesBefore + 1);
  EXPECT_TRUE(MainFillsTheFirstOutput());

  // A monitor plugged in again is a new output to the compositor (and to GDK): the screen
  // finds it by its number.
  ASSERT_EQ(RunCommand(Sway->PlugCommand()).Status, 0);
  SecondOutput = "WL-3";
  EXPECT_TRUE(RunUntil([] { return ScreenShows("12.50"); })) << Sway->Log();
  EXPECT_EQ(Screen().Problem(), "");
  EXPECT_NE(MetricsText().find("quillon_customer_screen_unavailable{account=\"" + LoginAccount() +
                               "\"} 0"),
            std::string::npos)
      << MetricsText();
  EXPECT_TRUE(TypedIntoNote("5")) << "the page's field holds: " << Note();
}

TEST_F(TSwayTest, FullScreenInAndOut) {
  ASSERT_EQ(RunAsyncScript(View(), "return await enterFs();"), std::optional<std::string>("in"));
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).StatusBar1->Bar().get_visible(); }));
  // The page alone covers the output.
  ASSERT_TRUE(RunUntil([] {
    return MainFillsTheFirstOutput() && gtk_widget_get_allocated_width(GTK_WIDGET(View())) == kW &&
           gtk_widget_get_allocated_height(GTK_WIDGET(View())) == kH;
  }));
  EXPECT_TRUE(TypedIntoNote("1")) << "the page's field holds: " << Note();

  ASSERT_EQ(RunAsyncScript(View(), "return await leaveFs();"), std::optional<std::string>("out"));
  ASSERT_TRUE(RunUntil([] { return Parts(*Window).NavControlPnl->get_visible(); }));
  EXPECT_TRUE(Parts(*Window).StatusBar1->Bar().get_visible());
  EXPECT_TRUE(RunUntil([] {
    return MainFillsTheFirstOutput() && gtk_widget_get_allocated_height(GTK_WIDGET(View())) < kH &&
           gtk_widget_get_allocated_width(GTK_WIDGET(View())) == kW;
  }));
  EXPECT_TRUE(TypedIntoNote("2")) << "the page's field holds: " << Note();
  // The customer screen stayed where it was.
  EXPECT_TRUE(SwayWindow(kScreenTitle) && SwayWindow(kScreenTitle)->Output == SecondOutput);
}

TEST_F(TSwayTest, F12FromTheKeyboardOpensAndClosesTheDeveloperTools) {
  FocusNote();
  ASSERT_TRUE(TypeKey("F12"));
  ASSERT_TRUE(RunUntil([] {
    return Parts(*Window).DevToolsPanelOpen() && Parts(*Window).DevTools->FirstChild() != nullptr;
  }));
  EXPECT_TRUE(MainFillsTheFirstOutput());
  ASSERT_TRUE(TypeKey("F12"));
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).DevToolsPanelOpen(); }));
  EXPECT_TRUE(TypedIntoNote("8")) << "the page's field holds: " << Note();
}

TEST_F(TSwayTest, APopUpClosesWithEscapeAndThePageGetsTheKeysBack) {
  const int windows = SwayWindowCount();
  FocusNote();
  ASSERT_EQ(Run("openPopup()"), std::optional<std::string>("opened"));
  ASSERT_TRUE(RunUntil([] {
    const auto popup = SwayWindow("Receipt");
    return popup && popup->Focused;
  }));
  ASSERT_EQ(SwayWindowCount(), windows + 1);
  ASSERT_TRUE(TypeKey("Escape"));
  ASSERT_TRUE(RunUntil([] { return !SwayWindow("Receipt"); }));
  EXPECT_TRUE(OtherBrowserWindows(Window->gobj()).empty());
  EXPECT_EQ(SwayWindowCount(), windows);
  EXPECT_TRUE(RunUntil([] { return SwayWindow(kMainTitle) && SwayWindow(kMainTitle)->Focused; }));
  EXPECT_TRUE(TypeText("3") && RunUntil([] { return Note() == "3"; }))
      << "the page's field holds: " << Note();
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The program's own message box as a window of the session: it has the keyboard, Escape typed
// on the session's keyboard closes it, and the keys go back to the page.
TEST_F(TSwayTest, AMessageBoxTakesTheKeysClosesWithEscapeAndGivesThemBack) {
  FocusNote();
  const int windows = SwayWindowCount();
  struct TWatch {
    int Windows;
    bool Typed = false;
    int Ticks = 0;
    bool Over = false;  // the timer has ended itself
  } watch{windows};
  // Runs in the box's own loop: once sway shows it with the keyboard, Escape; a box still open
  // after a generous bound is closed here, and the test fails.
  const guint timer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<TWatch*>(data);
        if (++w->Ticks > 300) {
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data))
              gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          g_list_free(all);
          w->Over = true;
          return G_SOURCE_REMOVE;
        }
        const auto main = SwayWindow(kMainTitle);
        if (w->Typed || SwayWindowCount() != w->Windows + 1 || !main || main->Focused)
          return G_SOURCE_CONTINUE;
        w->Typed = TypeKey("Escape");
        w->Over = true;
        return G_SOURCE_REMOVE;
      },
      &watch);
  TGtkDialogs dialogs(Window->gobj());
  dialogs.ShowMessage("The receipt is printed.", TMessageKind::Plain);
  if (!watch.Over) g_source_remove(timer);
  EXPECT_TRUE(watch.Typed) << "the box never had the keyboard";
  EXPECT_TRUE(RunUntil([&] { return SwayWindowCount() == windows; }));
  EXPECT_TRUE(RunUntil([] { return SwayWindow(kMainTitle) && SwayWindow(kMainTitle)->Focused; }));
  EXPECT_TRUE(TypedIntoNote("6")) << "the page's field holds: " << Note();
}

TEST_F(TSwayTest, ADownloadAndAPdfPrintLandWhereTheDialogsSaid) {
  TTempFolder saved;
  const auto receipt = saved / "receipt.html";
  Dialogs->FileAnswers.push_back(receipt.string());
  ASSERT_TRUE(Run("document.getElementById('receipt').click(); 'ok'"));
  ASSERT_TRUE(RunUntil([&] {
    std::ifstream in(receipt);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str() == kReceiptPage && Panel1().find(receipt.string()) != std::string::npos;
  })) << Panel1();

  const auto pdf = saved / "page.pdf";
  Dialogs->FileAnswers.push_back(pdf.string());
  const std::size_t messages = Dialogs->Messages.size();
  Parts(*Window).PrintinPDF1Click();
  ASSERT_TRUE(RunUntil([&] { return Dialogs->Messages.size() > messages; }));
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // The page has the keys again.
  EXPECT_TRUE(TypedIntoNote("after"));
}

}  // namespace
}  // namespace quillon::test
