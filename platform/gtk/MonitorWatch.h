#pragma once
// Follows the monitors of a window's screen: calls back whenever one is added or removed, or
// the screen's layout or size changes. Window thread.
#include <gtkmm/window.h>

#include <functional>
#include <utility>
#include <vector>

namespace quillon {

class TMonitorWatch {
 public:
  // window must outlive the watch; changed runs on the window thread.
  TMonitorWatch(Gtk::Window& window, std::function<void()> changed);
  ~TMonitorWatch();
  TMonitorWatch(const TMonitorWatch&) = delete;
  TMonitorWatch& operator=(const TMonitorWatch&) = delete;

  // Also calls back on signal (without arguments) of instance, which must outlive the watch.
  void Also(gpointer instance, const char* signal);

 private:
  static void Changed(gpointer self);

  std::function<void()> FChanged;
  std::vector<std::pair<gpointer, gulong>> FHandlers;
};

}  // namespace quillon
