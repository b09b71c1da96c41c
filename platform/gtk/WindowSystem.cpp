#include "WindowSystem.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DialogPlacement.h"

namespace quillon {

namespace {

// Without a runtime folder GLib falls back to the user's cache folder in the home folder, and
// the engine's sandbox, the settings cache and the accessibility bus would put their sockets
// and state there. A private folder in the temporary folder takes its place for the run.
class TPrivateRuntimeFolder {
 public:
  void EnsureSet() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (current && *current && stat(current, &info) == 0 && S_ISDIR(info.st_mode)) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    FFolder = pattern;
    setenv("XDG_RUNTIME_DIR", FFolder.c_str(), 1);
  }
  ~TPrivateRuntimeFolder() {
    std::error_code ec;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ec);
  }

 private:
  std::string FFolder;
};

TPrivateRuntimeFolder gRuntimeFolder;

}  // namespace

bool InitWindowSystem() {
  gRuntimeFolder.EnsureSet();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Gtk::Main::init_gtkmm_internals();
  // File dialogs would otherwise list chosen files in the user's recent-files store.
  g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
  // Every window names the installed icon, so taskbars show it rather than a generic one.
  gtk_window_set_default_icon_name(kProgramIconName);
  KeepDialogsOnScreen();
  return true;
}

void SetApplicationTitle(const std::string& title) {
  g_set_application_name(title.c_str());
}

}  // namespace quillon
