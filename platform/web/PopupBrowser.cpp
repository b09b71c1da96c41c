#include "PopupBrowser.h"

#include "ModalForm.h"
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
  // Before the view sees them: a page cannot keep its pop-up open by taking these keys.
  g_signal_connect(FWindow, "key-press-event", G_CALLBACK(KeyPressed), this);
}

GtkWindow* TPopupBrowser::MainWindow() const {
  GtkWidget* view = GTK_WIDGET(FOwner.Browser());
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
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
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(GTK_WINDOW(popup->FWindow), geometry.width, geometry.height);
  // Centred over the main window by GTK itself, as no window manager may place it.
  if (GtkWindow* main = popup->MainWindow()) {
    gtk_window_set_transient_for(GTK_WINDOW(popup->FWindow), main);
    gtk_window_set_position(GTK_WINDOW(popup->FWindow), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  gtk_widget_show_all(popup->FWindow);
  // The keyboard goes to it, also where no window manager gives it.
  gtk_window_present(GTK_WINDOW(popup->FWindow));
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

gboolean TPopupBrowser::KeyPressed(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (!IsCloseKey(event)) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

void TPopupBrowser::WindowDestroyed(GtkWidget*, gpointer self) {
  auto* popup = static_cast<TPopupBrowser*>(self);
  g_signal_handlers_disconnect_by_data(popup->FView, popup);
  popup->FWindow = nullptr;
  // Without a window manager nobody hands the keyboard back to the main window.
  if (GtkWindow* main = popup->MainWindow(); main && gtk_widget_get_visible(GTK_WIDGET(main))) {
    gtk_window_present(main);
    gtk_widget_grab_focus(GTK_WIDGET(popup->FOwner.Browser()));
  }
  popup->FOwner.PopupClosed(popup);
}

}  // namespace quillon
