// The main window against real pages: start-up of the view, navigation and status bars, F12
// and the developer tools, full screen, pop-ups, crash recovery. The program is started once
// for the whole suite (the cases run in order and build on each other's state where noted).
#include <gtest/gtest.h>
#include <gtkmm/separatormenuitem.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "AddressHistory.h"
#include "Deployment.h"
#include "E2eSupport.h"
#include "EngineSandbox.h"
#include "ScreenPixels.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "WorkAreaFill.h"
#include "XMonitors.h"

namespace quillon::test {
namespace {

// Starts one program window against a test server and drives it through the pages held in these
// strings. SetUpTestSuite records how the window looks before the engine runtime starts, and the
// first case compares that record, then waits for the start page. The cases act on the window or
// the page and wait with RunUntil, because the engine answers later, through the main loop. They
// share the window, its address list and its history, so their order matters: leaving full screen,
// for example, shows the navigation bar that the later address box and menu cases need.
const char* kStartPage = R"(<!doctype html><html><head><title>Start page</title>
<style>body{margin:0} a{display:block;width:300px;height:60px;background:#eee}</style></head>
<body><a id="next" href="/page2.html">Next page</a><p id="plain">Plain text</p>
<script>
function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused: ' + e); }
function leaveFs() { return document.exitFullscreen().then(() => 'out', e => 'refused: ' + e); }
function openPopup() { return window.open('/popup.html', 'pop', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script></body></html>)";
const char* kPage2 =
    "<!doctype html><html><head><title>Page 2</title></head><body>Two</body></html>";
// The page itself is as quick as the others; it becomes slow when a case calls Server->Hold on its
// path before loading it.
const char* kSlowPage =
    "<!doctype html><html><head><title>Slow</title></head><body>Slow</body></html>";
// Served so that a request for the login address would be counted; the first case expects zero
// hits on it.
const char* kLoginPage =
    "<!doctype html><html><head><title>Login</title></head><body>Login</body></html>";
const char* kPopupPage = R"(<!doctype html><html><head><title>Popup</title></head>
<body>Popup<script>function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused'); }</script></body></html>)";

// A page that is one solid colour, set by script, so that what the screen shows over the view
// can be compared with what the page draws.
const char* kPaintPage = R"(<!doctype html><html><head><title>Paint</title>
<style>html,body{margin:0;height:100%;overflow:hidden}
#fill{position:fixed;left:0;top:0;right:0;bottom:0;background:#808080}</style></head>
<body><div id="fill"></div><script>
function paint(colour) { document.getElementById('fill').style.background = colour; return colour; }
function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused: ' + e); }
function leaveFs() { return document.exitFullscreen().then(() => 'out', e => 'refused: ' + e); }
</script></body></html>)";

// The three flags start with the opposite of what the first case expects, so a record that was
// never filled in fails there instead of passing by chance.
struct TStartState {
  bool TimerEnabled = false;
  std::string Panel1;
  bool NavVisible = true;
  bool NavSensitive = true;
  std::string AddressText;
  std::vector<std::string> AddressList;
};

class TWindowTest : public TWindowFixture {
 public:
  // Runs once, before the first case. If CreateProgram fails, the ASSERT returns here and Window
  // is not touched.
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(CreateProgram(kStartPage, {{kLoginPath, kLoginPage},
                                                       {"/page2.html", kPage2},
                                                       {"/slow.html", kSlowPage},
                                                       {"/popup.html", kPopupPage},
                                                       {"/paint.html", kPaintPage}}));
    // Shown before the runtime is ready: the first request for the view is refused and the
    // timer asks again.
    Window->show();
    // These values must be read between show() and StartMainProcess(): once the runtime is up, the
    // view can be created and the timer, the bar and the address list change.
    Start.TimerEnabled = Parts(*Window).Timer1.Enabled();
    Start.Panel1 = Parts(*Window).StatusBar1->PanelText(1);
    Start.NavVisible = Parts(*Window).NavControlPnl->get_visible();
    Start.NavSensitive = Parts(*Window).NavControlPnl->get_sensitive();
    Start.AddressText = Parts(*Window).URLCbx->get_entry()->get_text();
    Start.AddressList = Parts(*Window).AddressList();
    ASSERT_TRUE(Runtime->StartMainProcess());
  }

  // Static because gtest builds a new fixture object for every case, while the record is made once
  // for the suite.
  static TStartState Start;
};

TStartState TWindowTest::Start;

TEST_F(TWindowTest, StartPageLoadsOnceTheViewIsCreated) {
  EXPECT_TRUE(Start.TimerEnabled);
  EXPECT_EQ(Start.Panel1, "Initializing browser. Please wait...");
  EXPECT_FALSE(Start.NavVisible);
  EXPECT_FALSE(Start.NavSensitive);
  EXPECT_EQ(Start.AddressText, LoginPageUrl(*Server));
  EXPECT_EQ(Start.AddressList, std::vector<std::string>{LoginPageUrl(*Server)});

  // Both conditions are needed: the page being loaded and the first panel's text are separate
  // pieces of state, and the checks below read both sides.
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)) && Panel(0) == "Finished"; }));
  EXPECT_EQ(Server->Hits(kStartPath), 1);
  EXPECT_EQ(Server->Hits(kLoginPath), 0) << "the address box's text is never loaded at start";
  EXPECT_FALSE(Parts(*Window).Timer1.Enabled());
  EXPECT_TRUE(Parts(*Window).NavControlPnl->get_sensitive());
  EXPECT_FALSE(Parts(*Window).NavControlPnl->get_visible());
  EXPECT_TRUE(Parts(*Window).StatusBar1->Bar().get_visible());
  EXPECT_EQ(Parts(*Window).URLCbx->get_entry()->get_text(), StartPageUrl(*Server));
  // The login address was listed at start-up, so the start page comes second although it is the
  // first page loaded.
  EXPECT_EQ(Parts(*Window).AddressList(),
            (std::vector<std::string>{LoginPageUrl(*Server), StartPageUrl(*Server)}));
  // Finishing the load changes the first panel; the message in the second one stays until
  // something else replaces it.
  EXPECT_EQ(Panel(1), "Initializing browser. Please wait...");
  EXPECT_EQ(Window->get_title(), "Vellumo");
  EXPECT_EQ(Parts(*Window).WindowState(), TWindowState::wsMaximized);
}

