#pragma once
// The deployment settings of an installation, from the profile file
// "Deployment.ini" in the program folder. The program reads the file and never
// writes it:
//
//   [Service]
//   StartPageUrl=http://<web host>/wechat/mdbadmin/index.html
//   LoginPageUrl=http://<second host>/wechat/memberAdmin/login.html
//   AllowedOrigins=https://pay.example.com, https://other.example.com   (optional)
//   ResponseTimeout=<seconds, 0 = none>                                  (default 30)
//   [Security]
//   PasswordKey=<exactly 8 ASCII decimal digits>
//   [Display]
//   COM2=/dev/ttyUSB0
//   [Engine]
//   HardwareAcceleration=never | on-demand | always     (default never)
//   Sandbox=on | off                                    (default on)
//   [Paths]
//   DataFolder=/var/lib/quillon    (absolute; default the program folder)
//   [Monitoring]
//   MetricsFolder=/var/lib/prometheus/node-exporter       (optional)
//   [CustomerScreen]
//   Monitor=HDMI-1 | 1        (a monitor's name, or its number from 0; optional)
//   Caption=Welcome           (shown while there is nothing to pay; optional)
//   Image=/etc/quillon/welcome.png   (absolute; optional; the window reads it once at start)
//   [Supervision]
//   WatchdogSeconds=60        (2 to 3600; 0: the window thread is not watched)
//   [Printing]
//   Silent=0 | 1              (default 0: pages' print() opens the print dialog)
//   Printer=receipts          (a print queue's name; empty: the default printer)
//
// The data folder holds what the terminal writes: Softconfig.ini and the engine's Cache/.
// "never" composites pages without the GPU, which draws a page soonest and costs least memory
// on the machines without a strong GPU that counter terminals usually are.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrowserTypes.h"

namespace quillon {

inline constexpr const char* kDeploymentFileName = "Deployment.ini";
inline constexpr std::chrono::seconds kDefaultResponseTimeout{30};
inline constexpr std::chrono::seconds kLongestResponseTimeout{3600};
inline constexpr std::chrono::seconds kDefaultWatchdogLimit{60};
inline constexpr std::chrono::seconds kLongestWatchdogLimit{3600};

// The customer's screen on a second monitor: off while Monitor is empty.
struct TCustomerScreenSetting {
  std::string Monitor;          // a monitor's name ("HDMI-1") or its number as a decimal text
  std::string Caption;          // "" for the translated default
  std::filesystem::path Image;  // absolute, or empty: no picture while idle
};

// Pages' print() without a dialog (SilentPrinting.h).
struct TPrintingSetting {
  bool Silent = false;
  std::string Printer;  // the queue's name; "" for the print server's default printer
  // False once the queue was found unusable at start: every request gets the dialog.
  bool QueueUsable = true;
  std::string QueueProblem;  // that problem's line, as written for the log
};

struct TDeployment {
  std::filesystem::path FileName;
  std::string StartPageUrl;  // empty when not set
  std::string LoginPageUrl;  // empty when not set
  // The key of the stored password; nothing unless the setting is exactly 8 ASCII
  // decimal digits. Without it no password is stored or filled.
  std::optional<std::string> PasswordKey;
  // Origins whose pages may use the page bridge: those of StartPageUrl and
  // LoginPageUrl, then those listed in [Service] AllowedOrigins (separated by
  // commas and/or blanks), each once, in the form OriginOf gives.
  std::vector<std::string> AllowedOrigins;
  // One line per setting an installer has to fix, e.g. a missing file or a
  // malformed key; empty when all is well. As written, for the support log.
  std::vector<std::string> Problems;
  // The same lines in the operator's language, for the status bar.
  std::vector<std::string> ProblemsShown;
  // [Display] entries "COM<n>" with a device set, by port number n.
  std::map<int, std::string> DisplayDevices;
  // How long a main-frame load may wait for the service's answer before it counts as a
  // network failure (zero: as long as the connection lasts). Long enough for the service's
  // slowest page, since a page fetched with GET is then fetched again.
  std::chrono::seconds ResponseTimeout = kDefaultResponseTimeout;
  // How the engine composites pages; the default when the value is not understood.
  TAccelerationPolicy HardwareAcceleration = TAccelerationPolicy::Never;
  // Off only when the file says so (a problem line then says it at every start);
  // CheckEngineSandbox turns On into Unavailable where the sandbox cannot start.
  TEngineSandbox Sandbox = TEngineSandbox::On;
  // Where Softconfig.ini and Cache/ are: [Paths] DataFolder, else the deployment file's folder.
  std::filesystem::path DataFolder;

  std::filesystem::path SettingsFile() const { return DataFolder / "Softconfig.ini"; }
  std::filesystem::path CacheFolder() const { return DataFolder / "Cache"; }
  // Where the terminal writes its metrics file for the node exporter's textfile collector
  // (Metrics.h); empty: no metrics are written.
  std::filesystem::path MetricsFolder;
  TCustomerScreenSetting CustomerScreen;
  // How long the window thread may be silent before its supervisor (the program's own, or the
  // service manager's watchdog) ends and restarts the terminal; zero: not watched.
  std::chrono::seconds WatchdogLimit = kDefaultWatchdogLimit;
  TPrintingSetting Printing;

  // The device of serial port number n: the [Display] entry "COM<n>" when it is set,
  // else "/dev/ttyS<n-1>". Nothing for n <= 0.
  std::optional<std::string> DisplayDevice(int n) const;

  // Reads the given file. A missing or unreadable file gives empty addresses, no key, no
  // origins and one problem line naming the file and the cause. A settings file in the data
  // folder that cannot be used (GuardedOpen.h) is a problem line too, and so is a Cache link
  // of another account in the data folder, which is removed.
  static TDeployment Load(const std::filesystem::path& file);
  // Reads ProgramFolder()/"Deployment.ini".
  static TDeployment Load();
};

}  // namespace quillon
