/*
 * Carries one dialog state through a save: the state is filled in, ConfigureSaveChooser copies it
 * into a GTK chooser, and TakeSaveChoice writes the confirmed path back into it. Filter strings
 * are split into pairs of name and patterns, and the patterns are rewritten because GTK globs
 * distinguish letter case. The Prepare functions here set just the extension and the filter, so
 * title and file name carry over from the use before.
 */
#include "SaveDialogState.h"

#include <glibmm/miscutils.h>
#include <gtkmm/filefilter.h>

#include <cctype>

namespace quillon {

std::vector<FileFilterSpec> ParseFilter(std::string_view filter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  std::vector<FileFilterSpec> specs;
  // Parts are taken in pairs: "A|*.a|B" gives one spec, because "B" has no patterns after it. An
  // empty filter makes a single empty part and therefore no spec.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilterSpec spec{parts[i], {}};
    std::string pattern;
    // The added ";" flushes the last pattern, so nothing is left over after the loop.
    for (char c : parts[i + 1] + ";") {
      if (c == ';') {
        if (!pattern.empty()) spec.patterns.push_back(pattern);
        pattern.clear();
      } else {
        pattern += c;
      }
    }
    specs.push_back(std::move(spec));
  }
  return specs;
}

std::string CaseInsensitiveGlob(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string glob;
  for (char c : pattern) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::string WithDefaultExtension(const std::string& path, std::string_view defaultExt) {
  while (!defaultExt.empty() && defaultExt.front() == '.') defaultExt.remove_prefix(1);
  if (defaultExt.empty() || path.empty()) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // A dot anywhere in the file name counts as an extension: "report.v2" stays unchanged, while
  // "/a.b/report" with "pdf" becomes "/a.b/report.pdf".
  if (name.empty() || name.find('.') != std::string_view::npos) return path;
  return path + "." + std::string(defaultExt);
}

void ConfigureSaveChooser(Gtk::FileChooserDialog& dialog, const SaveDialogState& state) {
  dialog.set_title(state.Title.empty() ? "Save As" : state.Title);
  // Filters from an earlier set-up of the same dialog would otherwise be listed beside the new
  // ones.
  for (const auto& f : dialog.list_filters()) dialog.remove_filter(f);
  bool first = true;
  for (const auto& spec : ParseFilter(state.Filter)) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(spec.name);
    for (const auto& p : spec.patterns) filter->add_pattern(CaseInsensitiveGlob(p));
    dialog.add_filter(filter);
    if (first) dialog.set_filter(filter);
    first = false;
  }
  if (state.FileName.find('/') != std::string::npos) {
    dialog.set_current_folder(Glib::path_get_dirname(state.FileName));
    dialog.set_current_name(Glib::path_get_basename(state.FileName));
  } else if (!state.FileName.empty()) {
    dialog.set_current_name(state.FileName);
  }
}

std::string TakeSaveChoice(Gtk::FileChooser& chooser, SaveDialogState& state) {
  const std::string chosen = chooser.get_filename();
  // Returning here leaves state.FileName as it was.
  if (chosen.empty()) return {};
  state.FileName = WithDefaultExtension(chosen, state.DefaultExt);
  return state.FileName;
}

void PreparePreferencesSave(SaveDialogState& state) {
  state.DefaultExt = "txt";
  state.Filter = "Text files (*.txt)|*.TXT";
}

void PrepareSnapshotSave(SaveDialogState& state) {
  state.DefaultExt = "bmp";
  state.Filter = "Bitmap files (*.bmp)|*.BMP";
}

void PreparePdfSave(SaveDialogState& state) {
  state.DefaultExt = "pdf";
  state.Filter = "PDF files (*.pdf)|*.PDF";
}

}  // namespace quillon
