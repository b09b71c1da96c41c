/*
 * Turns the deployment profile into a TDeployment in which a setting that is missing or refused
 * keeps its default. Load takes one snapshot of the file and hands it to the Read helpers, which
 * look up their own keys and write into the same TDeployment. A refused value does not end the
 * load: it is reported through AddProblem, which keeps the log lines and the translated lines in
 * step, and reading goes on. Order matters in Load, since the data folder must be settled before
 * the settings file and cache folder inside it are checked.
 */
#include "Deployment.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "AtomicFile.h"
#include "Origin.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {
namespace {

// Compares with '0' and '9' directly instead of asking isdigit, so the locale plays no part and a
// byte outside ASCII is simply refused. "1234567" and "1234 678" both fail.
bool IsPasswordKey(const std::string& key) {
  return key.size() == 8 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The port number of a [Display] key "COM<n>" (any letter case, n a plain positive
// decimal number without sign or leading zero), or 0.
int DisplayPortNumber(const std::string& key) {
  // Leaves one to nine digits after the three letters, so the largest number is 999999999, which
  // fits an int.
  if (key.size() < 4 || key.size() > 12) return 0;
  for (size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'C' (0x43) becomes 'c'
    // (0x63). No other byte lands on these three letters, so the match is exact apart from case.
    if ((key[i] | 0x20) != "com"[i]) return 0;
  }
  // Refuses "COM0" and "COM01" alike. 0 stays free to mean "no port", and a port has one spelling
  // apart from letter case.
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
  // Both lists grow together, so the same index means the same problem in each. The format arrives
  // untranslated, marked with N_, and is looked up here.
  d.Problems.push_back(FormatText(SourceText(format), values...));
  d.ProblemsShown.push_back(FormatText(Translate(format), values...));
}

// A problem line whose last value is why a file was not opened, in the line's language.
void AddProblemWithCause(TDeployment& d, const char* format, TOpenRefusal why, const char* a,
                         const char* b = nullptr) {
  // The translator is a parameter so that the sentence and the cause within it come out in the
  // same language.
  const auto line = [&](TTranslator tr) {
    const char* cause = OpenRefusalCause(why, tr).data();
    // The format must match the arguments: two %s when b is null, three when it is given, with the
    // cause last in both cases.
    return b ? FormatText(tr(format), a, b, cause) : FormatText(tr(format), a, cause);
  };
  d.Problems.push_back(line(SourceText));
  d.ProblemsShown.push_back(line(Translate));
}

// Items end at a comma, blank or tab, and empty ones are skipped. The comma appended to the list
// flushes the last item: in "a, b" the comma ends "a", the blank finds nothing to add, and the
// appended comma ends "b". An empty list gives no items.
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

// Keeps the first occurrence and its place, so a listed origin that equals a page's own is not
// added twice.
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
void ReadResponseTimeout(TDeployment& d, const TProfileSnapshot& file) {
  const std::string text = GetPrivateProfileString("Service", "ResponseTimeout", "", file);
  if (text.empty()) return;
  // The limit of four characters keeps stoi within range, and the return above has ruled out an
  // empty text, on which stoi would throw. "-5" and "1.5" fail here and become -1; "3601" passes
  // here but is refused by the upper limit below.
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

// [Supervision] WatchdogSeconds: whole seconds from 2 to an hour, or 0 (not watched).
void ReadWatchdog(TDeployment& d, const TProfileSnapshot& file) {
  const std::string text = GetPrivateProfileString("Supervision", "WatchdogSeconds", "", file);
  if (text.empty()) return;
  const bool digits = text.size() <= 4 && std::all_of(text.begin(), text.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  const int seconds = digits ? std::stoi(text) : -1;
  // 1 is refused although it lies between two accepted values, 0 (not watched) and 2. A refused
  // value leaves the default limit in place, so a typing error does not switch the watch off.
  if (seconds < 0 || seconds == 1 || std::chrono::seconds(seconds) > kLongestWatchdogLimit) {
    AddProblem(d,
               N_("%s: [Supervision] WatchdogSeconds must be whole seconds from 2 to 3600, or 0 "
                  "(not watched): %s"),
               kDeploymentFileName, text.c_str());
    return;
  }
  d.WatchdogLimit = std::chrono::seconds(seconds);
}

// Why the file cannot be read, as a problem line; false when it can.
bool AddUnreadable(TDeployment& d, const std::filesystem::path& file,
                   const TProfileSnapshot& profile) {
  const TOpenRefusal why = profile.Refusal();
  if (why == TOpenRefusal::None) return false;
  // The two causes an installer can act on directly get wording of their own; the remaining ones
  // share a line that carries the cause.
  if (why == TOpenRefusal::Missing) {
    AddProblem(d,
               N_("%s is missing (%s): no service addresses; passwords are not stored or filled"),
               kDeploymentFileName, file.c_str());
  } else if (why == TOpenRefusal::NotPermitted) {
    AddProblem(d,
               N_("%s cannot be read by this account (%s): it may need to be in the group "
                  "quillon (sudo adduser <account> quillon, then log in again)"),
               kDeploymentFileName, file.c_str());
  } else {
    AddProblemWithCause(d, N_("%s is not read (%s): %s"), why, kDeploymentFileName, file.c_str());
  }
  return true;
}

// The data folder: an absolute path, or the deployment file's folder.
void ReadDataFolder(TDeployment& d, const TProfileSnapshot& file) {
  const std::string folder = GetPrivateProfileString("Paths", "DataFolder", "", file);
  if (folder.empty()) return;
  const std::filesystem::path path(folder);
  // A path that normalizing would change is refused too: "/var/lib/../quillon" becomes
  // "/var/quillon" and so does not equal itself. DataFolder then stays the deployment file's
  // folder, set in Load.
  if (!path.is_absolute() || path.lexically_normal() != path) {
    AddProblem(d, N_("%s: [Paths] DataFolder must be an absolute path: %s"), kDeploymentFileName,
               folder.c_str());
    return;
  }
  d.DataFolder = path;
}

// A settings file that is there but cannot be used is named, so nothing is silently forgotten.
void CheckSettingsFile(TDeployment& d) {
  const std::filesystem::path settings = d.SettingsFile();
  TOpenRefusal why = TOpenRefusal::None;
  // The contents are dropped; the read serves to learn whether the file can be used. A missing
  // file is no problem and adds no line.
  if (ReadWholeFile(settings, &why) || why == TOpenRefusal::Missing) return;
  AddProblemWithCause(d, N_("%s is not used: %s; nothing is read from or stored in it"), why,
                      settings.c_str());
}

// The engine follows links in its data folder; one planted by another account in place of
// Cache/ would send this account's web data where that account chose. Such a link is removed
// (it holds no data) and the engine makes a folder of its own.
void CheckCacheFolder(TDeployment& d) {
  const std::filesystem::path cache = d.CacheFolder();
  std::error_code ec;
  // symlink_status looks at the link itself, where status would report its target. With the
  // error_code a missing Cache does not throw; it just counts as no link.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(cache, ec)) ||
      MayFollowLink(cache)) {
    return;
  }
  // unlink removes the link and leaves its target alone. It also fails on a real directory, so a
  // folder that took the link's place meanwhile is not deleted.
  const bool removed = ::unlink(cache.c_str()) == 0;
  AddProblem(d,
             removed ? N_("%s was a symbolic link of another account: it was removed, and the "
                          "web data is kept in a folder of its own")
                     : N_("%s is a symbolic link of another account and could not be removed: "
                          "the web data may be kept where it points"),
             cache.c_str());
}

// The lookup's default "on" makes a missing key pass without a problem line. The comparison is
// exact, so "Off" is reported as wrong and the sandbox stays on.
void ReadSandbox(TDeployment& d, const TProfileSnapshot& file) {
  const std::string sandbox = GetPrivateProfileString("Engine", "Sandbox", "on", file);
  if (sandbox == "off") {
    d.Sandbox = TEngineSandbox::Off;
    AddProblem(d,
               N_("%s: [Engine] Sandbox=off: the engine's web processes run without their "
                  "sandbox"),
               kDeploymentFileName);
  } else if (sandbox != "on") {
    AddProblem(d, N_("%s: [Engine] Sandbox must be on or off: %s"), kDeploymentFileName,
               sandbox.c_str());
  }
}

// A monitor's name as the window system lists it, or its number: letters, digits, "-", "_", ".".
bool IsMonitorName(const std::string& name) {
  // The size test matters because all_of accepts an empty text. Folding with 0x20 brings no
  // punctuation into the letter range: '@' becomes '`' and '[' becomes '{', both just outside it.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' ||
           c == '_' || c == '.';
  });
}

void ReadCustomerScreen(TDeployment& d, const TProfileSnapshot& file) {
  TCustomerScreenSetting& screen = d.CustomerScreen;
  const std::string monitor = GetPrivateProfileString("CustomerScreen", "Monitor", "", file);
  screen.Caption = GetPrivateProfileString("CustomerScreen", "Caption", "", file);
  const std::string image = GetPrivateProfileString("CustomerScreen", "Image", "", file);
  // An empty name is let through, as it means that no customer screen is wanted. A malformed one
  // leaves Monitor empty, which switches the screen off in the same way.
  if (!monitor.empty() && !IsMonitorName(monitor)) {
    AddProblem(d,
               N_("%s: [CustomerScreen] Monitor must be a monitor's name or number: %s; no "
                  "customer screen"),
               kDeploymentFileName, monitor.c_str());
  } else {
    screen.Monitor = monitor;
  }
  if (image.empty()) return;
  const std::filesystem::path path(image);
  std::error_code ec;
  // A refused picture leaves Image empty and does not touch Monitor or Caption, so the customer
  // screen still works without it.
  if (!path.is_absolute()) {
    AddProblem(d, N_("%s: [CustomerScreen] Image must be an absolute path: %s"),
               kDeploymentFileName, image.c_str());
  } else if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0) {
    AddProblem(d, N_("%s: [CustomerScreen] Image is not a readable file: %s"), kDeploymentFileName,
               image.c_str());
  } else {
    screen.Image = path;
  }
}

// A print queue's name as the print server allows it: printable ASCII without blanks, "/",
// a backslash, "#", quotes; at most 127 characters.
bool IsQueueName(const std::string& name) {
  // An empty name passes, which is how the default printer is chosen. Where char is signed, bytes
  // above 0x7f are negative and fail the first comparison.
  return name.size() <= 127 && std::all_of(name.begin(), name.end(), [](char c) {
           return c > ' ' && c < 0x7f && c != '/' && c != '\\' && c != '#' && c != '\'' && c != '"';
         });
}

void ReadPrinting(TDeployment& d, const TProfileSnapshot& file) {
  const std::string silent = GetPrivateProfileString("Printing", "Silent", "0", file);
  if (silent == "1") {
    d.Printing.Silent = true;
  } else if (silent != "0") {
    AddProblem(d, N_("%s: [Printing] Silent must be 0 or 1: %s; pages print with the dialog"),
               kDeploymentFileName, silent.c_str());
  }
  const std::string printer = GetPrivateProfileString("Printing", "Printer", "", file);
  if (IsQueueName(printer)) {
    d.Printing.Printer = printer;
  } else {
    AddProblem(d,
               N_("%s: [Printing] Printer is not a print queue's name: %s; pages print with the "
                  "dialog"),
               kDeploymentFileName, printer.c_str());
    d.Printing.QueueUsable = false;
    // Takes the line AddProblem has just appended, so no other problem may be added in between.
    d.Printing.QueueProblem = d.Problems.back();
  }
}

}  // namespace

