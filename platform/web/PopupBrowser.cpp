/*
 * Puts a page-opened web view into a top-level window and ties the two lives together. Both the
 * page's close request and the operator's closing end in the window's destroy signal, which is
 * where the owner is told. FWindow doubles as the live flag: once it is null the widgets must not
 * be touched.
 */
#include "PopupBrowser.h"

#include "TChromium.h"

namespace quillon {

TPopupBrowser::TPopupBrowser(TChromium& owner, WebKitWebView* view)
    : FOwner(owner), FView(view), FWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  gtk_window_set_default_size(GTK_WINDOW(FWindow), 800, 600);
  gtk_container_add(GTK_CONTAINER(FWindow), GTK_WIDGET(FView));
  g_signal_connect(FView, "ready-to-show", G_CALLBACK(ReadyToShow), this);
  g_signal_connect(FView, "close", G_CALLBACK(CloseRequested), this);
  g_signal_connect(FView, "notify::title", G_CALLBACK(TitleChanged), this);
  g_signal_connect(FWindow, "destroy", G_CALLBACK(WindowDestroyed), this);
}

TPopupBrowser::~TPopupBrowser() {
  if (!FWindow) return;
  // Disconnected before the destroy call, which would otherwise enter WindowDestroyed and report
  // to the owner from inside this destructor.
  g_signal_handlers_disconnect_by_data(FWindow, this);
  g_signal_handlers_disconnect_by_data(FView, this);
  gtk_widget_destroy(FWindow);
}

void TPopupBrowser::ReadyToShow(WebKitWebView* view, gpointer self) {
  auto* popup = static_cast<TPopupBrowser*>(self);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  // Both sides must be given: 400 by 0 keeps the 800 by 600 default.
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(GTK_WINDOW(popup->FWindow), geometry.width, geometry.height);
  gtk_widget_show_all(popup->FWindow);
}

void TPopupBrowser::CloseRequested(WebKitWebView*, gpointer self) {
  auto* popup = static_cast<TPopupBrowser*>(self);
  gtk_widget_destroy(popup->FWindow);
}

void TPopupBrowser::TitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* popup = static_cast<TPopupBrowser*>(self);
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(popup->FWindow), title ? title : "");
}

void TPopupBrowser::WindowDestroyed(GtkWidget*, gpointer self) {
  auto* popup = static_cast<TPopupBrowser*>(self);
  g_signal_handlers_disconnect_by_data(popup->FView, popup);
  popup->FWindow = nullptr;
  // Kept last, with FWindow already null, so a destructor run from the owner returns at once.
  popup->FOwner.PopupClosed(popup);
}

}  // namespace quillon
