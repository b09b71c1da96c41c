#include "PdfPrinter.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "GObjectRef.h"

namespace quillon {
namespace {

struct PdfJob {
  std::function<void(bool)> done;
  std::string path;
  GRef<WebKitPrintOperation> operation;  // kept until it has finished
  bool failed = false;
};

using TOperationRef = GRef<WebKitPrintOperation>;

void DropOperation(gpointer held, GClosure*) {
  delete static_cast<TOperationRef*>(held);
}

bool WrittenFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 &&
         !ec;
}

}  // namespace

void PrintToPdf(WebKitWebView* view, const std::string& path, std::function<void(bool)> done) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  const GCharPtr uri(ec ? nullptr : g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
  if (!view || !uri) {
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

  const auto settings = GRef<GtkPrintSettings>::Adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());

  const auto operation = TOperationRef::Adopt(webkit_print_operation_new(view));
  webkit_print_operation_set_print_settings(operation.get(), settings.get());

  auto* job = new PdfJob{std::move(done), absolute, operation};
  g_signal_connect(operation.get(), "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                     static_cast<PdfJob*>(data)->failed = true;
                   }),
                   job);
  // "finished" follows "failed" too; the job, and with it the operation, is released there.
  g_signal_connect(operation.get(), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
                     g_signal_handlers_disconnect_by_data(op, data);
                     const bool ok = !job->failed && WrittenFile(job->path);
                     job->done(ok);
                   }),
                   job);
  webkit_print_operation_print(operation.get());
}

void PrintWithDialog(WebKitWebView* view, GtkWindow* parent) {
  if (!view) return;
  const auto operation = TOperationRef::Adopt(webkit_print_operation_new(view));
  // The "finished" handler holds a reference, so the operation lives until it has printed;
  // disconnecting the handler drops it, after printing or at once when the dialog is
  // cancelled (nothing is printed then).
  auto* held = new TOperationRef(operation);
  g_signal_connect_data(operation.get(), "finished",
                        G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                          g_signal_handlers_disconnect_by_data(op, data);
                        }),
                        held, DropOperation, GConnectFlags(0));
  if (webkit_print_operation_run_dialog(operation.get(), parent) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
    g_signal_handlers_disconnect_by_data(operation.get(), held);
}

}  // namespace quillon
