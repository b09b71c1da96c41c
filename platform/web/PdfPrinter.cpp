#include "PdfPrinter.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace quillon {
namespace {

struct PdfJob {
  std::function<void(bool)> done;
  std::string path;
  bool failed = false;
};

bool WrittenFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 &&
         !ec;
}

}  // namespace

void PrintToPdf(WebKitWebView* view, const std::string& path, std::function<void(bool)> done) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  gchar* uri = ec ? nullptr : g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  if (!view || !uri) {
    g_free(uri);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void(bool)>*>(data))(false);
          return G_SOURCE_REMOVE;
        },
        new std::function<void(bool)>(std::move(done)),
        [](gpointer data) { delete static_cast<std::function<void(bool)>*>(data); });
    return;
  }

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);

  auto* job = new PdfJob{std::move(done), absolute};
  g_signal_connect(operation, "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                     static_cast<PdfJob*>(data)->failed = true;
                   }),
                   job);
  // "finished" follows "failed" too; the operation is released there.
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
                     g_signal_handlers_disconnect_by_data(op, data);
                     const bool ok = !job->failed && WrittenFile(job->path);
                     g_object_unref(op);
                     job->done(ok);
                   }),
                   job);
  webkit_print_operation_print(operation);
}

void PrintWithDialog(WebKitWebView* view, GtkWindow* parent) {
  if (!view) return;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  g_signal_connect(operation, "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                   nullptr);
  if (webkit_print_operation_run_dialog(operation, parent) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
    g_object_unref(operation);
}

}  // namespace quillon
