// The customer screen on a second monitor, on a display of the test's own with two monitors
// (an X server with the dummy video driver): amounts from a payment page reach the pole (a
// pseudo-terminal) and the screen, the keyboard stays in the page, the screen follows its
// monitor out and back, its welcome picture is the one read at start whatever is put at its
// path later, and on a Chinese desktop its captions are Chinese (a picture of it is saved in
// $QUILLON_TEST_OUTPUT, else build/Testing/screenshots).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "BlackPng.h"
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

const std::string kPayPage = PaymentPage();

constexpr int kSecondX = TXorgDummy::kWidth;  // the second monitor is right of the first
constexpr std::uint32_t kBackground = 0x101418;
// The welcome picture: 400 x 200 of one colour.
constexpr std::uint32_t kPictureColour = 0xc03020;
constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 200;

void WritePicture(const std::filesystem::path& file) {
  GRef<GdkPixbuf> picture = GRef<GdkPixbuf>::Adopt(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, kPictureWidth, kPictureHeight));
  gdk_pixbuf_fill(picture.get(), (kPictureColour << 8) | 0xff);
  ASSERT_TRUE(gdk_pixbuf_save(picture.get(), file.c_str(), "png", nullptr, nullptr));
}

// The largest resident size this process (the window's) has had so far, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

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
                   WritePicture(folder / "welcome.png");
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[CustomerScreen]\nMonitor=DUMMY1\nImage="
                       << (folder / "welcome.png").string() << "\n";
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
    ASSERT_TRUE(Window && Parts(*Window).CustomerScreen());
  }

  static TCustomerScreen& Screen() { return *Parts(*Window).CustomerScreen(); }
  // The screen is up, covering the second monitor (of width x height) exactly.
  static bool OnSecondMonitor(int width = TXorgDummy::kWidth, int height = TXorgDummy::kHeight) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Screen().Window().gobj()));
    if (!Screen().Visible() || !window) return false;
    int x = -1, y = -1;
    gdk_window_get_origin(window, &x, &y);
    return x == kSecondX && y == 0 && gdk_window_get_width(window) == width &&
           gdk_window_get_height(window) == height;
  }
  // The welcome on a second monitor of width x height, with the picture read at start scaled to
  // it (4/5 of the width, half the height at most, its proportions kept) and on the monitor.
  static bool ShowsThePicture(int width = TXorgDummy::kWidth, int height = TXorgDummy::kHeight) {
    GdkPixbuf* shown = Screen().PictureShown();
    if (!OnSecondMonitor(width, height) || Screen().CaptionText() != "Welcome" || !shown)
      return false;
    const int w = gdk_pixbuf_get_width(shown), h = gdk_pixbuf_get_height(shown);
    if (w != std::min(width * 4 / 5, height / 2 * kPictureWidth / kPictureHeight) ||
        w != h * kPictureWidth / kPictureHeight)
      return false;
    const GRef<GdkPixbuf> monitor = SecondMonitorPicture(width, height);
    int coloured = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) coloured += Pixel(monitor.get(), x, y) == kPictureColour;
    return coloured >= w * h * 9 / 10 && coloured <= w * h;
  }
  static bool ShowsAmount(const std::string& amount) {
    return OnSecondMonitor() && Screen().AmountText() == amount;
  }
  // What the second monitor shows, read from the screen itself.
  static GRef<GdkPixbuf> SecondMonitorPicture(int width = TXorgDummy::kWidth,
                                              int height = TXorgDummy::kHeight) {
    return GRef<GdkPixbuf>::Adopt(
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), kSecondX, 0, width, height));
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
        list->push_back(Parts(*Window).CustomerScreen()->AmountLabel().get_text());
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

// The picture is read once, at start. What is put at its path later, a named pipe no one writes
// to (opening it to read would wait for ever) or a picture of 20000 x 20000 pixels in a few KB
// (1.2 GB decoded), is never read while the monitor changes: the screen scales the picture it
// holds, `quillon --status` is answered all along, and the window's memory stays bounded.
TEST_F(TScreenTest, ThePictureReadAtStartStaysWhateverIsPutAtItsPathLater) {
  const std::filesystem::path file = Folder->Path() / "welcome.png";
  ASSERT_TRUE(Run("document.getElementById('pay').click()"));
  ASSERT_TRUE(RunUntil([] { return ShowsThePicture(); }));
  const long peakBefore = PeakKib();
  // The monitor changes size, goes and comes back; the terminal answers meanwhile.
  const auto changeMonitors = [] {
    ASSERT_TRUE(Xorg->SetSecondMonitor(true, 800, 600));
    EXPECT_TRUE(RunUntil([] { return ShowsThePicture(800, 600); }));
    const TCommandResult status = RunCommand({QUILLON_TEST_PROGRAM, "--status"});
    EXPECT_NE(status.Output.find("(process " + std::to_string(getpid()) + ","), std::string::npos)
        << status.Output;
    EXPECT_EQ(status.Output.find("does not answer"), std::string::npos) << status.Output;
    ASSERT_TRUE(Xorg->SetSecondMonitor(false));
    EXPECT_TRUE(RunUntil([] { return !Screen().Visible(); }));
    ASSERT_TRUE(Xorg->SetSecondMonitor(true));
    EXPECT_TRUE(RunUntil([] { return ShowsThePicture(); }));
  };

  // A named pipe in its place. Each time the window opens it, this writer gets through and lets
  // the window go on (an empty picture) rather than hang the test.
  const std::filesystem::path pipe = Folder->Path() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(std::rename(pipe.c_str(), file.c_str()), 0);
  std::atomic<bool> over{false}, opened{false};
  std::thread writer([&] {
    while (!over) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) break;
      if (!over) opened = true;
      ::close(fd);
    }
  });
  changeMonitors();
  over = true;
  const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // frees the writer
  writer.join();
  if (reader >= 0) ::close(reader);
  EXPECT_FALSE(opened) << "the window opened the named pipe";

  // A picture of many pixels and few bytes in its place.
  const std::string huge = BlackPng(20000, 20000);
  WriteBytes(Folder->Path() / "huge.png", huge);
  ASSERT_EQ(std::rename((Folder->Path() / "huge.png").c_str(), file.c_str()), 0);
  changeMonitors();
  EXPECT_LT(PeakKib() - peakBefore, 256 * 1024) << "KiB more at the peak";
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
