/*
 * Starts sway or cage as child processes of the test and points the test's environment at the
 * display they offer. The constructor prepares the folder and calls Start once for cage and twice
 * for sway, where the second sway takes the first one's socket as its display, so that order is
 * fixed. Start records each running child in FPids and each log in FLogs, for the destructor and
 * Log(). A failure lands in FError and ends the constructor, so Running() must hold before Export
 * or the commands are used.
 */
#include "WaylandCompositor.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace quillon::test {
namespace {

// No account has it; the compositors' files belong to it.
constexpr uid_t kCompositorAccount = 64131;

// The headless sway: one large output, on which the session's outputs are floating windows.
std::string OuterConfig() {
  return "xwayland disable\n"
         "default_border none\n"
         "default_floating_border none\n"
         "output HEADLESS-1 resolution 2048x1024\n"
         "for_window [app_id=\"wlroots\"] floating enable\n";
}

std::string SessionConfig() {
  std::ostringstream c;
  c << "xwayland disable\n"
    << "default_border none\n"
    << "default_floating_border none\n"
    << "output WL-1 resolution " << TWaylandCompositor::kWidth << "x" << TWaylandCompositor::kHeight
    << " position 0 0\n";
  // A plugged output gets a new number, so WL-2 to WL-9 are described ahead. They share one
  // position, x = 1024, right of WL-1.
  for (int n = 2; n <= 9; ++n)
    c << "output WL-" << n << " resolution " << TWaylandCompositor::kSecondWidth << "x"
      << TWaylandCompositor::kSecondHeight << " position " << TWaylandCompositor::kWidth << " 0\n";
  c << "focus output WL-1\n";
  return c.str();
}

std::set<std::string> Sockets(const std::filesystem::path& run, const std::string& prefix) {
  std::set<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(run, error)) {
    const std::string name = entry.path().filename().string();
    // Display sockets have lock files beside them with the same prefix; the socket test leaves
    // those out.
    if (name.rfind(prefix, 0) == 0 && entry.is_socket()) found.insert(entry.path().string());
  }
  return found;
}

}  // namespace

