/*
 * Copies what a WebKit view shows into a BMP file and reports the outcome through a callback.
 * SaveSnapshotAsBmp measures the view and requests the copy; SnapshotReady later turns the surface
 * into a pixbuf, fits it to the measured size and writes it. One heap-allocated job passes through
 * the C callbacks as their data pointer, and Finish consumes it.
 */
#include "Snapshot.h"

#include <memory>

#include "GObjectRef.h"
#include "Translation.h"

namespace quillon {
namespace {

struct TSnapshotJob {
  SnapshotDone Done;
  std::string Path;
  int Width;
  int Height;
};

void Finish(std::unique_ptr<TSnapshotJob> job, bool taken, std::string error) {
  job->Done(taken, std::move(error));
}

void SnapshotReady(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership given up by release(), so an early return cannot leak the job.
  std::unique_ptr<TSnapshotJob> job(static_cast<TSnapshotJob*>(data));
  GRef<GdkPixbuf> pixbuf;
  int sw = 0;
  int sh = 0;
  {
    // The inner block frees the surface before the scaling and saving below; only the pixbuf is
    // needed from there on.
    const GOwned<cairo_surface_t, cairo_surface_destroy> surface(
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    if (!surface) return Finish(std::move(job), false, {});
    sw = cairo_image_surface_get_width(surface.get());
    sh = cairo_image_surface_get_height(surface.get());
    if (sw > 0 && sh > 0)
      pixbuf = GRef<GdkPixbuf>::Adopt(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, sw, sh));
  }
  if (!pixbuf) return Finish(std::move(job), false, {});
  // The target is the size measured at the request: 1600x1200 pixels for an 800x600 view are
  // scaled to 800x600.
  if (sw != job->Width || sh != job->Height) {
    // A scaled display gives more device pixels than the view has; the file keeps the
    // view's own size.
    pixbuf = GRef<GdkPixbuf>::Adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), job->Width, job->Height, GDK_INTERP_BILINEAR));
    if (!pixbuf) return Finish(std::move(job), false, {});
  }
  GError* raw = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf.get(), job->Path.c_str(), "bmp", &raw, nullptr);
  const GErrorPtr error(raw);
  std::string message;
  if (!saved) message = error ? error->message : _("The bitmap file could not be written");
  Finish(std::move(job), true, std::move(message));
}

}  // namespace

void SaveSnapshotAsBmp(WebKitWebView* view, const std::string& path, SnapshotDone done) {
  const int width = view ? gtk_widget_get_allocated_width(GTK_WIDGET(view)) : 0;
  const int height = view ? gtk_widget_get_allocated_height(GTK_WIDGET(view)) : 0;
  auto job = std::make_unique<TSnapshotJob>(TSnapshotJob{std::move(done), path, width, height});
  // GTK reports a 1x1 allocation before a widget is laid out, hence the test against 1. Failure is
  // posted to the main loop, so the callback never runs inside this call.
  if (!view || width <= 1 || height <= 1 || !gtk_widget_get_realized(GTK_WIDGET(view))) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          Finish(std::unique_ptr<TSnapshotJob>(static_cast<TSnapshotJob*>(data)), false, {});
          return G_SOURCE_REMOVE;
        },
        job.release(), nullptr);
    return;
  }
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, SnapshotReady, job.release());
}

}  // namespace quillon
