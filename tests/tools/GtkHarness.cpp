/*
 * Starts GTK once, keeps one web context for the process and puts a WebKit view in a real window.
 * Constructing a view waits for its layout, and loading runs the main loop until WebKit's signals
 * report the end. GTK has to be started before a view is made, since the constructor does not do
 * it.
 */
#include "GtkHarness.h"

#include <gtkmm/main.h>

namespace quillon::test {

bool EnsureGtk() {
  // The static's initializer runs on the first call only; later calls return the same result,
  // failure included.
  static const bool kOk = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return kOk;
}

WebKitWebContext* SharedContext() {
  static WebKitWebContext* context = webkit_web_context_new_ephemeral();
  return context;
}

TTestView::TTestView(int width, int height) {
  FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(FWindow), width, height);
  FView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(SharedContext()));
  // Takes a reference of our own besides the container's, so the view outlives the window's
  // destruction until the destructor drops it.
  g_object_ref_sink(FView);
  gtk_container_add(GTK_CONTAINER(FWindow), GTK_WIDGET(FView));
  gtk_widget_show_all(FWindow);
  // Layout happens in the main loop, so wait until the view is mapped and as wide as its window.
  // After five seconds construction goes on regardless.
  RunUntil(
      [this] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(FView)) ==
                   gtk_widget_get_allocated_width(FWindow) &&
               gtk_widget_get_mapped(GTK_WIDGET(FView));
      },
      std::chrono::seconds(5));
}

TTestView::~TTestView() {
  gtk_widget_destroy(FWindow);
  g_object_unref(FView);
}

bool TTestView::Load(const std::string& url) {
  struct TState {
    bool Finished = false;
    bool Failed = false;
  } state;
  const gulong changed = g_signal_connect(
      FView, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<TState*>(data)->Finished = true;
      }),
      &state);
  const gulong failed = g_signal_connect(
      FView, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        static_cast<TState*>(data)->Failed = true;
        return FALSE;
      }),
      &state);
  webkit_web_view_load_uri(FView, url.c_str());
  // WebKit also reports a failed load as finished, after "load-failed", so waiting for Finished
  // covers both outcomes and Failed tells them apart.
  RunUntil([&state] { return state.Finished; });
  // The handlers point at `state` on this stack frame, so they must be gone before it returns.
  g_signal_handler_disconnect(FView, changed);
  g_signal_handler_disconnect(FView, failed);
  return state.Finished && !state.Failed;
}

}  // namespace quillon::test
