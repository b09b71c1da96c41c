#include "TCefApplication.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "BridgeProtocol.h"
#include "GlFreeStart.h"
#include "HelperProcesses.h"
#include "RuntimeFiles.h"
#include "RuntimeSwitches.h"
#include "SupportLog.h"
#include "TChromium.h"
#include "TGtkDialogs.h"
#include "WebDataFolders.h"
#include "WindowSystem.h"

namespace quillon {

TCefApplication* GlobalCEFApp = nullptr;

namespace {

constexpr auto kHelperExitTimeout = std::chrono::seconds(5);

// The terminal shows one site all day. WebKit's defaults scale with the machine's memory and
// never end a process; these keep each web and network process small: above a quarter of the
// limit it drops caches it can rebuild, above half it also collects garbage hard, and a
// process that still grows past the limit is ended (the window reloads the page, as after a
// crash). Checked every 10 s.
constexpr guint kMemoryLimitMiB = 512;
constexpr double kConservativeThreshold = 0.25;
constexpr double kStrictThreshold = 0.5;
constexpr double kKillThreshold = 1.0;
constexpr double kMemoryPollSeconds = 10.0;

using TMemoryPressureSettings =
    GOwned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

TMemoryPressureSettings NewMemoryPressureSettings() {
  TMemoryPressureSettings settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), kMemoryLimitMiB);
  // Each threshold must stay below the next one when it is set.
  webkit_memory_pressure_settings_set_kill_threshold(settings.get(), kKillThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(),
                                                             kConservativeThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kMemoryPollSeconds);
  return settings;
}

WebKitHardwareAccelerationPolicy ToWebKit(TAccelerationPolicy policy) {
  switch (policy) {
    case TAccelerationPolicy::Always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case TAccelerationPolicy::OnDemand:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    case TAccelerationPolicy::Never:
      break;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

TCefApplication::TCefApplication(std::filesystem::path programFolder)
    : FProgramFolder(std::move(programFolder)) {
  GlobalCEFApp = this;
}

TCefApplication::~TCefApplication() {
  ShutDown();
  if (GlobalCEFApp == this) GlobalCEFApp = nullptr;
}

void TCefApplication::SetCache(const std::string& path) {
  if (path.empty()) {
    FCache.clear();
    return;
  }
  std::filesystem::path p(path);
  FCache = p.is_absolute() ? p : FProgramFolder / p;
}

std::filesystem::path TCefApplication::ExtensionsFolder() const {
  return FProgramFolder / kExtensionsFolderName;
}

// The runtime marks its sub-processes with "--type=" on their command line. WebKit starts
// helper executables of its own, so this process is never one, but a start with that switch
// still behaves as one: it does nothing and ends.
bool TCefApplication::StartedAsSubProcess() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string::size_type start = all.find('\0');  // skip the program name
  while (start != std::string::npos && start + 1 < all.size()) {
    auto end = all.find('\0', start + 1);
    if (all.compare(start + 1, 7, "--type=") == 0) return true;
    start = end;
  }
  return false;
}

void TCefApplication::ShowError(const std::string& text) {
  if (Dialogs) {
    Dialogs->ShowMessage(text, TMessageKind::Error);
    return;
  }
  TGtkDialogs(nullptr).ShowMessage(text, TMessageKind::Error);
}

bool TCefApplication::StartMainProcess() {
  if (FState != TState::Initial) return false;
  FState = TState::Failed;
  if (StartedAsSubProcess()) return false;
  // Views that never composite with GL need no GL in this process (GlFreeStart.h). Set before
  // any other thread runs and before the screen is opened.
  if (HardwareAcceleration == TAccelerationPolicy::Never) PrepareGlFreeProcess();
  if (!InitWindowSystem()) {
    SupportLog(TLogLevel::Problem, "no-screen", "cannot open the screen (is DISPLAY set?)");
    return false;
  }
  auto missing = MissingRuntimeFiles(FProgramFolder);
  if (!missing.empty()) {
    ShowError(MissingFilesText(missing));
    return false;
  }
  if (Sandbox == TEngineSandbox::Unavailable) {
    FState = TState::NoViews;
    return true;
  }
  FTasks = std::make_unique<TMessageQueue>();
  const TMemoryPressureSettings memory = NewMemoryPressureSettings();
  // For the network process: read when the engine starts it, so before the data manager.
  webkit_website_data_manager_set_memory_pressure_settings(memory.get());
  FDataManager = CreateWebsiteDataManager(FCache.empty() ? FProgramFolder / "Cache" : FCache);
  FContext = GRef<WebKitWebContext>::Adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", FDataManager.get(),
                   "memory-pressure-settings", memory.get(), nullptr)));
  WebKitWebContext* ctx = FContext.get();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  // The extension is loaded by the sandboxed web processes, which see only what is added here.
  webkit_web_context_set_sandbox_enabled(ctx, Sandbox == TEngineSandbox::On);
  webkit_web_context_add_path_to_sandbox(ctx, ExtensionsFolder().c_str(), TRUE);
  g_signal_connect(ctx, "initialize-web-extensions", G_CALLBACK(InitializeWebExtensions), this);
  g_signal_connect(ctx, "user-message-received", G_CALLBACK(ContextMessageReceived), this);
  // Direct connections until the operator chooses a proxy for the run.
  webkit_website_data_manager_set_network_proxy_settings(
      FDataManager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  FState = TState::Ready;
  return true;
}

