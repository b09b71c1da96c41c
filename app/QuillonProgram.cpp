#include "QuillonProgram.h"

#include <glib-unix.h>
#include <glibmm/main.h>

#include <chrono>
#include <string>

#include "Deployment.h"
#include "EngineSandbox.h"
#include "JournalEvent.h"
#include "QuillonVersion.h"
#include "ServiceNotify.h"
#include "SharedFolder.h"
#include "Supervisor.h"
#include "SupportLog.h"
#include "TCefApplication.h"
#include "TGtkDialogs.h"
#include "Terminal.h"
#include "TextFormat.h"
#include "Translation.h"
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

// The window thread is alive: it runs this from its main loop (modal dialogs' loops too).
gboolean Heartbeat(gpointer) {
  SendHeartbeat();
  NotifyServiceManager("WATCHDOG=1");
  return G_SOURCE_CONTINUE;
}

gboolean Ready(gpointer) {
  NotifyServiceManager("READY=1");
  return G_SOURCE_REMOVE;
}

guint StartHeartbeat() {
  auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeatInterval);
  if (const auto wanted = ServiceManager().WatchdogInterval)
    interval = std::min(interval,
                        std::max(std::chrono::milliseconds(100),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(*wanted)));
  if (!SupervisedBySelf() && !ServiceManager().WatchdogInterval) return 0;
  return g_timeout_add(static_cast<guint>(interval.count()), Heartbeat, nullptr);
}

}  // namespace

int ShowRestartsGivenUp() {
  SetApplicationTitle(kApplicationTitle);
  if (!InitWindowSystem()) return 1;
  TGtkDialogs dialogs;
  dialogs.ShowMessage(_("The terminal stopped working again and again and is not started again. "
                        "Please call IT support."),
                      TMessageKind::Error);
  return 0;
}

int RunQuillon(const std::filesystem::path& programFolder, TDialogs* runtimeDialogs) {
  SetApplicationTitle(kApplicationTitle);
  auto runtime = std::make_unique<TCefApplication>(programFolder);
  runtime->Dialogs = runtimeDialogs;
  std::unique_ptr<TTerminal> terminal;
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
    terminal = std::make_unique<TTerminal>(programFolder, deployment);
    window = TQuillonFrm::Create(*terminal);
    auto loop = Glib::MainLoop::create();
    window->OnClose = [loop] { loop->quit(); };
    // A session ending or an operator's interrupt closes the window like its close box.
    const guint term = g_unix_signal_add(SIGTERM, CloseOnSignal, window.get());
    const guint intr = g_unix_signal_add(SIGINT, CloseOnSignal, window.get());
    const guint hup = g_unix_signal_add(SIGHUP, CloseOnSignal, window.get());
    window->show();
    const guint heartbeat = StartHeartbeat();
    g_idle_add(Ready, nullptr);
    loop->run();
    if (heartbeat) g_source_remove(heartbeat);
    g_source_remove(term);
    g_source_remove(intr);
    g_source_remove(hup);
  }
  // The runtime shuts down first, then the window is destroyed (its destroy handler purges
  // the disposable cache), then the terminal it showed.
  runtime.reset();
  window.reset();
  terminal.reset();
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
