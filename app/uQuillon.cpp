/*
 * Builds the main window from its GTK layout, ties widget signals and engine events to handler
 * methods, and carries the window through its life. Create makes the builder construct the window,
 * and the constructor connects everything before the window is shown. The first show starts the
 * bridge and asks for the browser view, with a timer repeating failed attempts. The engine's
 * answer travels through the message queue to the handler that loads the start page. Closing only
 * notifies the owner; clean-up waits for the destructor.
 */
#include "uQuillon.h"

#include <glib.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/liststore.h>
#include <gtkmm/stylecontext.h>

#include <utility>

#include "PurgeFolder.h"
#include "TGtkDialogs.h"
#include "Translation.h"
#include "uQuillonResources.h"

namespace {

// N_ only marks the text for the catalogue; FormShow translates it with _() when it is shown.
constexpr const char* kInitializingText = N_("Initializing browser. Please wait...");

void LoadWindowResources() {
  // The static initialiser runs once per process, so a second window neither registers the
  // resource again nor adds the screen-wide style twice. Registration comes first because the
  // style sheet is read from a resource path.
  static const bool kLoaded = [] {
    quillon_ui_register_resource();
    auto css = Gtk::CssProvider::create();
    css->load_from_resource("/quillon/uQuillon.css");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  (void)kLoaded;
}

template <typename T>
T* Component(const Glib::RefPtr<Gtk::Builder>& builder, const char* name) {
  // The name and widget type must match the layout: otherwise the pointer stays null, and
  // ConnectComponents connects signals through these results without a check.
  T* widget = nullptr;
  builder->get_widget(name, widget);
  return widget;
}

}  // namespace

std::unique_ptr<TQuillonFrm> TQuillonFrm::Create(quillon::TTerminal& terminal) {
  LoadWindowResources();
  auto builder = Gtk::Builder::create();
  // The layout's texts in the operator's language, from the program's own catalogue.
  if (quillon::TranslationStarted()) builder->set_translation_domain(quillon::kTextDomain);
  // Texts are translated while the layout is parsed, so the translation domain has to be set
  // before this call.
  builder->add_from_resource("/quillon/uQuillon.ui");
  TQuillonFrm* window = nullptr;
  // Runs the constructor with terminal as its extra argument. A top-level window from a builder
  // belongs to the caller, hence the unique_ptr.
  builder->get_widget_derived("QuillonFrm", window, terminal);
  return std::unique_ptr<TQuillonFrm>(window);
}

TQuillonFrm::TQuillonFrm(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>& builder,
                         quillon::TTerminal& terminal)
    : Gtk::Window(object),
      FBuilder(builder),
      FTerminal(terminal),
      FDialogs(std::make_unique<quillon::TGtkDialogs>(gobj())) {
  get_style_context()->add_class("quillon-main");
  // The component pointers are null until this has run, so it precedes every step that reaches a
  // widget.
  ConnectComponents();
  // Design-time state of the address box and the timer.
  SetAddressText(Deployment().LoginPageUrl);
  // Spacing of the attempts in Timer1Timer; FormShow enables the timer only when its own
  // CreateBrowser fails.
  Timer1.Interval = 300;
  SetWindowState(TWindowState::wsMaximized);
  // Connected before FormShow can create the browser, so that its creation event finds a handler.
  WireChromium(true);
  RegisterWindowMessages();
  RegisterOperatorMessages();
  FormCreate();
}

TQuillonFrm::~TQuillonFrm() {
  // Clean-up runs while the members still exist; the events are then disconnected, before the
  // members they would reach are destroyed.
  FormDestroy();
  WireChromium(false);
}

void TQuillonFrm::ConnectComponents() {
  Splitter1 = Component<Gtk::EventBox>(FBuilder, "Splitter1");
  NavControlPnl = Component<Gtk::Box>(FBuilder, "NavControlPnl");
  NavButtonPnl = Component<Gtk::Fixed>(FBuilder, "NavButtonPnl");
  BackBtn = Component<Gtk::Button>(FBuilder, "BackBtn");
  ForwardBtn = Component<Gtk::Button>(FBuilder, "ForwardBtn");
  ReloadBtn = Component<Gtk::Button>(FBuilder, "ReloadBtn");
  StopBtn = Component<Gtk::Button>(FBuilder, "StopBtn");
  URLEditPnl = Component<Gtk::Box>(FBuilder, "URLEditPnl");
  URLCbx = Component<Gtk::ComboBoxText>(FBuilder, "URLCbx");
  ConfigPnl = Component<Gtk::Fixed>(FBuilder, "ConfigPnl");
  GoBtn = Component<Gtk::Button>(FBuilder, "GoBtn");
  ConfigBtn = Component<Gtk::Button>(FBuilder, "ConfigBtn");
  CEFWindowParent1 = std::make_unique<quillon::TCEFWindowParent>(
      *Component<Gtk::Box>(FBuilder, "CEFWindowParent1"));
  DevTools =
      std::make_unique<quillon::TCEFWindowParent>(*Component<Gtk::Box>(FBuilder, "DevTools"));
  StatusBar1 = std::make_unique<quillon::TStatusBar>(*Component<Gtk::Box>(FBuilder, "StatusBar1"));
  ProgressLine1 = std::make_unique<quillon::TProgressLine>(
      *Component<Gtk::ProgressBar>(FBuilder, "ProgressLine1"));
  PopupMenu1 = Component<Gtk::Menu>(FBuilder, "PopupMenu1");
  DevTools1 = Component<Gtk::MenuItem>(FBuilder, "DevTools1");
  Openfile1 = Component<Gtk::MenuItem>(FBuilder, "Openfile1");
  Print1 = Component<Gtk::MenuItem>(FBuilder, "Print1");
  PrintinPDF1 = Component<Gtk::MenuItem>(FBuilder, "PrintinPDF1");
  Zoom1 = Component<Gtk::MenuItem>(FBuilder, "Zoom1");
  Inczoom1 = Component<Gtk::MenuItem>(FBuilder, "Inczoom1");
  Deczoom1 = Component<Gtk::MenuItem>(FBuilder, "Deczoom1");
  Resetzoom1 = Component<Gtk::MenuItem>(FBuilder, "Resetzoom1");
  Preferences1 = Component<Gtk::MenuItem>(FBuilder, "Preferences1");
  Resolvehost1 = Component<Gtk::MenuItem>(FBuilder, "Resolvehost1");
  // Needs the DevTools object made above, because the splitter is given that object's panel.
  FSplitter = std::make_unique<quillon::TSplitter>(*Splitter1, DevTools->Panel());

  BackBtn->signal_clicked().connect([this] { BackBtnClick(); });
  ForwardBtn->signal_clicked().connect([this] { ForwardBtnClick(); });
  ReloadBtn->signal_clicked().connect([this] { ReloadBtnClick(); });
  StopBtn->signal_clicked().connect([this] { StopBtnClick(); });
  GoBtn->signal_clicked().connect([this] { GoBtnClick(); });
  ConfigBtn->signal_clicked().connect([this] { ConfigBtnClick(); });
  DevTools1->signal_activate().connect([this] { DevTools1Click(); });
  Openfile1->signal_activate().connect([this] { Openfile1Click(); });
  Print1->signal_activate().connect([this] { Print1Click(); });
  PrintinPDF1->signal_activate().connect([this] { PrintinPDF1Click(); });
  Inczoom1->signal_activate().connect([this] { Inczoom1Click(); });
  Deczoom1->signal_activate().connect([this] { Deczoom1Click(); });
  Resetzoom1->signal_activate().connect([this] { Resetzoom1Click(); });
  Preferences1->signal_activate().connect([this] { Preferences1Click(); });
  Resolvehost1->signal_activate().connect([this] { Resolvehost1Click(); });
  Timer1.OnTimer = [this] { Timer1Timer(); };
  KeepKeyboardAfterMenu();

  // Keys of the window's own controls pass here before the focused control sees them.
  signal_key_press_event().connect(sigc::mem_fun(*this, &TQuillonFrm::WindowKeyEvent), false);
  signal_key_release_event().connect(sigc::mem_fun(*this, &TQuillonFrm::WindowKeyEvent), false);
  signal_window_state_event().connect(sigc::mem_fun(*this, &TQuillonFrm::WindowStateEvent));
  signal_show().connect([this] {
    // GTK emits show again after a hide; without this flag FormShow would start the bridge and
    // create the browser a second time.
    if (FShown) return;
    FShown = true;
    FormShow();
  });
  // No close query: closing ends the run at once; the window itself stays until destroyed.
  signal_delete_event().connect([this](GdkEventAny*) {
    RequestClose();
    // True stops GTK's default handling, which would destroy the window while its unique_ptr still
    // owns it.
    return true;
  });
  // Back in the window (after a dialog, at start): the page gets the keyboard again.
  signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        KeepKeyboardInPage();
        return false;
      },
      true);
}

