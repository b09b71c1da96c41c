#include "XorgDummy.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quillon::test {

namespace {

// One screen whose virtual size holds both monitors; the driver offers the outputs itself.
const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 768
  EndSubSection
EndSection
)";

// Either trace of a server is enough to skip the number; for 70 they are /tmp/.X70-lock and
// /tmp/.X11-unix/X70.
bool Taken(int number) {
  const std::string n = std::to_string(number);
  return access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0 ||
         access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) == 0;
}

// Keeps only the lines with Xorg's error mark, each on its own line of the message. A log that
// cannot be opened gives an empty text.
std::string LogTail(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find("(EE)") != std::string::npos) lines.push_back(line);
  std::string tail;
  for (const auto& line : lines) tail += "\n  " + line;
  return tail;
}

}  // namespace

TXorgDummy::TXorgDummy(const std::filesystem::path& folder) {
  const char* xorg = "/usr/lib/xorg/Xorg";
  if (access(xorg, X_OK) != 0 || access("/usr/lib/xorg/modules/drivers/dummy_drv.so", F_OK) != 0) {
    FError =
        "no X server with the dummy video driver (scripts/install-deps: xserver-xorg-core, "
        "xserver-xorg-video-dummy)";
    return;
  }
  const std::filesystem::path config = folder / "xorg.conf";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the server reads the file.
  std::ofstream(config) << kConfig;
  FLog = folder / "Xorg.log";
  // Stops at the first free number from 70 to 199; FNumber stays -1 when there is none.
  for (int n = 70; n < 200 && FNumber < 0; ++n)
    if (!Taken(n)) FNumber = n;
  if (FNumber < 0) {
    FError = "no free display number";
    return;
  }
  const std::string display = Name();
  FServer = fork();
  if (FServer == 0) {
    // Its own process group, its output into the log folder.
    setpgid(0, 0);
    const std::string out = (folder / "Xorg.out").string();
    if (FILE* f = std::freopen(out.c_str(), "w", stdout)) dup2(fileno(f), STDERR_FILENO);
    execl(xorg, xorg, display.c_str(), "-config", config.c_str(), "-logfile", FLog.c_str(),
          "-nolisten", "tcp", "-noreset", "-sharevts", "-novtswitch", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves out the exit handlers and stdio buffers that
    // fork copied from the test process; the loop below then sees the child end.
    _exit(127);
  }
  if (FServer < 0) {
    FError = "cannot start a process for the X server";
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(FServer, &status, WNOHANG) == FServer) {
      // The child has been reaped, so its process number may be given to another process; -1 keeps
      // the destructor from signalling it.
      FServer = -1;
      FError =
          "the X server " + display + " ended at start (log " + FLog.string() + ")" + LogTail(FLog);
      return;
    }
    if (::Display* x = XOpenDisplay(display.c_str())) {
      XCloseDisplay(x);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  FError = "the X server " + display + " took no connection within 30 s (log " + FLog.string() +
           ")" + LogTail(FLog);
}

TXorgDummy::~TXorgDummy() {
  // Also covers a fork that failed: kill with -1 would signal every process the user may signal.
  if (FServer <= 0) return;
  kill(FServer, SIGTERM);
  // Allows 100 waits of 50 ms, about 5 s, for an orderly end before SIGKILL. The last waitpid
  // blocks, so no zombie is left.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(FServer, nullptr, WNOHANG) == FServer) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(FServer, SIGKILL);
  waitpid(FServer, nullptr, 0);
}

// As an installer would with xrandr: the output gets a mode and a place, or is turned off. Then
// the outputs are probed (xrandr -q), as a monitor plugged in is: the driver says an output is
// connected only then, and GTK lists connected outputs only.
bool TXorgDummy::SetSecondMonitor(bool on, int width, int height) {
  const std::string xrandr = "DISPLAY=" + Name() + " xrandr";
  const std::string mode = std::to_string(width) + "x" + std::to_string(height);
  bool done = false;
  if (on) {
    std::system((xrandr + " --addmode DUMMY1 " + mode + " 2>/dev/null").c_str());
    done = std::system(
               (xrandr + " --output DUMMY1 --mode " + mode + " --right-of DUMMY0").c_str()) == 0;
  } else {
    done = std::system((xrandr + " --output DUMMY1 --off").c_str()) == 0;
  }
  return std::system((xrandr + " -q >/dev/null").c_str()) == 0 && done;
}

}  // namespace quillon::test
