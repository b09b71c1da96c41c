#pragma once
// The real dialogs, as GTK modal dialogs. Message boxes take the application name as caption
// (set once at start-up); with no parent window they stay above all other windows.
#include <gtk/gtk.h>

#include "TDialogs.h"

namespace quillon {

class TGtkDialogs : public TDialogs {
 public:
  explicit TGtkDialogs(GtkWindow* parent = nullptr) : FParent(parent) {}
  void SetParent(GtkWindow* parent) { FParent = parent; }

  void ShowMessage(const std::string& text, TMessageKind kind) override;
  bool ExecuteSave(TFileDialog& dialog) override;
  bool ExecuteOpen(TFileDialog& dialog) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
  ModalResult ShowModal(TModalForm& form, Gtk::Window& owner) override {
    return form.ShowModal(&owner);
  }

 private:
  bool ExecuteFile(TFileDialog& dialog, GtkFileChooserAction action);
  GtkWindow* FParent;
};

}  // namespace quillon
