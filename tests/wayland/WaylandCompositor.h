#pragma once
// A Wayland session of the test's own, headless (no screen, no input devices, software
// rendering), in a temporary folder. Sway: two outputs side by side (WL-1 of kWidth x kHeight,
// WL-2 of kSecondWidth x kSecondHeight) that can be unplugged and plugged in again. Sway's
// headless outputs cannot be switched off, so the session is a sway whose outputs are windows
// of another, headless sway: closing such a window unplugs that output, and sway makes a new
// one on request. Cage: the one-application kiosk compositor, with one output of its own size
// (it sets none). Compositors refuse to run as root: when the test runs as root they run as an
// ordinary account of their own (a user id no one has), with a runtime folder of that account
// (mode 0700); the test process, root, can still connect to them. Their logs stay in the folder.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

enum class TCompositorKind { Sway, Cage };

class TWaylandCompositor {
 public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  static constexpr int kSecondWidth = 800;  // of sway's second output, also when plugged again
  static constexpr int kSecondHeight = 600;

  // Starts it and waits for its sockets; Error() says why it did not start.
  TWaylandCompositor(TCompositorKind kind, const std::filesystem::path& folder);
  // Stops it.
  ~TWaylandCompositor();
  TWaylandCompositor(const TWaylandCompositor&) = delete;
  TWaylandCompositor& operator=(const TWaylandCompositor&) = delete;

  bool Running() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  // The session's display socket (absolute path) and, for sway, its IPC socket.
  const std::string& Socket() const { return FSocket; }
  const std::string& IpcSocket() const { return FIpcSocket; }
  // The compositors' logs so far.
  std::string Log() const;
  // Makes this process a client of the session as a desktop's programs are: its own runtime
  // folder (XDG_RUNTIME_DIR, made here) holding the display's socket as "wayland-0" (the
  // engine's sandbox makes that name visible to the web processes), WAYLAND_DISPLAY (and
  // SWAYSOCK) naming it, GDK's Wayland backend, and no DISPLAY. The tools (swaymsg, grim,
  // wtype) use it too.
  void Export(const std::filesystem::path& runtimeFolder) const;

  // Sway: the command that unplugs output ("WL-2"), and the one that plugs in a new output
  // (WL-3, WL-4, …: kSecondWidth x kSecondHeight right of the first). Run them with RunCommand.
  std::vector<std::string> UnplugCommand(const std::string& output) const;
  std::vector<std::string> PlugCommand() const;

 private:
  // Starts argv as the compositors' account and waits for its display socket (and IPC socket).
  bool Start(const std::vector<std::string>& argv, std::vector<std::string> env, bool sway,
             std::string& socket, std::string& ipc);

  std::filesystem::path FFolder;
  std::filesystem::path FRun;
  uid_t FUid = 0;
  gid_t FGid = 0;
  std::vector<pid_t> FPids;  // outermost first
  std::vector<std::filesystem::path> FLogs;
  std::string FOuterIpc;  // sway: the headless sway whose windows are the outputs
  std::string FSocket;
  std::string FIpcSocket;
  std::string FError;
};

}  // namespace quillon::test
