#pragma once
// The browser runtime object: one per process, created by start-up before anything else and
// freed after the main loop has ended. It owns the one web context (and its data manager) that
// every browser view of the run shares, checks the runtime files before the engine starts, and
// shuts the engine down when freed.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrowserTypes.h"
#include "GObjectRef.h"
#include "TMessageQueue.h"

namespace quillon {

class TDialogs;
class TChromium;

class TCefApplication {
 public:
  // Registers itself as GlobalCEFApp. programFolder is the folder of the executable.
  explicit TCefApplication(std::filesystem::path programFolder);
  // Shuts the runtime down (when it was started) and unregisters.
  ~TCefApplication();
  TCefApplication(const TCefApplication&) = delete;
  TCefApplication& operator=(const TCefApplication&) = delete;

  // The web data folder. Empty clears it; a relative path is taken inside the program folder.
  void SetCache(const std::string& path);
  const std::filesystem::path& Cache() const { return FCache; }
  const std::filesystem::path& ProgramFolder() const { return FProgramFolder; }
  std::filesystem::path ExtensionsFolder() const;

  // Origins whose frames may use the page bridge (handed to the page extension).
  std::vector<std::string> AllowedOrigins;
  // The custom header each new web process's pages add from their first request on; read
  // whenever the engine starts a web process (crash reloads, new views), so changes apply to
  // the processes started after them.
  std::string CustomHeaderName;
  std::string CustomHeaderValue;
  // Read by StartMainProcess (set it before) and by every view's settings.
  TAccelerationPolicy HardwareAcceleration = TAccelerationPolicy::Never;
  // Read by StartMainProcess: Off starts web processes without the sandbox; Unavailable starts
  // the window system only and accepts no view (the engine would abort at the first).
  TEngineSandbox Sandbox = TEngineSandbox::On;
  // Where the runtime's error boxes go; null shows GTK message boxes.
  TDialogs* Dialogs = nullptr;
  // Shows the text that a web process sends when the page extension refused to register
  // there (from the main loop, once per such process); unset, it goes to the error boxes.
  std::function<void(const std::string& text)> OnBridgeError;

  // True only in the program's own (browser) process once the window system and the engine
  // are set up (or, with Sandbox Unavailable, the window system alone). False when the process was
  // started as a runtime sub-process ("--type=" on its command line), when no display can be
  // opened, when runtime files are missing (after the error box), or when called twice.
  bool StartMainProcess();
  // The runtime accepts browser views only after it has reported itself ready.
  bool GlobalContextInitialized() const { return FState == TState::Ready; }

  // Closes every browser view, releases the engine and waits (bounded) for the engine's
  // helper processes to end, so nothing writes into the data folders afterwards.
  void ShutDown();

  // For the browser component.
  WebKitWebContext* Context() const { return FContext.get(); }
  WebKitWebsiteDataManager* DataManager() const { return FDataManager.get(); }
  GRef<WebKitSettings> NewBrowserSettings() const;
  void AddBrowser(TChromium* browser);
  void RemoveBrowser(TChromium* browser);

 private:
  enum class TState { Initial, Ready, NoViews, Failed, ShutDown };
  static bool StartedAsSubProcess();
  void ShowError(const std::string& text);
  static void InitializeWebExtensions(WebKitWebContext* context, gpointer self);
  static gboolean ContextMessageReceived(WebKitWebContext* context, WebKitUserMessage* message,
                                         gpointer self);

  std::filesystem::path FProgramFolder;
  std::filesystem::path FCache;
  TState FState = TState::Initial;
  GRef<WebKitWebsiteDataManager> FDataManager;
  GRef<WebKitWebContext> FContext;
  std::vector<TChromium*> FBrowsers;
  std::unique_ptr<TMessageQueue> FTasks;
};

// The one runtime object of the process, or null outside its lifetime.
extern TCefApplication* GlobalCEFApp;

}  // namespace quillon