// Whether the window's frame lies exactly on the rectangle; where it lies, in what.
bool WindowCovers(const GdkRectangle& area, std::string* what) {
  GdkWindow* window = TWindowTest::Window->get_window()->gobj();
  int x = -1;
  int y = -1;
  // The origin is in root window coordinates, the same system as the monitor areas, so the two can
  // be compared directly.
  gdk_window_get_origin(window, &x, &y);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  *what = "window " + std::to_string(width) + "x" + std::to_string(height) + " at " +
          std::to_string(x) + "," + std::to_string(y) + ", area " + std::to_string(area.width) +
          "x" + std::to_string(area.height) + " at " + std::to_string(area.x) + "," +
          std::to_string(area.y);
  // The match is exact on position and size. The text is written whatever the result, so after a
  // RunUntil that gave up it describes the last attempt.
  return x == area.x && y == area.y && width == area.width && height == area.height;
}

// Window tests run on a display without a window manager, as kiosk PCs do.
TEST_F(TWindowTest, MaximisedWithoutAWindowManagerTheWindowCoversTheScreen) {
  GdkScreen* screen = Window->get_screen()->gobj();
  // With a window manager the maximised size would come from there, and the case would say nothing
  // about the program's own filling of the screen.
  ASSERT_FALSE(WindowManagerMaximizes(screen)) << "a window manager runs on the test display";
  ASSERT_EQ(Parts(*Window).WindowState(), TWindowState::wsMaximized);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  // Taken before the monitor is changed, so the same rectangle serves as the target again after
  // RestoreMonitors.
  const GdkRectangle whole{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
  std::string where;
  EXPECT_TRUE(RunUntil([&] { return WindowCovers(whole, &where); })) << where;

  // The monitor changes (another monitor, another resolution): the window covers the new one.
  const GdkRectangle smaller{0, 0, whole.width * 3 / 4, whole.height * 3 / 4};
  // The new monitor has three quarters of each side, at the same origin: 1920x1080 becomes
  // 1440x810.
  ASSERT_TRUE(SetSingleMonitor(smaller.x, smaller.y, smaller.width, smaller.height))
      << "the test display cannot change its monitors";
  // Later cases and suites on the same display find its monitor as it was, whatever happens.
  struct TRestore {
    // A destructor also runs when an ASSERT leaves the case early. When the case runs to its end,
    // RestoreMonitors is called twice, here and in the body.
    ~TRestore() { RestoreMonitors(); }
  } restore;
  GdkRectangle workArea{};
  // The toolkit learns of the change through events, so the loop must run first. The monitor count
  // is tested before monitor 0 is used, and the work area found here becomes the target of the
  // next check.
  ASSERT_TRUE(RunUntil([&] {
    GdkDisplay* display = gdk_screen_get_display(screen);
    if (gdk_display_get_n_monitors(display) != 1) return false;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, 0), &workArea);
    return workArea.width == smaller.width && workArea.height == smaller.height;
  })) << "the toolkit never saw the new monitor";
  EXPECT_TRUE(RunUntil([&] { return WindowCovers(workArea, &where); })) << where;
  // Restored by hand, ahead of the destructor, so that growing back to the whole screen is checked
  // too.
  RestoreMonitors();
  EXPECT_TRUE(RunUntil([&] { return WindowCovers(whole, &where); })) << where;
}

TEST_F(TWindowTest, AddressListKeepsEachAddressOnceInFirstSeenOrder) {
  const std::string start = StartPageUrl(*Server);
  std::string upper = start;
  // toupper is undefined for negative values, hence the cast to unsigned char. The whole address
  // changes case, scheme and path included, and is only shown in the box, not loaded.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Window->SetAddressText(upper);
  EXPECT_EQ(Parts(*Window).URLCbx->get_entry()->get_text(), upper)
      << "the text takes the latest case";
  // Still two entries: the upper-case form counts as the known address, and the list keeps the
  // spelling seen first while the box shows the latest.
  EXPECT_EQ(Parts(*Window).AddressList(), (std::vector<std::string>{LoginPageUrl(*Server), start}));

  Parts(*Window).Chromium1.LoadURL(Server->Url("/page2.html"));
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/page2.html")); }));
  EXPECT_EQ(Parts(*Window).URLCbx->get_entry()->get_text(), Server->Url("/page2.html"));
  EXPECT_EQ(Parts(*Window).AddressList(),
            (std::vector<std::string>{LoginPageUrl(*Server), start, Server->Url("/page2.html")}));

  // The go button loads the address box's text as it stands.
  Parts(*Window).URLCbx->get_entry()->set_text(start);
  Window->GoBtnClick();
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  // Login, start page and page 2: going back to a listed address adds no fourth entry.
  EXPECT_EQ(Parts(*Window).AddressList().size(), 3u);
}

