#pragma once
// The real dialogs, as GTK modal dialogs. Message boxes take the application name as caption
// (set once at start-up); with no parent window they stay above all other windows.
#include <gtk/gtk.h>

#include <vector>

#include "TDialogs.h"

namespace quillon {

class TGtkDialogs : public TDialogs {
 public:
  explicit TGtkDialogs(GtkWindow* parent = nullptr) : FParent(parent) {}
  void SetParent(GtkWindow* parent) { FParent = parent; }

  void ShowMessage(const std::string& text, TMessageKind kind) override;
  bool AskYesNo(const std::string& text) override;
  bool ExecuteSave(TFileDialog& dialog) override;
  bool ExecuteOpen(TFileDialog& dialog) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
  TModalResult ShowModal(TModalForm& form, Gtk::Window& owner) override;
  void EndAll() override;

 private:
  bool ExecuteFile(TFileDialog& dialog, GtkFileChooserAction action);
  // Runs dialog modally and returns its response; GTK_RESPONSE_CANCEL at once after EndAll.
  int Run(GtkWidget* dialog);
  GtkWindow* FParent;
  bool FEnded = false;
  std::vector<GtkWidget*> FOpen;
  std::vector<TModalForm*> FOpenForms;
};

}  // namespace quillon
