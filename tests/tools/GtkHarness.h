#pragma once
// GTK and WebKit for the window and engine tests: GTK started once per process and a shown
// window with a WebKit view of the process's one web context.
#include <webkit2/webkit2.h>

#include <string>

#include "MainLoop.h"

namespace quillon::test {

// Starts GTK (and gtkmm) once; false without a display.
bool EnsureGtk();

// The process's web context (ephemeral: nothing written to disk).
WebKitWebContext* SharedContext();

class TTestView {
 public:
  TTestView(int width = 640, int height = 480);
  ~TTestView();
  TTestView(const TTestView&) = delete;
  TTestView& operator=(const TTestView&) = delete;

  WebKitWebView* View() const { return FView; }
  GtkWindow* Window() const { return GTK_WINDOW(FWindow); }
  // Loads `url` and waits for the end; false when the load failed.
  bool Load(const std::string& url);

 private:
  GtkWidget* FWindow;
  WebKitWebView* FView;
};

}  // namespace quillon::test
