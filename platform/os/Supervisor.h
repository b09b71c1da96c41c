#pragma once
// The terminal's own supervisor, for sessions where no service manager watches it (a bare X
// kiosk, a virtual screen): a small parent process, started before any window or engine, that
// runs the terminal as its child and starts it again when it ends abnormally (a signal, a
// non-zero exit status, a window thread silent past the watchdog's limit), after a pause that
// grows with each restart, at most TSupervision::MaxRestarts times within RestartWindow. A
// normal end is never followed by a restart: exit status 0 (the operator closed the window), an
// end after a SIGTERM, SIGINT or SIGHUP the parent passed on (the session ends), or any end once
// the display is gone. The parent then ends with the child's status.
//
// The child is the same program run again (exec), told by its environment that it is
// supervised: QUILLON_HEARTBEAT_FD, the socket it writes a byte on while its window thread is
// alive (SendHeartbeat); QUILLON_SUPERVISOR_PID, the parent; QUILLON_LAST_RESTART, how the
// child before it ended (LastRestart); QUILLON_RESTARTS_GIVEN_UP, set for the last start once
// the bound is reached, which only tells the operator (SupervisionGaveUp; the service
// manager's unit started once its start limit is hit sets it too).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

struct TSupervision {
  // Longest silence of the window thread before the child counts as stalled (zero: not
  // watched); before its first heartbeat the child has at least kStartLimit.
  std::chrono::seconds WatchdogLimit{60};
  int MaxRestarts = 5;
  std::chrono::seconds RestartWindow{600};
  // A stalled child gets SIGABRT (for a core dump) and SIGCONT, then after this SIGKILL.
  std::chrono::milliseconds KillGrace{5000};
};

inline constexpr std::chrono::seconds kStartLimit{120};
inline constexpr std::chrono::milliseconds kHeartbeatInterval{1000};

// The pauses before restarts and their bound: the first restart within the window comes at
// once, each further one after twice the pause before it (1 s, 2 s, 4 s, …, at most 30 s).
class TRestartPolicy {
 public:
  using TClock = std::chrono::steady_clock;

  TRestartPolicy(int maxRestarts, TClock::duration window)
      : FMaxRestarts(maxRestarts), FWindow(window) {}

  // Called at each abnormal end: the pause before the restart (the restart is counted), or
  // nothing once MaxRestarts restarts lie within the window.
  std::optional<std::chrono::milliseconds> NextRestart(TClock::time_point now);

 private:
  int FMaxRestarts;
  TClock::duration FWindow;
  std::deque<TClock::time_point> FRestarts;
};

// How a child ended, as the supervisor saw it.
struct TChildEnd {
  bool Stalled = false;  // killed by the supervisor's watchdog
  int Signal = 0;        // the signal that ended it, 0 when it exited
  int ExitStatus = 0;    // when it exited
};

// "killed by SIGSEGV", "exited with status 3", "stalled for 60 s" (for the journal and --status).
std::string ChildEndText(const TChildEnd& end, std::chrono::seconds watchdogLimit);
// The journal's figure CAUSE: "signal", "exit" or "stalled".
const char* ChildEndCause(const TChildEnd& end);

// Runs argv (argv[0] a path) as the supervised child until it ends normally or the bound is
// reached, and returns the exit status for the supervisor: the child's own (128 + the signal
// after a passed-on signal), or 1 after giving up. Catches SIGTERM, SIGINT and SIGHUP while it
// runs and passes them on to the child.
int Supervise(const std::vector<std::string>& argv, const TSupervision& supervision);

// True when the display the session named (WAYLAND_DISPLAY, else an X DISPLAY on this machine)
// no longer takes connections: the session has ended.
bool SessionDisplayGone();

// What the restarted terminal knows of its predecessor's end.
struct TRestartNote {
  std::int64_t At = 0;        // seconds since the epoch
  std::int64_t Restarts = 0;  // restarts since the supervisor started
  std::string Cause;          // ChildEndText
};

// The child's side, read from the environment once (at the first call of any function below)
// and taken out of it, so processes the terminal starts do not inherit the link.
bool SupervisedBySelf();
// The process support tools know the terminal by: the supervisor when there is one.
pid_t TerminalProcessId();
const std::optional<TRestartNote>& LastRestart();
bool SupervisionGaveUp();
// Tells the supervisor that the window thread is alive (nothing when not supervised).
void SendHeartbeat();

}  // namespace quillon
