#pragma once
// Every modal dialog of the program goes through this interface: the plain message box, the
// save and open dialogs, the input box and the program's own dialog windows. The window owns
// one; tests install their own that answers without showing anything.
#include <gtkmm/window.h>

#include <optional>
#include <string>

#include "DialogTypes.h"
#include "ModalForm.h"

namespace quillon {

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A modal box with the application title as caption and one OK button.
  virtual void ShowMessage(const std::string& text, TMessageKind kind) = 0;
  // A question with Yes and No buttons, No the default; true only for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // True when the operator confirmed a file; FileName then holds its full path. Save adds the
  // default extension first and then asks before replacing a file of that final name.
  virtual bool ExecuteSave(TFileDialog& dialog) = 0;
  virtual bool ExecuteOpen(TFileDialog& dialog) = 0;
  // The entered text, or nothing when cancelled.
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) = 0;
  // Shows one of the program's dialog windows modally, owned by owner, and returns how it was
  // closed.
  virtual TModalResult ShowModal(TModalForm& form, Gtk::Window& owner) = 0;
  // For shutting down: every open dialog is answered as cancelled (closed, no file, No), and
  // every later one at once, without showing.
  virtual void EndAll() = 0;
};

}  // namespace quillon