void TQuillonFrm::RegisterWindowMessages() {
  FMessages.SetHandler(quillon::MSG_BROWSER_CREATED,
                       [this](const quillon::TMessage& m) { BrowserCreatedMsg(m); });
  FMessages.SetHandler(quillon::MSG_SHOW_DEVTOOLS,
                       [this](const quillon::TMessage& m) { ShowDevToolsMsg(m); });
  FMessages.SetHandler(quillon::MSG_HIDE_DEVTOOLS,
                       [this](const quillon::TMessage& m) { HideDevToolsMsg(m); });
}

void TQuillonFrm::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  FMessages.PostMessage(msg, wParam, lParam);
}

void TQuillonFrm::RunOnWindowThread(std::function<void()> task) {
  FMessages.PostTask(std::move(task));
}

void TQuillonFrm::RequestClose() {
  // Dialogs end first: a modal dialog runs a nested main loop, and quitting the outer loop in
  // OnClose cannot return to RunQuillon until that nested one has ended.
  FDialogs->EndAll();
  if (OnClose) OnClose();
}

std::unique_ptr<quillon::TDialogs> TQuillonFrm::SetDialogs(
    std::unique_ptr<quillon::TDialogs> dialogs) {
  // The caller receives the former dialogs and may put them back later. The new ones must not be
  // null, since RequestClose and Dialogs() dereference them unchecked.
  return std::exchange(FDialogs, std::move(dialogs));
}

