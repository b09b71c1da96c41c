// The customer screen on a second monitor, on a display of the test's own with two monitors
// (an X server with the dummy video driver): amounts from a payment page reach the pole (a
// pseudo-terminal) and the screen, the keyboard stays in the page, the screen follows its
// monitor out and back, and on a Chinese desktop its captions are Chinese (a picture of it is
// saved in $QUILLON_TEST_OUTPUT, else build/Testing/screenshots).
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "BridgeProgram.h"
#include "Deployment.h"
#include "GObjectRef.h"
#include "Translation.h"
#include "WindowParts.h"
#include "XorgDummy.h"

// Xlib's macros clash with gtest's and gtkmm's names: after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace quillon::test {
namespace {

const char* kPayPage = R"(<!doctype html><html><head><title>Payment</title></head><body>
<input id="amount"><input id="note"><button id="pay">Pay</button>
<script>
var amount = document.getElementById('amount');
amount.addEventListener('input', function () { myextension.delphicallback(2003, amount.value); });
document.getElementById('pay').addEventListener('click', function () {
  myextension.delphicallback(2004, ''); amount.value = ''; });
function typeAmount(text) { amount.value = text; amount.dispatchEvent(new Event('input')); }
</script></body></html>)";

constexpr int kSecondX = TXorgDummy::kWidth;  // the second monitor is right of the first
constexpr std::uint32_t kBackground = 0x101418;

std::filesystem::path OutputFolder() {
  const char* named = std::getenv("QUILLON_TEST_OUTPUT");
  std::filesystem::path folder = named && *named ? named : QUILLON_TEST_OUTPUT_DEFAULT;
  std::filesystem::create_directories(folder);
  return folder;
}

class TScreenTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    XFolder = std::make_unique<TTempFolder>();
    Xorg = std::make_unique<TXorgDummy>(XFolder->Path());
    ASSERT_TRUE(Xorg->Running()) << "the display with two monitors did not start: "
                                 << Xorg->Error();
    ASSERT_TRUE(Xorg->SetSecondMonitor(true)) << "xrandr could not turn on the second monitor";
    setenv("DISPLAY", Xorg->Name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    StartProgram({{"/pay.html", kPayPage}}, {}, "PasswordKey=20180611",
                 [](const std::filesystem::path& folder) {
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[CustomerScreen]\nMonitor=DUMMY1\n";
                 });
    ASSERT_TRUE(Load(StartUrl("/pay.html")));
  }
  static void TearDownTestSuite() {
    StopProgram();
    Xorg.reset();
    XFolder.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(Xorg && Xorg->Running()) << (Xorg ? Xorg->Error() : "no display");
    ASSERT_TRUE(Window && Window->CustomerScreen());
  }

  static TCustomerScreen& Screen() { return *Window->CustomerScreen(); }
  // The screen is up, covering the second monitor exactly.
  static bool OnSecondMonitor() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Screen().Window().gobj()));
    if (!Screen().Visible() || !window) return false;
    int x = -1, y = -1;
    gdk_window_get_origin(window, &x, &y);
    return x == kSecondX && y == 0 && gdk_window_get_width(window) == TXorgDummy::kWidth &&
           gdk_window_get_height(window) == TXorgDummy::kHeight;
  }
  static bool ShowsAmount(const std::string& amount) {
    return OnSecondMonitor() && Screen().AmountText() == amount;
  }
  // What the second monitor shows, read from the screen itself.
  static GRef<GdkPixbuf> SecondMonitorPicture() {
    return GRef<GdkPixbuf>::Adopt(gdk_pixbuf_get_from_window(
        gdk_get_default_root_window(), kSecondX, 0, TXorgDummy::kWidth, TXorgDummy::kHeight));
  }
  static std::uint32_t Pixel(GdkPixbuf* picture, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                      x * gdk_pixbuf_get_n_channels(picture);
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  static ::Display* X() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
  // A key typed on the display's keyboard (XTest): it goes wherever the X focus is.
  static void TypeKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(X(), key);
    XTestFakeKeyEvent(X(), code, True, CurrentTime);
    XTestFakeKeyEvent(X(), code, False, CurrentTime);
    XFlush(X());
  }

  static std::unique_ptr<TTempFolder> XFolder;
  static std::unique_ptr<TXorgDummy> Xorg;
};

std::unique_ptr<TTempFolder> TScreenTest::XFolder;
std::unique_ptr<TXorgDummy> TScreenTest::Xorg;

