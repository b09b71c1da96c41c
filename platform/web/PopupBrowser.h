#pragma once
// A view that a page opened (window.open, target="_blank"): a top-level window of its own,
// sized as the page asked and centred over the main window, that closes when the page closes it
// or the operator does: also with Escape, Ctrl+W or Alt+F4, which work where no window manager
// draws a frame or a close button (kiosk sessions). Closed, it gives the keyboard back to the
// main view.
#include <webkit2/webkit2.h>

namespace quillon {

class TChromium;

class TPopupBrowser {
 public:
  // view is the new view, not yet shown; the popup's window takes it over.
  TPopupBrowser(TChromium& owner, WebKitWebView* view);
  ~TPopupBrowser();
  TPopupBrowser(const TPopupBrowser&) = delete;
  TPopupBrowser& operator=(const TPopupBrowser&) = delete;

  WebKitWebView* View() const { return FView; }
  GtkWidget* Window() const { return FWindow; }

 private:
  static void ReadyToShow(WebKitWebView* view, gpointer self);
  static void CloseRequested(WebKitWebView* view, gpointer self);
  static void TitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void WindowDestroyed(GtkWidget* window, gpointer self);
  static gboolean KeyPressed(GtkWidget* window, GdkEventKey* event, gpointer self);
  // The main view's window, or null while it has none.
  GtkWindow* MainWindow() const;

  TChromium& FOwner;
  WebKitWebView* FView;
  GtkWidget* FWindow;
};

}  // namespace quillon
