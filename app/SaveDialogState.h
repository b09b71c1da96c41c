#pragma once
// The main window's one save dialog, shared by the page commands, downloads and PDF
// printing. Each use sets only what it needs; everything else (title, file name)
// stays as the previous use left it, and a confirmed choice becomes the next initial
// file name.
#include <gtkmm/filechooserdialog.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct SaveDialogState {
  std::string Title;       // empty: the platform's "Save As"
  std::string Filter;      // "description|patterns|description|patterns..."
  std::string DefaultExt;  // added to a chosen name without extension; a leading dot is ignored
  std::string FileName;    // initial name: a bare name or a full path
};

// One choice of the filter string; patterns are separated by ";" in the string.
struct FileFilterSpec {
  std::string name;
  std::vector<std::string> patterns;
};
std::vector<FileFilterSpec> ParseFilter(std::string_view filter);

// A glob that matches regardless of letter case ("*.TXT" -> "*.[tT][xX][tT]"); "*.*"
// matches every name, as it does on Windows.
std::string CaseInsensitiveGlob(std::string_view pattern);

// `path` with "." + `defaultExt` appended when its file name has no extension.
std::string WithDefaultExtension(const std::string& path, std::string_view defaultExt);

// Sets up a save dialog from the state: title, filters (the first one selected),
// initial folder and name.
void ConfigureSaveChooser(Gtk::FileChooserDialog& dialog, const SaveDialogState& state);

// After the operator confirmed: the chosen path with the default extension rule. The
// state keeps it as the next initial file name. Empty when nothing was chosen.
std::string TakeSaveChoice(Gtk::FileChooser& chooser, SaveDialogState& state);

// What each command sets before showing the dialog.
void PreparePreferencesSave(SaveDialogState& state);  // "txt", text files
void PrepareSnapshotSave(SaveDialogState& state);     // "bmp", bitmap files
void PreparePdfSave(SaveDialogState& state);          // "pdf", PDF files

}  // namespace quillon