TEST_F(TWindowTest, AddressListKeepsTheRecentAddressesWithinItsBound) {
  const std::string start = StartPageUrl(*Server);
  const auto bound = static_cast<int>(quillon::TAddressHistory::kMaxAddresses);
  // Each cycle shows the start page again and adds one new address, so the list must drop entries.
  // With a bound of 10, n would run from 0 to 29 and the last address would end in order=29.
  for (int n = 0; n < bound + 20; ++n) {
    Window->SetAddressText(start);
    Window->SetAddressText(Server->Url("/pay.html?order=" + std::to_string(n)));
  }
  const auto list = Parts(*Window).AddressList();
  ASSERT_EQ(list.size(), quillon::TAddressHistory::kMaxAddresses);
  // The start page is older than the order addresses and survives because it is shown again in
  // each cycle. The login address stood before it and is not shown again, so finding the start
  // page in front also means that the login address was dropped.
  EXPECT_EQ(list.front(), start) << "the start page, shown in every cycle, keeps its place";
  EXPECT_EQ(list.back(), Server->Url("/pay.html?order=" + std::to_string(bound + 19)));
  // The second to last entry is the previous order, not the start page: showing an address again
  // protects it from being dropped but does not move it to the end.
  EXPECT_EQ(list[list.size() - 2], Server->Url("/pay.html?order=" + std::to_string(bound + 18)));
  EXPECT_EQ(Parts(*Window).URLCbx->get_entry()->get_text(), list.back());
}

// A long remedy (the engine's sandbox that cannot start) is shown whole in the message
// panel: wrapped onto more lines within the window, never cut off, and as its tooltip.
TEST_F(TWindowTest, TheMessagePanelShowsALongRemedyWhole) {
  TDeployment deployment;
  deployment.FileName = "/etc/quillon/Deployment.ini";
  // The probe passed in answers false, which stands for a sandbox that cannot start; exactly one
  // problem text is expected from it.
  CheckEngineSandbox(deployment, [] { return false; });
  ASSERT_EQ(deployment.ProblemsShown.size(), 1u);
  // The text is doubled so that it needs more than one line in the window.
  const std::string remedy = deployment.ProblemsShown[0] + " " + deployment.ProblemsShown[0];
  Window->ShowStatusText(remedy);
  // The status bar's second child is the label behind Panel(1). The cast gives null if the bar's
  // children are rearranged, and the next line stops the case then.
  auto* label = dynamic_cast<Gtk::Label*>(Parts(*Window).StatusBar1->Bar().get_children()[1]);
  ASSERT_NE(label, nullptr);
  // A fixed wait, giving GTK time to wrap the text and allocate the label before its sizes are
  // read.
  RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Panel(1), remedy);
  EXPECT_EQ(label->get_tooltip_text(), remedy);
  const auto layout = label->get_layout();
  EXPECT_FALSE(layout->is_ellipsized());
  EXPECT_GE(layout->get_line_count(), 2);
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  EXPECT_LE(label->get_allocated_width(), Window->get_allocated_width());
  // The layout's height is what the wrapped text needs; a label allocated less than that would cut
  // off the last lines.
  EXPECT_GE(label->get_allocated_height(), height);
  // Clears the long text so that the wrapped label does not stay for the following cases.
  Window->ShowStatusText("");
}

TEST_F(TWindowTest, LoadingStateDrivesButtonsAndFirstPanel) {
  // The hold must be in place before the load starts; it keeps the answer back, so the loading
  // state lasts long enough to be read.
  Server->Hold("/slow.html");
  Parts(*Window).Chromium1.LoadURL(Server->Url("/slow.html"));
  ASSERT_TRUE(RunUntil([] { return Panel(0) == "Loading..."; }));
  EXPECT_FALSE(Parts(*Window).ReloadBtn->get_sensitive());
  EXPECT_TRUE(Parts(*Window).StopBtn->get_sensitive());
  Server->Release("/slow.html");
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/slow.html")) && Panel(0) == "Finished"; }));
  EXPECT_TRUE(Parts(*Window).ReloadBtn->get_sensitive());
  EXPECT_FALSE(Parts(*Window).StopBtn->get_sensitive());
  // The start page lies behind this one in the history, and as this page was loaded last there is
  // nothing to go forward to.
  EXPECT_TRUE(Parts(*Window).BackBtn->get_sensitive());
  EXPECT_FALSE(Parts(*Window).ForwardBtn->get_sensitive());

  Parts(*Window).BackBtnClick();
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)) && Panel(0) == "Finished"; }));
  // Going back leaves the slow page ahead in the history, which is what enables the button.
  EXPECT_TRUE(Parts(*Window).ForwardBtn->get_sensitive());
  Parts(*Window).ForwardBtnClick();
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/slow.html")) && Panel(0) == "Finished"; }));
  EXPECT_FALSE(Parts(*Window).ForwardBtn->get_sensitive());
  // Ends on the start page, which the cases that follow take as their page.
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
}

