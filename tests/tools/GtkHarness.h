#pragma once
// GTK and WebKit for the window and engine tests: GTK started once per process, the
// main loop run until a condition holds (bounded), and a shown window with a WebKit
// view of the process's one web context.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace quillon::test {

// Starts GTK (and gtkmm) once; false without a display.
bool EnsureGtk();

// Runs the main loop until `done` holds or `limit` passed; returns `done()`.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the main loop for `span`.
void RunFor(std::chrono::milliseconds span);

// The process's web context (ephemeral: nothing written to disk).
WebKitWebContext* SharedContext();

class TestView {
 public:
  TestView(int width = 640, int height = 480);
  ~TestView();
  TestView(const TestView&) = delete;
  TestView& operator=(const TestView&) = delete;

  WebKitWebView* View() const { return view_; }
  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  // Loads `url` and waits for the end; false when the load failed.
  bool Load(const std::string& url);

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
};

}  // namespace quillon::test