// ---- Window life ----

void TQuillonFrm::FormCreate() {
  // Both captures exist from construction until FormDestroy, so they are in place before any
  // browser is created.
  FResponse = std::make_unique<quillon::THeaderCapture>();
  FRequest = std::make_unique<quillon::THeaderCapture>();
  FTerminal.CreateSettings();
  StartPrinting();
}

void TQuillonFrm::FormShow() {
  OpenCustomerDisplay();
  StartBridge();
  ShowStatusText(_(kInitializingText));
  // No view where the engine's sandbox cannot start: the status bar says why.
  if (Deployment().Sandbox == quillon::TEngineSandbox::Unavailable)
    return FTerminal.ReportProblems();
  // These settings precede CreateBrowser, so the view is created with them in place.
  Chromium1.WebRTCIPHandlingPolicy = quillon::TWebRTCIPHandlingPolicy::hpDisableNonProxiedUDP;
  Chromium1.WebRTCMultipleRoutes = quillon::TCefState::STATE_DISABLED;
  Chromium1.WebRTCNonproxiedUDP = quillon::TCefState::STATE_DISABLED;
  Chromium1.ResponseTimeout = Deployment().ResponseTimeout;
  // On success GoBtnClick loads the address box, which the constructor filled with LoginPageUrl;
  // BrowserCreatedMsg later replaces it with StartPageUrl. On failure the timer takes over.
  if (Chromium1.CreateBrowser(*CEFWindowParent1))
    GoBtnClick();
  else
    Timer1.SetEnabled(true);
}