TEST_F(TWindowTest, SlowPageShowsAThinLineOverTheTopOfTheViewUntilItHasLoaded) {
  const TProgressLine& line = *Parts(*Window).ProgressLine1;
  GtkWidget* view = GTK_WIDGET(View());
  ASSERT_FALSE(line.Shown());
  GtkAllocation before;
  // The view's place and size without the line, to compare with those while the line is shown.
  gtk_widget_get_allocation(view, &before);
  const std::string text = Panel(1);
  Server->Hold("/slow.html");
  // The query makes this address differ from the slow page loaded in the previous case, so
  // Loaded(url) can be true only for this load. The hold is set on the path alone.
  const std::string url = Server->Url("/slow.html?line");
  Parts(*Window).Chromium1.LoadURL(url);
  // Shown() alone is not enough: until GTK has laid the bar out, its allocated width is 1 and the
  // measurements below would be meaningless.
  ASSERT_TRUE(RunUntil([&] {
    return line.Shown() && line.Bar().get_mapped() && line.Bar().get_allocated_width() > 1;
  }));
  int x = -1;
  int y = -1;
  // Converts the line's top-left corner to the view's coordinates; 0,0 means that it starts
  // exactly in the view's corner.
  gtk_widget_translate_coordinates(GTK_WIDGET(line.Bar().gobj()), view, 0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(line.Bar().get_allocated_width(), before.width);
  EXPECT_LE(line.Bar().get_allocated_height(), 4);
  GtkAllocation during;
  gtk_widget_get_allocation(view, &during);
  EXPECT_EQ(during.height, before.height) << "the line takes no room from the view";
  EXPECT_EQ(during.y, before.y);
  EXPECT_EQ(Panel(0), "Loading...");
  // A running load is reported in the first panel and by the line; the message panel keeps its
  // text.
  EXPECT_EQ(Panel(1), text);
  Server->Release("/slow.html");
  ASSERT_TRUE(RunUntil([&] { return Loaded(url); }));
  EXPECT_FALSE(line.Shown());
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
}

TEST_F(TWindowTest, LinkUnderTheMouseIsTheStatusText) {
  // The mouse positions below fit the start page's layout, so the case needs the page left by the
  // one before.
  ASSERT_TRUE(Loaded(StartPageUrl(*Server)));
  auto move = [](double x, double y) {
    GtkWidget* view = GTK_WIDGET(View());
    GdkWindow* window = gtk_widget_get_window(view);
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    // gdk_event_free releases the event's window, so the event must hold a reference of its own.
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    GdkDisplay* display = gdk_window_get_display(window);
    // A newly made event has no device, and handlers of pointer events ask for one.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    // Hands the event straight to GTK, so the real pointer stays where it is.
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  // The link is 300 by 60 pixels and the body has no margin, so 20,20 lies inside it, while
  // 600,400 is beyond it both ways.
  move(20, 20);  // over the link at the page's top-left corner
  ASSERT_TRUE(RunUntil([] { return Panel(1) == Server->Url("/page2.html"); }));
  move(600, 400);  // over nothing
  ASSERT_TRUE(RunUntil([] { return Panel(1).empty(); }));
}

TEST_F(TWindowTest, StatusTextsFromOtherThreadsShowInCallOrder) {
  std::vector<std::string> shown;
  auto* label = Parts(*Window).StatusBar1->Bar().get_children()[1];
  // Records the panel's text at every change of the label, so a lost, merged or reordered text
  // shows up in the list.
  auto connection = dynamic_cast<Gtk::Label*>(label)->property_label().signal_changed().connect(
      [&] { shown.push_back(Panel(1)); });
  std::thread worker([] {
    for (int i = 1; i <= 200; ++i) Window->ShowStatusText("text " + std::to_string(i));
  });
  // Blocks the window thread until the worker has made its 200 calls. ShowStatusText therefore
  // must not wait for the window thread, or both would hang here.
  worker.join();
  // A window-thread call made after the worker's comes after them too.
  Window->ShowStatusText("last");
  ASSERT_TRUE(RunUntil([] { return Panel(1) == "last"; }));
  // The handler refers to the local vector, while the label lives on after the case.
  connection.disconnect();
  // 200 texts from the worker and "last": each one reached the label, even those quickly followed
  // by another.
  ASSERT_EQ(shown.size(), 201u);
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(shown[i - 1], "text " + std::to_string(i));
}

// Asks for the window's own flag, a visible splitter and a widget inside the panel, so a panel
// that is open but still empty does not count.
bool PanelOpenWithTools() {
  auto& window = TWindowTest::Window;
  return Parts(*window).DevToolsPanelOpen() && Parts(*window).Splitter1->get_visible() &&
         Parts(*window).DevTools->FirstChild() != nullptr;
}
// Stricter than the opposite of PanelOpenWithTools: the requested width must be gone and the panel
// empty too. While the panel is half open or half closed both functions return false, so waiting
// for either waits for the change to complete.
bool PanelClosed() {
  int width = -2, height = 0;
  Parts(*TWindowTest::Window).DevTools->Panel().get_size_request(width, height);
  auto& window = TWindowTest::Window;
  // GTK keeps a zero width request as 1.
  return !Parts(*window).DevToolsPanelOpen() && !Parts(*window).Splitter1->get_visible() &&
         width <= 1 && Parts(*window).DevTools->FirstChild() == nullptr;
}
// Several presses followed by one release are what a held key sends.
void PressAndRelease(GtkWidget* toplevel, guint keyval, int presses = 1) {
  for (int i = 0; i < presses; ++i) SendKey(toplevel, keyval, true);
  SendKey(toplevel, keyval, false);
}

TEST_F(TWindowTest, F12InTheViewTogglesTheDeveloperToolsOnRelease) {
  GtkWidget* top = GTK_WIDGET(Window->gobj());
  // Keys are sent to the top-level window, which passes them to the focused widget; the view must
  // have the focus for this case to test the path through it.
  gtk_widget_grab_focus(GTK_WIDGET(View()));
  ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(View())));

  SendKey(top, GDK_KEY_F12, true);
  RunPending();
  EXPECT_FALSE(Parts(*Window).DevToolsPanelOpen()) << "nothing happens while the key is down";
  SendKey(top, GDK_KEY_F12, false);
  ASSERT_TRUE(RunUntil(PanelOpenWithTools));
  int width = 0, height = 0;
  Parts(*Window).DevTools->Panel().get_size_request(width, height);
  Gdk::Rectangle frame;
  Window->get_window()->get_frame_extents(frame);
  // A quarter of the window's frame width in whole pixels: 480 for a frame of 1920.
  EXPECT_EQ(width, frame.get_width() / 4);

  // A held key repeats its press; it toggles once, on release.
  PressAndRelease(top, GDK_KEY_F12, 5);
  ASSERT_TRUE(RunUntil(PanelClosed));
  // RunUntil stops at the first moment the panel is closed. Running what is still pending and
  // checking again shows that the repeated presses do not open it once more.
  RunPending();
  EXPECT_TRUE(PanelClosed());
}

