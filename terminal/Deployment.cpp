#include "Deployment.h"

#include <algorithm>
#include <system_error>

#include "Origin.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {
namespace {

bool IsPasswordKey(const std::string& key) {
  return key.size() == 8 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The port number of a [Display] key "COM<n>" (any letter case, n a plain positive
// decimal number without sign or leading zero), or 0.
int DisplayPortNumber(const std::string& key) {
  if (key.size() < 4 || key.size() > 12) return 0;
  for (size_t i = 0; i < 3; ++i) {
    if ((key[i] | 0x20) != "com"[i]) return 0;
  }
  if (key[3] == '0') return 0;
  long n = 0;
  for (size_t i = 3; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + (key[i] - '0');
    if (n > 0x7FFFFFFF) return 0;
  }
  return static_cast<int>(n);
}

// One problem line, as written for the log and in the operator's language for the status bar.
template <typename... TValues>
void AddProblem(TDeployment& d, const char* format, const TValues&... values) {
  d.Problems.push_back(FormatText(SourceText(format), values...));
  d.ProblemsShown.push_back(FormatText(Translate(format), values...));
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

void AddOrigin(TDeployment& d, const std::string& origin) {
  if (std::find(d.AllowedOrigins.begin(), d.AllowedOrigins.end(), origin) ==
      d.AllowedOrigins.end()) {
    d.AllowedOrigins.push_back(origin);
  }
}

// The origin of an address setting, or a problem line when it has none.
void AddUrlOrigin(TDeployment& d, const char* name, const std::string& url) {
  if (url.empty()) {
    AddProblem(d, N_("%s: [Service] %s is not set"), kDeploymentFileName, name);
    return;
  }
  const std::string origin = OriginOf(url);
  if (origin.empty()) {
    AddProblem(d, N_("%s: [Service] %s is not an http or https address: %s"), kDeploymentFileName,
               name, url.c_str());
    return;
  }
  AddOrigin(d, origin);
}

// [Service] ResponseTimeout: whole seconds from 0 (none) to an hour; the default otherwise.
void ReadResponseTimeout(TDeployment& d, const std::filesystem::path& file) {
  const std::string text = GetPrivateProfileString("Service", "ResponseTimeout", "", file);
  if (text.empty()) return;
  const bool digits = text.size() <= 4 && std::all_of(text.begin(), text.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  const int seconds = digits ? std::stoi(text) : -1;
  if (seconds < 0 || std::chrono::seconds(seconds) > kLongestResponseTimeout) {
    AddProblem(d,
               N_("%s: [Service] ResponseTimeout must be whole seconds from 0 (none) to 3600: %s"),
               kDeploymentFileName, text.c_str());
    return;
  }
  d.ResponseTimeout = std::chrono::seconds(seconds);
}

}  // namespace

std::optional<std::string> TDeployment::DisplayDevice(int n) const {
  if (n <= 0) return std::nullopt;
  if (const auto it = DisplayDevices.find(n); it != DisplayDevices.end()) return it->second;
  return "/dev/ttyS" + std::to_string(n - 1);
}

TDeployment TDeployment::Load(const std::filesystem::path& file) {
  TDeployment d;
  d.FileName = file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    AddProblem(d,
               N_("%s is missing (%s): no service addresses; passwords are not stored or filled"),
               kDeploymentFileName, file.c_str());
    return d;
  }

  d.StartPageUrl = GetPrivateProfileString("Service", "StartPageUrl", "", file);
  d.LoginPageUrl = GetPrivateProfileString("Service", "LoginPageUrl", "", file);
  AddUrlOrigin(d, "StartPageUrl", d.StartPageUrl);
  AddUrlOrigin(d, "LoginPageUrl", d.LoginPageUrl);
  for (const auto& item :
       SplitList(GetPrivateProfileString("Service", "AllowedOrigins", "", file))) {
    const std::string origin = OriginOf(item);
    if (origin.empty()) {
      AddProblem(d, N_("%s: [Service] AllowedOrigins entry is not an http or https origin: %s"),
                 kDeploymentFileName, item.c_str());
    } else {
      AddOrigin(d, origin);
    }
  }

  ReadResponseTimeout(d, file);

  const std::string key = GetPrivateProfileString("Security", "PasswordKey", "", file);
  if (IsPasswordKey(key)) {
    d.PasswordKey = key;
  } else {
    AddProblem(d,
               N_("%s: [Security] PasswordKey must be exactly 8 decimal digits; passwords are not "
                  "stored or filled"),
               kDeploymentFileName);
  }

  for (const auto& [name, device] : ReadProfileSection("Display", file)) {
    const int n = DisplayPortNumber(name);
    if (n > 0 && !device.empty()) d.DisplayDevices.emplace(n, device);
  }

  const std::string policy =
      GetPrivateProfileString("Engine", "HardwareAcceleration", "never", file);
  if (policy == "never") {
    d.HardwareAcceleration = TAccelerationPolicy::Never;
  } else if (policy == "on-demand") {
    d.HardwareAcceleration = TAccelerationPolicy::OnDemand;
  } else if (policy == "always") {
    d.HardwareAcceleration = TAccelerationPolicy::Always;
  } else {
    AddProblem(d, N_("%s: [Engine] HardwareAcceleration must be never, on-demand or always: %s"),
               kDeploymentFileName, policy.c_str());
  }

  const std::string metrics = GetPrivateProfileString("Monitoring", "MetricsFolder", "", file);
  if (!metrics.empty() && std::filesystem::path(metrics).is_absolute()) {
    d.MetricsFolder = metrics;
  } else if (!metrics.empty()) {
    AddProblem(d, N_("%s: [Monitoring] MetricsFolder must be an absolute folder: %s"),
               kDeploymentFileName, metrics.c_str());
  }
  return d;
}

TDeployment TDeployment::Load() {
  return Load(ProgramFolder() / kDeploymentFileName);
}

}  // namespace quillon