void TQuillonFrm::Timer1Timer() {
  // Switched off first, so each tick makes one attempt and another follows only if this one fails.
  // The number of attempts has no limit.
  Timer1.SetEnabled(false);
  // Initialized() also counts as success: a view that is already there ends the retries even when
  // CreateBrowser returns false.
  if (Chromium1.CreateBrowser(*CEFWindowParent1) || Chromium1.Initialized())
    GoBtnClick();
  else
    Timer1.SetEnabled(true);
}

void TQuillonFrm::FormDestroy() {
  // Makes a repeated call harmless: the bridge, settings and cache are dealt with once.
  if (FDestroyed) return;
  FDestroyed = true;
  // Stopped before the rest is taken down, so no late tick tries to create a browser in a closing
  // window.
  Timer1.SetEnabled(false);
  StopBridge();
  FTerminal.FreeSettings();
  FResponse.reset();
  FRequest.reset();
  CloseCustomerDisplay();
  // Removes only the "Cache" folder inside CacheFolder(). RunQuillon destroys the runtime before
  // the window, so the engine has shut down by now.
  PurgeFolder((Deployment().CacheFolder() / "Cache").string());
}

bool TQuillonFrm::PurgeFolder(const std::string& path) {
  return quillon::PurgeFolderTree(path);
}

// ---- Browser view ----

void TQuillonFrm::Chromium1AfterCreated(quillon::TChromium&, quillon::TBrowser browser) {
  // Creation events of other browsers are ignored. The message is posted so that the start page
  // loads from the queue, not inside the engine's callback.
  if (Chromium1.IsSameBrowser(browser)) PostMessage(quillon::MSG_BROWSER_CREATED);
}

void TQuillonFrm::Chromium1TitleChange(quillon::TChromium&, quillon::TBrowser browser,
                                       const std::string&) {
  // The caption stays the program's title whatever the page's title.
  (void)Chromium1.IsSameBrowser(browser);
}

void TQuillonFrm::BrowserCreatedMsg(const quillon::TMessage&) {
  CEFWindowParent1->UpdateSize();
  // The navigation bar becomes usable only here, once there is a view for its buttons to act on.
  NavControlPnl->set_sensitive(true);
  SetAddressText(Deployment().StartPageUrl);
  Chromium1.LoadURL(Deployment().StartPageUrl);
  // The view exists: keys typed from now on go to the page.
  KeepKeyboardInPage();
  FTerminal.ReportProblems();
  OfferPageCommandsOnBus();
}

// ---- Window frame ----

bool TQuillonFrm::WindowStateEvent(GdkEventWindowState* event) {
  // Events that leave the maximised bit alone are skipped. For example, after
  // SetWindowState(wsMaximized) a focus-only event may arrive before the window manager has
  // maximised the window; FWindowState then stays wsMaximized.
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
    FWindowState = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
                       ? TWindowState::wsMaximized
                       : TWindowState::wsNormal;
  return false;
}

void TQuillonFrm::SetWindowState(TWindowState state) {
  // Records the requested state at once, since maximize() is only a request to the window manager;
  // WindowStateEvent corrects the field when the real state changes.
  FWindowState = state;
  if (state == TWindowState::wsMaximized)
    maximize();
  else
    unmaximize();
  FWorkAreaFill.SetActive(state == TWindowState::wsMaximized);
}

int TQuillonFrm::OuterWidth() const {
  // The frame extents include the window manager's borders: 1280 pixels of content with 5 on each
  // side give 1290. Before the window is realised there is no GDK window, and the plain widget
  // width is returned.
  if (auto window = get_window()) {
    Gdk::Rectangle frame;
    window->get_frame_extents(frame);
    if (frame.get_width() > 0) return frame.get_width();
  }
  return get_width();
}
