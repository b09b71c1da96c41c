#pragma once
// Base of the program's dialog windows: a window with a modal result, shown modally in
// a nested main loop until a button, its close box or a close key ends it. Tests set the result
// through the buttons (clicked()) without running the loop.
#include <gtkmm/window.h>

namespace quillon {

enum class TModalResult { None, Ok, Cancel };

// The keys that close any dialog of the program as cancelled, with or without a window
// manager: Escape, Ctrl+W, and Alt+F4 (which no window manager turns into a close request on a
// kiosk display).
bool IsCloseKey(const GdkEventKey* event);

class TModalForm : public Gtk::Window {
 public:
  TModalForm();

  // Shows the window (centred, modal, owned by `owner` when given) and returns when
  // the result is set; the window is hidden again then.
  TModalResult ShowModal(Gtk::Window* owner = nullptr);
  TModalResult GetModalResult() const { return FResult; }
  // Ends the dialog with `result` (hides it and leaves ShowModal's loop).
  void CloseWith(TModalResult result);

 protected:
  // Font Tahoma of 11 pixels (or the nearest installed face) on every control, the
  // whole widget tree included. Call after all controls were added.
  void UseFormFont();

 private:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  TModalResult FResult = TModalResult::None;
};

}  // namespace quillon