TEST_F(TWindowTest, MenuItemReadsAndTogglesThePanel) {
  // The caption is read after this call each time, and is expected to match the panel's state at
  // that moment.
  Parts(*Window).PopupMenu1Popup();
  EXPECT_EQ(Parts(*Window).DevTools1->get_label(), "Show DevTools");
  Parts(*Window).DevTools1Click();
  ASSERT_TRUE(RunUntil(PanelOpenWithTools));
  Parts(*Window).PopupMenu1Popup();
  EXPECT_EQ(Parts(*Window).DevTools1->get_label(), "Hide DevTools");
  // A show request while open only resets the width.
  Parts(*Window).DevTools->Panel().set_size_request(123, -1);
  // Posted, not called, so its effect comes with a later turn of the loop. 123 is just a width the
  // panel would not choose, so any other value shows that the request was handled.
  Window->PostMessage(MSG_SHOW_DEVTOOLS);
  ASSERT_TRUE(RunUntil([] {
    int width = 0, height = 0;
    Parts(*Window).DevTools->Panel().get_size_request(width, height);
    return width != 123;
  }));
  // Closes the panel, which shows that the request above left it open: had it toggled, this click
  // would have opened it.
  Parts(*Window).DevTools1Click();
  ASSERT_TRUE(RunUntil(PanelClosed));
  Parts(*Window).PopupMenu1Popup();
  EXPECT_EQ(Parts(*Window).DevTools1->get_label(), "Show DevTools");

  // The tools' own close button closes the panel too.
  Parts(*Window).DevTools1Click();
  ASSERT_TRUE(RunUntil(PanelOpenWithTools));
  // Closes the inspector through WebKit, without the program's menu or key, so the window has to
  // follow a change it did not start.
  webkit_web_inspector_close(webkit_web_view_get_inspector(View()));
  ASSERT_TRUE(RunUntil(PanelClosed));
}

TEST_F(TWindowTest, PageEntersAndLeavesFullScreen) {
  ASSERT_FALSE(Parts(*Window).NavControlPnl->get_visible());
  ASSERT_EQ(RunAsyncScript(View(), "return await enterFs();"), std::optional<std::string>("in"));
  // The script's promise and the window's own changes arrive separately, so the hidden status bar
  // is waited for before the rest is read.
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).StatusBar1->Bar().get_visible(); }));
  EXPECT_FALSE(Parts(*Window).NavControlPnl->get_visible());
  EXPECT_FALSE(Window->get_decorated());
  EXPECT_FALSE(Window->get_deletable());
  EXPECT_EQ(Parts(*Window).WindowState(), TWindowState::wsMaximized);

  ASSERT_EQ(RunAsyncScript(View(), "return await leaveFs();"), std::optional<std::string>("out"));
  // The navigation bar was hidden before full screen, yet leaving shows it. Later cases rely on it
  // staying visible.
  ASSERT_TRUE(RunUntil([] { return Parts(*Window).NavControlPnl->get_visible(); }));
  EXPECT_TRUE(Parts(*Window).StatusBar1->Bar().get_visible());
  EXPECT_TRUE(Window->get_decorated());
  EXPECT_TRUE(Window->get_deletable());
  // Back to the state from before: maximised, never a small window.
  EXPECT_EQ(Parts(*Window).WindowState(), TWindowState::wsMaximized);
  // The bar, kept up to date while hidden, shows the current state.
  EXPECT_EQ(Parts(*Window).URLCbx->get_entry()->get_text(), StartPageUrl(*Server));
  EXPECT_TRUE(Parts(*Window).ReloadBtn->get_sensitive());
  EXPECT_FALSE(Parts(*Window).StopBtn->get_sensitive());
}

