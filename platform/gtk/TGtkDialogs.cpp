#include "TGtkDialogs.h"

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DialogPlacement.h"
#include "FileDialogFilter.h"
#include "GObjectRef.h"
#include "Translation.h"

namespace quillon {

namespace {

const char* Caption() {
  const char* name = g_get_application_name();
  return name ? name : "";
}

// Filter patterns match regardless of letter case, as the operator expects of "*.TXT".
std::string CaseInsensitivePattern(const std::string& pattern) {
  std::string out;
  for (unsigned char c : pattern) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Asks whether `path`, which exists, may be replaced; No is the default. The question names
// the file as it will be written, after the default extension was added.
bool MayReplace(GtkWindow* parent, const std::string& path,
                const std::function<int(GtkWidget*)>& run) {
  GCharPtr base(g_path_get_basename(path.c_str()));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GtkWidget* box = gtk_message_dialog_new(
      parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      _("A file named \"%s\" already exists. Do you want to replace it?"), base.get());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box), _("It is in \"%s\"; replacing it overwrites its contents."),
      folder.get());
  gtk_dialog_add_buttons(GTK_DIALOG(box), _("_No"), GTK_RESPONSE_NO, _("_Yes"), GTK_RESPONSE_YES,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  gtk_window_set_title(GTK_WINDOW(box), Caption());
  const bool yes = run(box) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

}  // namespace

int TGtkDialogs::Run(GtkWidget* dialog) {
  if (FEnded) return GTK_RESPONSE_CANCEL;
  FOpen.push_back(dialog);
  // Escape is the dialog's own; Ctrl+W and Alt+F4 close it too, with or without a window
  // manager.
  g_signal_connect(dialog, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer) -> gboolean {
                     if (!IsCloseKey(event)) return FALSE;
                     gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
                     return TRUE;
                   }),
                   nullptr);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::erase(FOpen, dialog);
  // Without a window manager nobody hands the keyboard back to the window below (once the
  // last dialog is closed: a question over a file dialog returns to that dialog).
  if (FOpen.empty() && FOpenForms.empty() && FParent && gtk_widget_get_visible(GTK_WIDGET(FParent)))
    gtk_window_present(FParent);
  return FEnded ? GTK_RESPONSE_CANCEL : response;
}

void TGtkDialogs::EndAll() {
  FEnded = true;
  // Each answer ends the innermost nested loop first when the stack unwinds.
  for (GtkWidget* dialog : std::vector<GtkWidget*>(FOpen))
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  for (TModalForm* form : std::vector<TModalForm*>(FOpenForms))
    form->CloseWith(TModalResult::Cancel);
}

TModalResult TGtkDialogs::ShowModal(TModalForm& form, Gtk::Window& owner) {
  if (FEnded) return TModalResult::Cancel;
  FOpenForms.push_back(&form);
  const TModalResult result = form.ShowModal(&owner);
  std::erase(FOpenForms, &form);
  if (FOpen.empty() && FOpenForms.empty() && owner.get_visible()) owner.present();
  return FEnded ? TModalResult::Cancel : result;
}

bool TGtkDialogs::AskYesNo(const std::string& text) {
  GtkWidget* box =
      gtk_message_dialog_new(FParent, FParent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  // Our own captions: the program never shows GTK's translated button texts.
  gtk_dialog_add_buttons(GTK_DIALOG(box), _("_Yes"), GTK_RESPONSE_YES, _("_No"), GTK_RESPONSE_NO,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  gtk_window_set_title(GTK_WINDOW(box), Caption());
  if (!FParent) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  ScrollLongMessage(GTK_MESSAGE_DIALOG(box));
  const bool yes = Run(box) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

void TGtkDialogs::ShowMessage(const std::string& text, TMessageKind kind) {
  GtkWidget* box =
      gtk_message_dialog_new(FParent, FParent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                             kind == TMessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  // Our own caption, not GTK's stock one.
  gtk_dialog_add_button(GTK_DIALOG(box), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), Caption());
  if (!FParent) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  ScrollLongMessage(GTK_MESSAGE_DIALOG(box));
  Run(box);
  gtk_widget_destroy(box);
}

bool TGtkDialogs::ExecuteSave(TFileDialog& dialog) {
  return ExecuteFile(dialog, GTK_FILE_CHOOSER_ACTION_SAVE);
}

bool TGtkDialogs::ExecuteOpen(TFileDialog& dialog) {
  return ExecuteFile(dialog, GTK_FILE_CHOOSER_ACTION_OPEN);
}

bool TGtkDialogs::ExecuteFile(TFileDialog& dialog, GtkFileChooserAction action) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      dialog.Title.empty() ? (save ? _("Save As") : _("Open")) : dialog.Title.c_str(), FParent,
      action, _("_Cancel"), GTK_RESPONSE_CANCEL, save ? _("_Save") : _("_Open"),
      GTK_RESPONSE_ACCEPT, nullptr);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  // The chooser's own overwrite question would ask about the name before the default
  // extension is added; the question is asked below, about the final name.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, FALSE);
  gtk_file_chooser_set_local_only(fc, TRUE);
  for (const auto& entry : ParseFileFilter(dialog.Filter)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.Description.c_str());
    for (const auto& pattern : entry.Patterns)
      gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(pattern).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  if (!dialog.InitialDir.empty())
    gtk_file_chooser_set_current_folder(fc, dialog.InitialDir.c_str());
  if (!dialog.FileName.empty()) {
    if (save && g_path_is_absolute(dialog.FileName.c_str()) == FALSE)
      gtk_file_chooser_set_current_name(fc, dialog.FileName.c_str());
    else
      gtk_file_chooser_set_filename(fc, dialog.FileName.c_str());
  }
  bool accepted = false;
  while (Run(chooser) == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(fc));
    if (!name) break;
    std::string chosen = save ? WithDefaultExtension(name.get(), dialog.DefaultExt) : name.get();
    // No to the question leaves the chooser open for another name.
    if (save && g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS) &&
        !MayReplace(GTK_WINDOW(chooser), chosen, [this](GtkWidget* box) { return Run(box); }))
      continue;
    dialog.FileName = std::move(chosen);
    accepted = true;
    break;
  }
  gtk_widget_destroy(chooser);
  return accepted;
}

std::optional<std::string> TGtkDialogs::InputQuery(const std::string& caption,
                                                   const std::string& prompt,
                                                   const std::string& initial) {
  GtkWidget* box =
      gtk_dialog_new_with_buttons(caption.c_str(), FParent, GTK_DIALOG_MODAL, _("_OK"),
                                  GTK_RESPONSE_OK, _("_Cancel"), GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(area), 8);
  GtkWidget* label = gtk_label_new(prompt.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), initial.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 4);
  gtk_widget_show_all(area);
  std::optional<std::string> result;
  if (Run(box) == GTK_RESPONSE_OK) result = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(box);
  return result;
}

}  // namespace quillon
