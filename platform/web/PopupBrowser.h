#pragma once
// A view that a page opened (window.open, target="_blank"): a plain top-level window of its
// own, sized as the page asked, that closes when the page closes it or the operator does.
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

  TChromium& FOwner;
  WebKitWebView* FView;
  GtkWidget* FWindow;
};

}  // namespace quillon