TEST_F(TWindowTest, F12InTheAddressBoxTogglesAndNeverReachesIt) {
  ASSERT_TRUE(Parts(*Window).NavControlPnl->get_visible()) << "needs the bar shown by full screen";
  Gtk::Entry* entry = Parts(*Window).URLCbx->get_entry();
  int f12SeenByEntry = 0;
  // Returns false so that the entry still handles the key; the counter only watches.
  auto seen = [&](GdkEventKey* event) {
    if (event->keyval == GDK_KEY_F12) ++f12SeenByEntry;
    return false;
  };
  // The false connects the watcher ahead of the entry's own handler, so a key that the entry would
  // consume is counted as well.
  auto press = entry->signal_key_press_event().connect(seen, false);
  auto release = entry->signal_key_release_event().connect(seen, false);
  entry->grab_focus();
  ASSERT_TRUE(entry->has_focus());
  const std::string text = entry->get_text();
  GtkWidget* top = GTK_WIDGET(Window->gobj());

  PressAndRelease(top, GDK_KEY_F12, 3);
  ASSERT_TRUE(RunUntil(PanelOpenWithTools));
  PressAndRelease(top, GDK_KEY_F12);
  ASSERT_TRUE(RunUntil(PanelClosed));
  // Other keys still reach the address box.
  SendKey(top, GDK_KEY_a, true);
  SendKey(top, GDK_KEY_a, false);
  RunPending();
  press.disconnect();
  release.disconnect();
  EXPECT_EQ(f12SeenByEntry, 0);
  EXPECT_NE(entry->get_text(), text);

  // Enter in the address box loads nothing; the go button loads its text as it stands. A
  // navigation started by Enter would reach the server before the go button's.
  const int page2Hits = Server->Hits("/page2.html");
  entry->set_text(Server->Url("/page2.html"));
  SendKey(top, GDK_KEY_Return, true);
  SendKey(top, GDK_KEY_Return, false);
  Parts(*Window).URLCbx->get_entry()->set_text("");
  Window->GoBtnClick();  // an empty address: nothing to load
  entry->set_text(Server->Url("/slow.html"));
  Window->GoBtnClick();
  // Nothing holds the slow page now, so it loads like any other. Its arrival is the point by which
  // a request started earlier by Enter would have been counted.
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/slow.html")); }));
  EXPECT_EQ(Server->Hits("/page2.html"), page2Hits);
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
}

TEST_F(TWindowTest, MenuButtonOpensTheOperatorMenuBelowIt) {
  ASSERT_TRUE(Parts(*Window).NavControlPnl->get_visible());
  Parts(*Window).ConfigBtnClick();
  ASSERT_TRUE(RunUntil([] { return Parts(*Window).PopupMenu1->get_mapped(); }));
  EXPECT_EQ(Parts(*Window).DevTools1->get_label(), "Show DevTools");
  std::vector<std::string> captions;
  for (auto* item : Parts(*Window).PopupMenu1->get_children()) {
    auto* menuItem = dynamic_cast<Gtk::MenuItem*>(item);
    // A separator is a menu item too, so it is tested for first and written as a dash; the
    // comparison below then covers the grouping as well as the order.
    captions.push_back(dynamic_cast<Gtk::SeparatorMenuItem*>(item) ? "-" : menuItem->get_label());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Show DevTools", "-", "Open file...", "-", "Print",
                                                "Print to PDF", "-", "Zoom", "-", "Preferences...",
                                                "Resolve host..."}));
  // An open menu holds the keyboard and the mouse, so it must be gone before the next case sends
  // input.
  Parts(*Window).PopupMenu1->popdown();
  ASSERT_TRUE(RunUntil([] { return !Parts(*Window).PopupMenu1->get_mapped(); }));
}

TEST_F(TWindowTest, CaptionStaysWhateverThePageTitle) {
  ASSERT_TRUE(RunScript(View(), "document.title = 'Changed title'"));
  // g_strcmp0 accepts the null that WebKit returns while a page has no title.
  ASSERT_TRUE(
      RunUntil([] { return g_strcmp0(webkit_web_view_get_title(View()), "Changed title") == 0; }));
  // By now the engine has the new title; running the pending events gives the window its chance to
  // react before the caption is checked.
  RunPending();
  EXPECT_EQ(Window->get_title(), "Vellumo");
}

struct TWindowSnapshot {
  std::vector<std::string> AddressList;
  std::string AddressText, Panel0, Panel1, Title;
  bool NavVisible, StatusVisible, Decorated, ToolsOpen;
  TWindowState State;
  // The defaulted comparison covers all members, so a field added here is compared without further
  // work.
  bool operator==(const TWindowSnapshot&) const = default;
};
TWindowSnapshot Snapshot() {
  auto& w = TWindowTest::Window;
  // The values are matched to the members by position, so this list and the struct must keep the
  // same order; two swapped flags would still compile.
  return {Parts(*w).AddressList(),
          Parts(*w).URLCbx->get_entry()->get_text(),
          Parts(*w).StatusBar1->PanelText(0),
          Parts(*w).StatusBar1->PanelText(1),
          w->get_title(),
          Parts(*w).NavControlPnl->get_visible(),
          Parts(*w).StatusBar1->Bar().get_visible(),
          w->get_decorated(),
          Parts(*w).DevToolsPanelOpen(),
          Parts(*w).WindowState()};
}

