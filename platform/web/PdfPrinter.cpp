#include "PdfPrinter.h"

#include <gtk/gtkunixprint.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "GObjectRef.h"

namespace quillon {
namespace {

struct TPdfJob {
  std::function<void(bool)> Done;
  std::string Path;
  GRef<WebKitPrintOperation> Operation;  // kept until it has finished
  bool Failed = false;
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

// The printer that writes files: GTK's file backend. Found by what it is, never by its
// displayed name, which GTK translates into the desktop's language: the one virtual printer
// (no device behind it) that takes PDF. Printers of print servers are not virtual.
bool IsFilePrinter(GtkPrinter* printer) {
  return gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer);
}

using TFound = std::function<void(std::string)>;

struct TWatchedView {
  explicit TWatchedView(WebKitWebView* view) { g_weak_ref_init(&Ref, view); }
  ~TWatchedView() { g_weak_ref_clear(&Ref); }
  TWatchedView(const TWatchedView&) = delete;
  TWatchedView& operator=(const TWatchedView&) = delete;
  GWeakRef Ref;
};

struct TPrinterSearch {
  TFound Found;  // gets the printer's name, "" when there is none
  std::string Name;
};

// Enumerates the printers without blocking; found runs once, from the main loop.
void FindFilePrinter(TFound found) {
  static std::string known;
  if (!known.empty()) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<TFound*>(data))(known);
          return G_SOURCE_REMOVE;
        },
        new TFound(std::move(found)), [](gpointer data) { delete static_cast<TFound*>(data); });
    return;
  }
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        if (!IsFilePrinter(printer)) return FALSE;
        static_cast<TPrinterSearch*>(data)->Name = gtk_printer_get_name(printer);
        return TRUE;
      },
      new TPrinterSearch{std::move(found), {}},
      [](gpointer data) {
        std::unique_ptr<TPrinterSearch> search(static_cast<TPrinterSearch*>(data));
        if (!search->Name.empty()) known = search->Name;
        search->Found(search->Name);
      },
      FALSE);
}

void PrintOnPrinter(WebKitWebView* view, const std::string& printer, const std::string& uri,
                    const std::string& absolute, std::function<void(bool)> done) {
  const auto settings = GRef<GtkPrintSettings>::Adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), printer.c_str());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());

  const auto operation = TOperationRef::Adopt(webkit_print_operation_new(view));
  webkit_print_operation_set_print_settings(operation.get(), settings.get());

  auto* job = new TPdfJob{std::move(done), absolute, operation};
  g_signal_connect(operation.get(), "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                     static_cast<TPdfJob*>(data)->Failed = true;
                   }),
                   job);
  // "finished" follows "failed" too; the job, and with it the operation, is released there.
  g_signal_connect(operation.get(), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<TPdfJob> job(static_cast<TPdfJob*>(data));
                     g_signal_handlers_disconnect_by_data(op, data);
                     const bool ok = !job->Failed && WrittenFile(job->Path);
                     job->Done(ok);
                   }),
                   job);
  webkit_print_operation_print(operation.get());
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
  // The view may go while the printer is looked up: it is watched, not held, and a view that
  // went (or left its window) prints nothing.
  auto watched = std::make_shared<TWatchedView>(view);
  FindFilePrinter([watched, fileUri = std::string(uri.get()), absolute,
                   done = std::move(done)](std::string printer) mutable {
    const auto alive =
        GRef<WebKitWebView>::Adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&watched->Ref)));
    if (printer.empty() || !alive || !gtk_widget_get_parent(GTK_WIDGET(alive.get()))) {
      done(false);
      return;
    }
    PrintOnPrinter(alive.get(), printer, fileUri, absolute, std::move(done));
  });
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
