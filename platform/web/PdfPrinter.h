#pragma once
// Printing the page of a WebKit view: to a PDF file without any dialog, or through
// the engine's print dialog.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quillon {

// Renders the page shown in `view` into a PDF file at `path` (relative paths are taken
// from the current folder; an existing file is replaced) with the default page setup.
// `done` runs once on the window thread: true when the engine reported success and the
// file exists and is not empty, false when printing failed.
void PrintToPdf(WebKitWebView* view, const std::string& path, std::function<void(bool)> done);

// Shows the engine's print dialog for the page, owned by `parent`; the printing that
// follows is the engine's.
void PrintWithDialog(WebKitWebView* view, GtkWindow* parent);

}  // namespace quillon
