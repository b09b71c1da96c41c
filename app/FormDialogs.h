#pragma once
// How the main window shows its own dialog windows (the preferences dialog and the text
// viewer) modally. The window owns one; tests install their own that fills in the dialog's
// controls and answers without running a nested main loop.
#include <gtkmm/window.h>

#include "ModalForm.h"

namespace quillon {

class TFormDialogs {
 public:
  virtual ~TFormDialogs() = default;
  // Shows form modally, owned by owner, and returns how it was closed.
  virtual ModalResult ShowModal(TModalForm& form, Gtk::Window& owner) = 0;
};

class TModalFormDialogs : public TFormDialogs {
 public:
  ModalResult ShowModal(TModalForm& form, Gtk::Window& owner) override {
    return form.ShowModal(&owner);
  }
};

}  // namespace quillon