TWaylandCompositor::TWaylandCompositor(TCompositorKind kind, const std::filesystem::path& folder)
    : FFolder(folder), FRun(folder / "run") {
  const bool root = geteuid() == 0;
  FUid = root ? kCompositorAccount : geteuid();
  FGid = root ? kCompositorAccount : getegid();
  std::filesystem::create_directories(FRun);
  std::ofstream(folder / "outer.config") << OuterConfig();
  std::ofstream(folder / "session.config") << SessionConfig();
  // The compositors' account must enter the folder and read the configs, hence 0755 and 0644
  // whatever the umask; without root the chown names the caller's own ids.
  if (chmod(folder.c_str(), 0755) != 0 || chown(FRun.c_str(), FUid, FGid) != 0 ||
      chmod(FRun.c_str(), 0700) != 0 || chmod((folder / "outer.config").c_str(), 0644) != 0 ||
      chmod((folder / "session.config").c_str(), 0644) != 0) {
    FError = "cannot prepare " + folder.string();
    return;
  }
  // This is the child's whole environment, so no DISPLAY or WAYLAND_DISPLAY of the test reaches
  // it.
  const std::vector<std::string> env = {
      "HOME=" + folder.string(),           "XDG_RUNTIME_DIR=" + FRun.string(),
      "PATH=/usr/local/bin:/usr/bin:/bin", "WLR_RENDERER=pixman",
      "WLR_LIBINPUT_NO_DEVICES=1",
  };
  std::string ipc;
  if (kind == TCompositorKind::Cage) {
    auto cage = env;
    cage.insert(cage.end(), {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=1"});
    // Cage runs one application and ends with it: one that waits.
    Start({"cage", "-d", "--", "sleep", "100000"}, cage, false, FSocket, ipc);
    return;
  }
  auto outer = env;
  outer.insert(outer.end(), {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=1"});
  std::string outerSocket;
  if (!Start({"sway", "-c", (folder / "outer.config").string()}, outer, true, outerSocket,
             FOuterIpc))
    return;
  auto session = env;
  session.insert(session.end(),
                 {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=2", "WAYLAND_DISPLAY=" + outerSocket});
  Start({"sway", "-c", (folder / "session.config").string()}, session, true, FSocket, FIpcSocket);
}

bool TWaylandCompositor::Start(const std::vector<std::string>& argv, std::vector<std::string> env,
                               bool sway, std::string& socket, std::string& ipc) {
  const std::filesystem::path logFile =
      FFolder / (argv[0] + "-" + std::to_string(FLogs.size()) + ".log");
  FLogs.push_back(logFile);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0 || fchown(log, FUid, FGid) != 0) {
    FError = "cannot make " + logFile.string();
    if (log >= 0) ::close(log);
    return false;
  }
  // Both sways share FRun, so the second must not take the first one's socket for its own: only
  // names absent here count as new.
  const auto before = Sockets(FRun, "wayland-");
  std::vector<std::string> args = argv;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid < 0) {
    FError = "fork failed";
    ::close(log);
    return false;
  }
  if (pid == 0) {
    // A process group of its own, so that stopping it stops what it started too.
    setpgid(0, 0);
    dup2(log, 1);
    dup2(log, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Groups and gid go first, as setuid gives up the right to change them. Exit code 126 here, or
    // 127 after a failed exec, shows in FError as the raw wait status: 127 * 256 = 32512.
    if (root && (setgroups(0, nullptr) != 0 || setgid(FGid) != 0 || setuid(FUid) != 0)) _exit(126);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  ::close(log);
  FPids.push_back(pid);
  // Sway names its IPC socket after its process id.
  const std::string ipcName =
      (FRun / ("sway-ipc." + std::to_string(FUid) + "." + std::to_string(pid) + ".sock")).string();
  // A generous bound for a loaded machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has reaped it; left in FPids, the destructor would signal an id that may belong to
      // another process by then.
      FPids.pop_back();
      FError = argv[0] + " ended at start (status " + std::to_string(status) + "): " + Log();
      return false;
    }
    for (const auto& found : Sockets(FRun, "wayland-"))
      if (!before.count(found)) socket = found;
    if (sway && std::filesystem::is_socket(ipcName)) ipc = ipcName;
    if (!socket.empty() && (!sway || !ipc.empty())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The child is still running and stays in FPids, so the destructor stops it.
  FError = argv[0] + " made no socket: " + Log();
  return false;
}

TWaylandCompositor::~TWaylandCompositor() {
  // The innermost first: the session ends before the outputs it draws into.
  for (auto it = FPids.rbegin(); it != FPids.rend(); ++it) {
    // The minus sign addresses the process group made in Start; the wait then lets this compositor
    // end before the next one out is told to.
    kill(-*it, SIGTERM);
    int status = 0;
    waitpid(*it, &status, 0);
  }
}

std::string TWaylandCompositor::Log() const {
  std::ostringstream text;
  for (const auto& file : FLogs) {
    std::ifstream in(file);
    text << "--- " << file.filename().string() << "\n" << in.rdbuf();
  }
  return text.str();
}

void TWaylandCompositor::Export(const std::filesystem::path& runtimeFolder) const {
  std::filesystem::create_directories(runtimeFolder);
  chmod(runtimeFolder.c_str(), 0700);
  std::error_code error;
  std::filesystem::create_symlink(FSocket, runtimeFolder / "wayland-0", error);
  // These change the whole process, so call this before GTK opens its display.
  setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  if (!FIpcSocket.empty()) setenv("SWAYSOCK", FIpcSocket.c_str(), 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
}

// The title is a regular expression: the leading " - " and the $ pin the whole name, so WL-1 does
// not also close WL-10.
std::vector<std::string> TWaylandCompositor::UnplugCommand(const std::string& output) const {
  // The output's window in the headless sway is titled "wlroots - WL-2".
  return {"swaymsg", "-s", FOuterIpc, "[title=\" - " + output + "$\"] kill"};
}

// Asked of the session's own sway, not the outer one; the new output takes its size from its line
// in SessionConfig.
std::vector<std::string> TWaylandCompositor::PlugCommand() const {
  return {"swaymsg", "-s", FIpcSocket, "create_output"};
}

}  // namespace quillon::test
