// F12, the developer-tools panel and the operator menu of the main window.
#include <glibmm/main.h>

#include <functional>

#include "BrowserWidgets.h"
#include "Translation.h"
#include "uQuillon.h"

namespace {

bool IsF12(const quillon::TKeyMessage& msg) {
  return (msg.wParam & 0xFFFF) == quillon::VK_F12;
}

}  // namespace

bool TQuillonFrm::DevToolsPanelOpen() const {
  return DevTools->Panel().get_visible();
}

bool TQuillonFrm::WindowKeyEvent(GdkEventKey* event) {
  // The engine's views handle their keys through the browser component's key events.
  Gtk::Widget* focus = get_focus();
  if (focus && quillon::IsBrowserWidget(focus->gobj())) return false;
  bool handled = false;
  ApplicationEvents1Message(quillon::ToKeyMessage(*event), handled);
  return handled;
}

void TQuillonFrm::ApplicationEvents1Message(const quillon::TKeyMessage& msg, bool& handled) {
  if (msg.Message == quillon::WM_KEYDOWN) CheckDevToolsKeyDown(msg, handled);
  if (msg.Message == quillon::WM_KEYUP) CheckDevToolsKeyUp(msg, handled);
}

void TQuillonFrm::CheckDevToolsKeyDown(quillon::TKeyMessage msg, bool& handled) {
  if (IsF12(msg)) handled = true;
}

void TQuillonFrm::CheckDevToolsKeyUp(quillon::TKeyMessage msg, bool& handled) {
  if (!IsF12(msg)) return;
  handled = true;
  PostMessage(DevToolsPanelOpen() ? quillon::MSG_HIDE_DEVTOOLS : quillon::MSG_SHOW_DEVTOOLS);
}

void TQuillonFrm::Chromium1PreKeyEvent(quillon::TChromium&, quillon::TBrowser browser,
                                       const quillon::TCefKeyEvent* event,
                                       const quillon::TKeyMessage*, bool& isKeyboardShortcut,
                                       bool& result) {
  result = false;
  if (Chromium1.IsSameBrowser(browser) && event &&
      (event->kind == quillon::KEYEVENT_KEYDOWN || event->kind == quillon::KEYEVENT_KEYUP) &&
      event->windows_key_code == quillon::VK_F12)
    isKeyboardShortcut = true;
}

void TQuillonFrm::Chromium1KeyEvent(quillon::TChromium&, quillon::TBrowser browser,
                                    const quillon::TCefKeyEvent* event,
                                    const quillon::TKeyMessage* osEvent, bool& result) {
  result = false;
  if (!Chromium1.IsSameBrowser(browser) || !event || !osEvent) return;
  if (osEvent->Message == quillon::WM_KEYDOWN) CheckDevToolsKeyDown(*osEvent, result);
  if (osEvent->Message == quillon::WM_KEYUP) CheckDevToolsKeyUp(*osEvent, result);
}

void TQuillonFrm::ShowDevToolsMsg(const quillon::TMessage& msg) {
  const int x = static_cast<int>((msg.WParam >> 16) & 0xFFFF);
  const int y = static_cast<int>(msg.WParam & 0xFFFF);
  OpenDevToolsPanelAt({x, y});
}

void TQuillonFrm::HideDevToolsMsg(const quillon::TMessage&) {
  CloseDevToolsPanel();
}

void TQuillonFrm::OpenDevToolsPanelAt(quillon::TPoint point) {
  Splitter1->show();
  DevTools->Panel().show();
  DevTools->Panel().set_size_request(OuterWidth() / 4, -1);
  Chromium1.ShowDevTools(point, *DevTools);
}

void TQuillonFrm::OpenDevToolsPanel() {
  OpenDevToolsPanelAt(quillon::NoInspectPoint);
}

void TQuillonFrm::CloseDevToolsPanel() {
  Chromium1.CloseDevTools(*DevTools);
  Splitter1->hide();
  DevTools->Panel().hide();
  DevTools->Panel().set_size_request(0, -1);
  // The view takes over the tools' room: it is laid out and drawn again at its new size, so
  // no strip of the closed tools stays on screen.
  CEFWindowParent1->UpdateSizeWhenSettled();
  KeepKeyboardInPage();
}

// Only the address box is a control the operator picks to type in, so only there (and in the
// developer tools while they are open) the keyboard stays. Any other control holding the focus
// got it on the way (the menu button after the operator menu, a navigation button after a
// click) and gives it to the page, as does a window without a focused control.
void TQuillonFrm::KeepKeyboardInPage() {
  GtkWidget* view = Chromium1.Initialized() ? GTK_WIDGET(Chromium1.Browser()) : nullptr;
  if (!view) return;
  Gtk::Widget* focus = get_focus();
  const auto within = [focus](Gtk::Widget& control) {
    return focus == &control || focus->is_ancestor(control);
  };
  if (focus && focus->get_mapped() &&
      (within(*URLCbx) || (DevToolsPanelOpen() && within(DevTools->Panel()))))
    return;
  gtk_widget_grab_focus(view);
}

// After the operator menu closes, chosen or not, and after whatever its item opened (each item
// runs its dialog to the end before its handler returns), the keyboard goes back to the page.
void TQuillonFrm::KeepKeyboardAfterMenu() {
  std::function<void(Gtk::Menu&)> follow = [&](Gtk::Menu& menu) {
    for (Gtk::Widget* child : menu.get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      if (!item) continue;
      if (Gtk::Menu* sub = item->get_submenu()) follow(*sub);
      item->signal_activate().connect([this] { KeepKeyboardInPage(); });
    }
  };
  follow(*PopupMenu1);
  // Dismissed without a choice; with one, this runs before the item and again after it.
  PopupMenu1->signal_deactivate().connect([this] {
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &TQuillonFrm::KeepKeyboardInPage));
  });
}

void TQuillonFrm::Chromium1DevToolsClosed(quillon::TChromium&) {
  if (DevToolsPanelOpen()) PostMessage(quillon::MSG_HIDE_DEVTOOLS);
}

void TQuillonFrm::ConfigBtnClick() {
  PopupMenu1Popup();
  // The menu's top-left corner meets the button's bottom-left corner.
  PopupMenu1->popup_at_widget(ConfigBtn, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

void TQuillonFrm::PopupMenu1Popup() {
  DevTools1->set_label(DevToolsPanelOpen() ? _("Hide DevTools") : _("Show DevTools"));
}

void TQuillonFrm::DevTools1Click() {
  if (DevToolsPanelOpen())
    CloseDevToolsPanel();
  else
    OpenDevToolsPanel();
}