std::optional<std::string> TDeployment::DisplayDevice(int n) const {
  if (n <= 0) return std::nullopt;
  if (const auto it = DisplayDevices.find(n); it != DisplayDevices.end()) return it->second;
  // COM ports count from 1 and the ttyS devices from 0: without an entry, port 2 is "/dev/ttyS1".
  return "/dev/ttyS" + std::to_string(n - 1);
}

TDeployment TDeployment::Load(const std::filesystem::path& path) {
  TDeployment d;
  d.FileName = path;
  // Made absolute first, because a bare file name has an empty parent path; this way it gives the
  // current folder.
  d.DataFolder = std::filesystem::absolute(path).parent_path();
  // Read once; every key below is answered from memory.
  const TProfileSnapshot file(path);
  // Without a readable file the remaining fields keep their defaults. The settings file is still
  // checked, in the folder set just above.
  if (AddUnreadable(d, path, file)) {
    CheckSettingsFile(d);
    return d;
  }
  ReadDataFolder(d, file);
  CheckSettingsFile(d);
  CheckCacheFolder(d);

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
    // Unlike the other lines about malformed values, this one leaves the value out, since it would
    // put the key in the log and on the status bar.
    AddProblem(d,
               N_("%s: [Security] PasswordKey must be exactly 8 decimal digits; passwords are not "
                  "stored or filled"),
               kDeploymentFileName);
  }

  for (const auto& [name, device] : ReadProfileSection("Display", file)) {
    const int n = DisplayPortNumber(name);
    // Names that are not COM ports are passed over without a problem line, and an empty device
    // leaves the port its ttyS default. emplace keeps the first entry, so of "COM2" and "com2" the
    // later one is ignored.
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
  ReadSandbox(d, file);

  const std::string metrics = GetPrivateProfileString("Monitoring", "MetricsFolder", "", file);
  if (!metrics.empty() && std::filesystem::path(metrics).is_absolute()) {
    d.MetricsFolder = metrics;
  } else if (!metrics.empty()) {
    AddProblem(d, N_("%s: [Monitoring] MetricsFolder must be an absolute folder: %s"),
               kDeploymentFileName, metrics.c_str());
  }
  ReadCustomerScreen(d, file);
  ReadWatchdog(d, file);
  ReadPrinting(d, file);
  return d;
}

TDeployment TDeployment::Load() {
  return Load(ProgramFolder() / kDeploymentFileName);
}

}  // namespace quillon
