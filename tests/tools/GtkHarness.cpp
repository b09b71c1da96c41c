#include "GtkHarness.h"

#include <gtkmm/main.h>

namespace quillon::test {

bool EnsureGtk() {
  static const bool ok = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ok;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A ticking source keeps the blocking iteration from sleeping past the limit.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

void RunFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

WebKitWebContext* SharedContext() {
  static WebKitWebContext* context = webkit_web_context_new_ephemeral();
  return context;
}

TestView::TestView(int width, int height) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(SharedContext()));
  g_object_ref_sink(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  RunUntil(
      [this] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(view_)) ==
                   gtk_widget_get_allocated_width(window_) &&
               gtk_widget_get_mapped(GTK_WIDGET(view_));
      },
      std::chrono::seconds(5));
}

TestView::~TestView() {
  gtk_widget_destroy(window_);
  g_object_unref(view_);
}

bool TestView::Load(const std::string& url) {
  struct State {
    bool finished = false;
    bool failed = false;
  } state;
  const gulong changed = g_signal_connect(
      view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<State*>(data)->finished = true;
      }),
      &state);
  const gulong failed = g_signal_connect(
      view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        static_cast<State*>(data)->failed = true;
        return FALSE;
      }),
      &state);
  webkit_web_view_load_uri(view_, url.c_str());
  RunUntil([&state] { return state.finished; });
  g_signal_handler_disconnect(view_, changed);
  g_signal_handler_disconnect(view_, failed);
  return state.finished && !state.failed;
}

}  // namespace quillon::test
