#include "QuillonProgram.h"

#include <glib-unix.h>
#include <glibmm/main.h>

#include <chrono>
#include <string>

#include "Deployment.h"
#include "EngineSandbox.h"
#include "JournalEvent.h"
#include "QuillonVersion.h"
#include "SharedFolder.h"
#include "SupportLog.h"
#include "TCefApplication.h"
#include "UserNamespaces.h"
#include "WindowSystem.h"
#include "uQuillon.h"

namespace quillon {

namespace {

constexpr const char* kApplicationTitle = "Vellumo";

// Not through the window manager's close: a modal dialog holding the input would swallow that.
gboolean CloseOnSignal(gpointer window) {
  static_cast<TQuillonFrm*>(window)->RequestClose();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int RunQuillon(const std::filesystem::path& programFolder, TDialogs* runtimeDialogs) {
  SetApplicationTitle(kApplicationTitle);
  auto runtime = std::make_unique<TCefApplication>(programFolder);
  runtime->Dialogs = runtimeDialogs;
  std::unique_ptr<TQuillonFrm> window;
  // The engine's set-up depends on the compositing policy, so the installation settings are
  // read before the runtime starts.
  auto deployment = TDeployment::Load(programFolder / kDeploymentFileName);
  CheckEngineSandbox(deployment, CanMakeUserNamespace);
  ShareNewFilesWithFolderGroup(deployment.DataFolder);
  ShareOwnFilesWithFolderGroup(deployment.DataFolder);
  runtime->SetCache(deployment.CacheFolder().string());
  runtime->AllowedOrigins = deployment.AllowedOrigins;
  runtime->HardwareAcceleration = deployment.HardwareAcceleration;
  runtime->Sandbox = deployment.Sandbox;
  const bool started = runtime->StartMainProcess();
  const auto startedAt = std::chrono::steady_clock::now();
  if (started) {
    LogJournalEvent(
        TJournalEvent::Start,
        std::string("quillon ") + kQuillonVersion + " started in " + programFolder.string(),
        {{"VERSION", kQuillonVersion}});
    for (const auto& problem : deployment.Problems) {
      SupportLog(TLogLevel::Problem, "deployment-problem", problem);
    }
    window = TQuillonFrm::Create(programFolder, deployment);
    auto loop = Glib::MainLoop::create();
    window->OnClose = [loop] { loop->quit(); };
    // A session ending or an operator's interrupt closes the window like its close box.
    const guint term = g_unix_signal_add(SIGTERM, CloseOnSignal, window.get());
    const guint intr = g_unix_signal_add(SIGINT, CloseOnSignal, window.get());
    const guint hup = g_unix_signal_add(SIGHUP, CloseOnSignal, window.get());
    window->show();
    loop->run();
    g_source_remove(term);
    g_source_remove(intr);
    g_source_remove(hup);
  }
  // The runtime shuts down first, then the window is destroyed (its destroy handler purges
  // the disposable cache).
  runtime.reset();
  window.reset();
  ShareOwnFilesWithFolderGroup(deployment.DataFolder);
  if (started) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - startedAt)
                             .count();
    LogJournalEvent(TJournalEvent::Stop,
                    std::string("quillon ") + kQuillonVersion + " stopped after " +
                        std::to_string(seconds) + " s",
                    {{"VERSION", kQuillonVersion}, {"RUN_SECONDS", std::to_string(seconds)}});
  }
  return 0;
}

}  // namespace quillon