// The engine asks for this data for every web process it starts, not only the first.
void TCefApplication::InitializeWebExtensions(WebKitWebContext* context, gpointer self) {
  auto* app = static_cast<TCefApplication*>(self);
  webkit_web_context_set_web_extensions_directory(context, app->ExtensionsFolder().c_str());
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& origin : app->AllowedOrigins)
    g_variant_builder_add(&origins, "s", origin.c_str());
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE(bridge::kUserDataType));
  g_variant_builder_add(&data, "{sv}", bridge::kKeyProtocolVersion,
                        g_variant_new_uint32(bridge::kProtocolVersion));
  g_variant_builder_add(&data, "{sv}", bridge::kKeyAllowedOrigins, g_variant_builder_end(&origins));
  g_variant_builder_add(
      &data, "{sv}", bridge::kKeyCustomHeader,
      g_variant_new("(ss)", app->CustomHeaderName.c_str(), app->CustomHeaderValue.c_str()));
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_builder_end(&data));
}

gboolean TCefApplication::ContextMessageReceived(WebKitWebContext*, WebKitUserMessage* message,
                                                 gpointer self) {
  auto* app = static_cast<TCefApplication*>(self);
  if (!bridge::IsMessage(webkit_user_message_get_name(message), bridge::kMsgError)) return FALSE;
  std::string text = bridge::kErrorText;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kErrorParamsType))) {
    const char* carried = nullptr;
    g_variant_get(params, "(&s)", &carried);
    if (carried) text = carried;
  }
  // The box is modal; it is shown from the main loop, not from inside the engine's signal.
  app->FTasks->PostTask([app, text] {
    if (app->OnBridgeError)
      app->OnBridgeError(text);
    else
      app->ShowError(text);
  });
  return TRUE;
}

GRef<WebKitSettings> TCefApplication::NewBrowserSettings() const {
  auto settings = GRef<WebKitSettings>::Adopt(webkit_settings_new());
  ApplyRuntimeSwitches(settings.get());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), ToWebKit(HardwareAcceleration));
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  return settings;
}

void TCefApplication::AddBrowser(TChromium* browser) {
  if (std::find(FBrowsers.begin(), FBrowsers.end(), browser) == FBrowsers.end())
    FBrowsers.push_back(browser);
}

void TCefApplication::RemoveBrowser(TChromium* browser) {
  FBrowsers.erase(std::remove(FBrowsers.begin(), FBrowsers.end(), browser), FBrowsers.end());
}

void TCefApplication::ShutDown() {
  if (FState != TState::Ready) return;
  FState = TState::ShutDown;
  // The views go before the context; then the engine's helper processes end, so nothing
  // writes into the data folders any more when the window purges the disposable cache.
  auto browsers = FBrowsers;
  for (TChromium* browser : browsers) browser->RuntimeShutDown();
  auto helpers = LiveHelperProcesses();
  FContext.reset();
  FDataManager.reset();
  WaitForProcessesToEnd(helpers, kHelperExitTimeout);
  FTasks.reset();
}

}  // namespace quillon