TEST_F(TWindowTest, PopUpOpenedByThePageChangesNothing) {
  // Taken before the pop-up exists and compared both while it is open and after it has closed.
  const auto before = Snapshot();
  const int startHits = Server->Hits(kStartPath);
  ASSERT_EQ(RunScript(View(), "openPopup()"), std::optional<std::string>("opened"));
  WebKitWebView* popup = nullptr;
  GtkWindow* popupWindow = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    auto others = OtherBrowserWindows(Window->gobj());
    if (others.empty()) return false;
    // Assigns window and view together. Neither is owned here, and the condition below waits until
    // that view has finished its page and its window is visible.
    std::tie(popupWindow, popup) = others.front();
    return g_strcmp0(webkit_web_view_get_uri(popup), Server->Url("/popup.html").c_str()) == 0 &&
           !webkit_web_view_is_loading(popup) && gtk_widget_get_visible(GTK_WIDGET(popupWindow));
  }));
  EXPECT_FALSE(Parts(*Window).Chromium1.IsSameBrowser(popup));

  // Title, full screen, F12 and a navigation in the pop-up.
  ASSERT_TRUE(RunScript(popup, "document.title = 'Popup title'"));
  // The pop-up goes to full screen and stays there; the main window's bars and decoration, which
  // are part of the snapshot, must not follow.
  EXPECT_EQ(RunAsyncScript(popup, "return await enterFs();"), std::optional<std::string>("in"));
  gtk_widget_grab_focus(GTK_WIDGET(popup));
  PressAndRelease(GTK_WIDGET(popupWindow), GDK_KEY_F12);
  webkit_web_view_load_uri(popup, Server->Url("/page2.html").c_str());
  ASSERT_TRUE(RunUntil([&] {
    return g_strcmp0(webkit_web_view_get_uri(popup), Server->Url("/page2.html").c_str()) == 0 &&
           !webkit_web_view_is_loading(popup);
  }));
  // Lets late effects of the pop-up's actions reach the main window before the snapshots are
  // compared.
  RunPending();
  EXPECT_TRUE(before == Snapshot());
  EXPECT_EQ(Server->Hits(kStartPath), startHits);

  // The page closes its pop-up; its window goes.
  ASSERT_TRUE(RunScript(popup, "window.close()"));
  // Once the window has gone, popup and popupWindow must not be used any more.
  ASSERT_TRUE(RunUntil([] { return OtherBrowserWindows(Window->gobj()).empty(); }));
  EXPECT_TRUE(before == Snapshot());
}

TEST_F(TWindowTest, CrashedPageIsReloadedAFewTimesThenReported) {
  ASSERT_TRUE(Loaded(StartPageUrl(*Server)));
  const int hits = Server->Hits(kStartPath);
  // Linux keeps only 15 characters of a process name, so the last letter of WebKitWebProcess is
  // missing.
  auto processes = DescendantProcesses("WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  // SIGKILL cannot be caught, so the engine sees a real crash. Every web process of the program is
  // killed, which spares finding out which one belongs to the view.
  for (int pid : processes) kill(pid, SIGKILL);
  // Exactly one more request: the crash leads to a single reload of the same page.
  ASSERT_TRUE(RunUntil([&] { return Server->Hits(kStartPath) == hits + 1; }));
  EXPECT_EQ(Panel(1), "The page stopped working and is being reloaded.");
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));

  // A second crash within the minute is reloaded too; the third is reported only.
  Parts(*Window).Chromium1RenderProcessTerminated(Parts(*Window).Chromium1, View(),
                                                  TCefTerminationStatus::TS_PROCESS_CRASHED);
  EXPECT_EQ(Panel(1), "The page stopped working and is being reloaded.");
  // The handler is called directly here and above, so no process dies. With the real crash this
  // makes three within the minute, and the different reason, out of memory, counts like a crash.
  Parts(*Window).Chromium1RenderProcessTerminated(Parts(*Window).Chromium1, View(),
                                                  TCefTerminationStatus::TS_PROCESS_OOM);
  EXPECT_EQ(Panel(1),
            "The page keeps stopping and was not reloaded again. Press Retry now to load it.");
  // In place of the page, the program's own page with Retry: the view is never left blank.
  ASSERT_TRUE(RunUntil([] {
    return Parts(*Window).Chromium1.OwnPageShown() && !webkit_web_view_is_loading(View());
  }));
  EXPECT_EQ(RunScript(View(), "document.title"),
            std::optional<std::string>("The page stopped working"));
}