TEST_F(TScreenTest, TheAmountShowsOnTheSecondMonitorAndTheKeyboardStaysInThePage) {
  // The welcome from the start, then the amount as the pole shows it.
  ASSERT_TRUE(RunUntil([] { return OnSecondMonitor(); }));
  EXPECT_EQ(Screen().CaptionText(), "Welcome");
  gtk_window_present(Window->gobj());
  gtk_widget_grab_focus(GTK_WIDGET(View()));
  ASSERT_TRUE(Run("document.getElementById('note').focus(); 'ok'"));
  ASSERT_TRUE(RunUntil([] { return gtk_window_is_active(Window->gobj()); }));
  const ::Window focusBefore = [] {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(X(), &w, &revert);
    return w;
  }();

  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(RunUntil([] { return ShowsAmount("12.50"); }));
  EXPECT_EQ(Screen().CaptionText(), "Amount to pay");
  // What the monitor really shows is the screen, not the main window.
  ASSERT_TRUE(RunUntil([] { return Pixel(SecondMonitorPicture().get(), 4, 4) == kBackground; }));

  // The screen took no focus: keys typed now reach the page's field.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(X(), &focus, &revert);
  EXPECT_EQ(focus, focusBefore);
  EXPECT_EQ(focus, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(Window->gobj()))));
  TypeKey(XK_4);
  TypeKey(XK_2);
  EXPECT_TRUE(RunUntil([] { return Run("document.getElementById('note').value") == "42"; }))
      << "the page's field holds: " << Run("document.getElementById('note').value").value_or("?");
  EXPECT_TRUE(gtk_window_is_active(Window->gobj()));
  EXPECT_FALSE(gtk_window_is_active(Screen().Window().gobj()));
}

TEST_F(TScreenTest, TheScreenLeavesWithItsMonitorAndComesBackWithTheAmount) {
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(RunUntil([] { return ShowsAmount("12.50"); }));
  ASSERT_TRUE(Xorg->SetSecondMonitor(false));
  // One monitor left: the screen goes, and never onto the operator's monitor.
  ASSERT_TRUE(RunUntil([] { return !Screen().Visible(); }));
  RunPending();
  EXPECT_FALSE(Screen().Visible());
  ASSERT_TRUE(Xorg->SetSecondMonitor(true));
  EXPECT_TRUE(RunUntil([] { return ShowsAmount("12.50"); }));
  EXPECT_EQ(Screen().CaptionText(), "Amount to pay");
}

TEST_F(TScreenTest, TheScreenNeverCoversTheMainWindow) {
  ASSERT_TRUE(RunUntil([] { return ShowsAmount("12.50"); }));
  int x = 0, y = 0;
  gtk_window_get_position(Window->gobj(), &x, &y);
  // The operator's window dragged onto the customer's monitor: the screen makes way.
  gtk_window_move(Window->gobj(), kSecondX + 10, 10);
  EXPECT_TRUE(RunUntil([] { return !Screen().Visible(); }));
  gtk_window_move(Window->gobj(), x, y);
  EXPECT_TRUE(RunUntil([] { return ShowsAmount("12.50"); }));
}

TEST_F(TScreenTest, ThePoleAndTheScreenGetEveryAmountOfABurstInOrder) {
  std::vector<std::string> shown;
  const gulong handler = g_signal_connect_swapped(
      Screen().AmountLabel().gobj(), "notify::label",
      G_CALLBACK(+[](std::vector<std::string>* list, GParamSpec*) {
        list->push_back(Window->CustomerScreen()->AmountLabel().get_text());
      }),
      &shown);
  ASSERT_TRUE(Run("for (var i = 1; i <= 300; ++i) typeAmount(String(i))"));
  std::string pole;
  std::vector<std::string> screen;
  for (int i = 1; i <= 300; ++i) {
    pole += Shown(std::to_string(i) + ".00");
    screen.push_back(std::to_string(i) + ".00");
  }
  EXPECT_EQ(Display(pole.size()), pole);
  RunUntil([&] { return shown.size() >= screen.size(); });
  g_signal_handler_disconnect(Screen().AmountLabel().gobj(), handler);
  EXPECT_EQ(shown, screen);
  EXPECT_TRUE(ShowsAmount("300.00"));

  // Paid: the welcome, and the pole cleared.
  ASSERT_TRUE(Run("document.getElementById('pay').click()"));
  EXPECT_EQ(Display(kClear.size()), kClear);
  ASSERT_TRUE(RunUntil([] { return Screen().CaptionText() == "Welcome"; }));
  EXPECT_EQ(Screen().AmountText(), "");
  EXPECT_TRUE(OnSecondMonitor());
}

TEST_F(TScreenTest, OnAChineseDesktopTheCaptionsAreChinese) {
  setenv("LANGUAGE", "zh_CN", 1);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  StartTranslation(QUILLON_TEST_LOCALE_DIR);
  const std::string amountCaption = Translate("Amount to pay");
  const std::string welcome = Translate("Welcome");
  EXPECT_NE(amountCaption, "Amount to pay");
  EXPECT_NE(welcome, "Welcome");

  ASSERT_TRUE(Run("typeAmount('88.8')"));
  ASSERT_TRUE(RunUntil([] { return ShowsAmount("88.80"); }));
  EXPECT_EQ(Screen().CaptionText(), amountCaption);
  const std::filesystem::path file = OutputFolder() / "customer-screen-zh_CN.png";
  ASSERT_TRUE(RunUntil([] { return Pixel(SecondMonitorPicture().get(), 4, 4) == kBackground; }));
  RunUntil([] { return false; }, std::chrono::milliseconds(300));  // the last frame drawn
  ASSERT_TRUE(gdk_pixbuf_save(SecondMonitorPicture().get(), file.c_str(), "png", nullptr, nullptr));
  std::cout << "customer screen on a Chinese desktop: " << file.string() << "\n";

  ASSERT_TRUE(Run("document.getElementById('pay').click()"));
  EXPECT_TRUE(RunUntil([&] { return Screen().CaptionText() == welcome; }));
}

}  // namespace
}  // namespace quillon::test