// Moves the pointer for the scope of a test and back: later suites on the same display
// (without a window manager the keyboard follows the pointer) find it where it was.
class TPointerParked {
 public:
  TPointerParked(int x, int y) {
    // FPointer is already set, since member initialisers run before the constructor's body. The
    // position must be saved before the warp, or the destructor would return to the parked place.
    gdk_device_get_position(FPointer, &FScreen, &FX, &FY);
    gdk_device_warp(FPointer, FScreen, x, y);
  }
  ~TPointerParked() { gdk_device_warp(FPointer, FScreen, FX, FY); }
  // A copy would move the pointer back a second time when it is destroyed, possibly while the
  // original still needs it parked.
  TPointerParked(const TPointerParked&) = delete;
  TPointerParked& operator=(const TPointerParked&) = delete;

 private:
  GdkDevice* FPointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkScreen* FScreen = nullptr;
  int FX = 0;
  int FY = 0;
};

// The page draws a new colour; the screen over the whole view shows it (the view repaints).
::testing::AssertionResult ViewShowsNewColour(const std::string& step) {
  // Kept between calls so that each colour differs from the one before in all three channels. Each
  // channel is 0x30 plus a remainder below 0xA0, so it lies between 0x30 and 0xCF and is never
  // black. The first call gives 0x30+53, 0x30+97 and 0x30+31, which is #65914f; the second gives
  // #9a526e.
  static int painted = 0;
  ++painted;
  const uint32_t rgb = (0x30 + painted * 53 % 0xA0) << 16 | (0x30 + painted * 97 % 0xA0) << 8 |
                       (0x30 + painted * 31 % 0xA0);
  // Room for the hash sign, six digits and the terminating zero.
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06x", rgb);
  const auto set = RunScript(TWindowTest::View(), std::string("paint('") + colour + "')");
  // paint() returns the colour it was given, so any other answer means that the script did not
  // run. This keeps a script failure apart from a view that does not repaint.
  if (set != std::optional<std::string>(colour))
    return ::testing::AssertionFailure() << step << ": the page did not take " << colour;
  std::string seen;
  // The page draws some time after the script returns, so the screen is read repeatedly; seen
  // carries what the last reading found into the failure message.
  if (RunUntil([&] { return ScreenShowsColour(GTK_WIDGET(TWindowTest::View()), rgb, &seen); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << step << ": the page drew " << colour << "; " << seen;
}

// The view once stopped repainting after full screen with the developer tools docked: the
// page stayed as it was, menus that had closed over it stayed on screen, and the tools left a
// black strip once closed.
TEST_F(TWindowTest, ViewKeepsPaintingThroughFullScreenWithTheToolsOpen) {
  // The case before ended on the program's own page after the simulated crashes, so the start page
  // is waited for first.
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
  const std::string url = Server->Url("/paint.html");
  Parts(*Window).Chromium1.LoadURL(url);
  ASSERT_TRUE(RunUntil([&] { return Loaded(url); }));
  // The pointer rests in the screen's bottom-right corner: over the tools' console while the
  // window covers the screen, outside the window otherwise. Over the tools' element tree it
  // would have them highlight the page's elements.
  GdkWindow* root = gdk_screen_get_root_window(Window->get_screen()->gobj());
  // Must stay a named object: a temporary would move the pointer back at the end of this
  // statement.
  const TPointerParked parked(gdk_window_get_width(root) - 1, gdk_window_get_height(root) - 1);
  Parts(*Window).DevTools1Click();
  ASSERT_TRUE(RunUntil(PanelOpenWithTools));
  GtkWidget* view = GTK_WIDGET(View());
  // Repeats the whole cycle with the tools kept open, so that a view which stops painting only
  // after an earlier full screen is noticed too.
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(ViewShowsNewColour("before full screen"));
    ASSERT_EQ(RunAsyncScript(View(), "return await enterFs();"), std::optional<std::string>("in"));
    ASSERT_TRUE(RunUntil([] { return !Parts(*Window).StatusBar1->Bar().get_visible(); }));
    ASSERT_TRUE(ViewShowsNewColour("full screen"));
    // A menu shown over the view and closed again: the view paints where it was.
    gtk_menu_popup_at_widget(Parts(*Window).PopupMenu1->gobj(), view, GDK_GRAVITY_CENTER,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
    // Waits until the menu is really on screen; closing it earlier would leave nothing for the
    // view to paint over.
    ASSERT_TRUE(RunUntil([] { return Parts(*Window).PopupMenu1->get_mapped(); }));
    Parts(*Window).PopupMenu1->popdown();
    ASSERT_TRUE(RunUntil([] { return !Parts(*Window).PopupMenu1->get_mapped(); }));
    ASSERT_TRUE(ViewShowsNewColour("menu closed in full screen"));
    ASSERT_EQ(RunAsyncScript(View(), "return await leaveFs();"), std::optional<std::string>("out"));
    ASSERT_TRUE(RunUntil([] { return Parts(*Window).StatusBar1->Bar().get_visible(); }));
    ASSERT_TRUE(ViewShowsNewColour("full screen left"));
    // Going through full screen must leave the tools docked, otherwise the next round would test a
    // different layout.
    ASSERT_TRUE(PanelOpenWithTools());
  }
  Parts(*Window).DevTools1Click();
  ASSERT_TRUE(RunUntil(PanelClosed));
  // The view now also covers the strip where the tools were, and the colour is looked for over the
  // whole view, so a strip left black fails here.
  ASSERT_TRUE(ViewShowsNewColour("tools closed"));
  Parts(*Window).Chromium1.LoadURL(StartPageUrl(*Server));
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)); }));
}

}  // namespace
}  // namespace quillon::test
