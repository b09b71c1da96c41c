/*
 * Runs a program as a child process, watches it, and starts it again after an abnormal end, within
 * a bounded number of restarts. Supervise loops over one TChildRun per start: signals reach it
 * through a global pipe, heartbeats through a socket pair, and the child's end through waitpid.
 * TRestartPolicy then decides on a pause or a refusal, and the reason travels to the next child in
 * environment variables. In that child, the first query reads those variables once, removes them
 * and caches the result; SendHeartbeat then writes to the inherited socket.
 */
#include "Supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "JournalEvent.h"
#include "ServiceNotify.h"
#include "TakeEnvironment.h"

extern char** environ;

namespace quillon {

namespace {

using TSteady = std::chrono::steady_clock;

constexpr const char* kHeartbeatVariable = "QUILLON_HEARTBEAT_FD";
constexpr const char* kSupervisorVariable = "QUILLON_SUPERVISOR_PID";
constexpr const char* kLastRestartVariable = "QUILLON_LAST_RESTART";
constexpr const char* kGaveUpVariable = "QUILLON_RESTARTS_GIVEN_UP";
constexpr std::chrono::milliseconds kLongestPause{30000};

// The signals that end a session, caught in whichever thread they reach and handed to the
// supervisor's loop through a pipe.
int GSignalPipe[2] = {-1, -1};

// Runs as a signal handler, so it may only make async-signal-safe calls such as write. errno is
// put back because the interrupted code may be about to read it.
void CatchSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)::write(GSignalPipe[1], &number, 1);
  errno = saved;
}

// The signal read from the pipe, or 0.
int ReadSignal(int fd) {
  unsigned char number = 0;
  return ::read(fd, &number, 1) == 1 ? number : 0;
}

// sigabbrev_np gives "TERM" for SIGTERM, hence the added prefix; it returns null for numbers
// without an abbreviation, such as real-time signals.
std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::int64_t EpochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int WaitMs(TSteady::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TSteady::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 1000));
}

// Every doubt counts as connectable, because the caller takes false to mean that the display has
// gone and that no restart is due.
bool CanConnect(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return true;  // cannot tell: not gone
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name starts with a zero byte and is delimited by the length alone; a file path
  // counts its terminating zero instead. For the 17 characters of /tmp/.X11-unix/X0 both come to
  // the offset of sun_path plus 18.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + !abstract);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// One run of the child: started, watched, ended.
class TChildRun {
 public:
  TChildRun(const TSupervision& supervision, int signals)
      : FSupervision(supervision), FSignals(signals) {}

  // Starts argv with env; false when it could not be started.
  bool Start(const std::vector<std::string>& argv, std::vector<std::string> env) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    env.push_back(std::string(kHeartbeatVariable) + "=" + std::to_string(pair[1]));
    env.push_back(std::string(kSupervisorVariable) + "=" + std::to_string(getpid()));
    // These arrays point into the strings of argv and env, so env must be complete before the
    // pointers are taken: a later push_back could move the strings.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec: the caller may have threads.
    FChild = fork();
    if (FChild == 0) {
      // Both ends were made close-on-exec. Clearing the flag here, in the child only, lets its end
      // survive exec while the supervisor's end does not leak into it.
      fcntl(pair[1], F_SETFD, 0);
      execve(args[0], args.data(), envp.data());
      // A failed exec shows up as exit status 127, an abnormal end that Watch reports; Start has
      // already returned true by then.
      _exit(127);
    }
    ::close(pair[1]);
    if (FChild < 0) {
      ::close(pair[0]);
      return false;
    }
    FHeartbeat = pair[0];
    FStarted = TSteady::now();
    // Becomes readable when the child ends, which wakes poll at once. On failure it is -1, an
    // entry poll ignores.
    FProcess = static_cast<int>(syscall(SYS_pidfd_open, FChild, 0));
    return true;
  }

  ~TChildRun() {
    if (FHeartbeat >= 0) ::close(FHeartbeat);
    if (FProcess >= 0) ::close(FProcess);
  }

  // Watches the child until it ends, passing on the signals that end a session.
  void Watch() {
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(FChild, &status, WNOHANG);
      if (ended == FChild) {
        FEnd.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        FEnd.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        return;
      }
      // FEnd then keeps signal 0 and exit status 0.
      if (ended < 0 && errno != EINTR) return;  // not our child any more
      pollfd fds[3] = {{FSignals, POLLIN, 0}, {FHeartbeat, POLLIN, 0}, {FProcess, POLLIN, 0}};
      // Without a process descriptor the end is looked for every 100 ms.
      const int wait = std::min(WaitMs(NextDeadline()), FProcess >= 0 ? 1000 : 100);
      poll(fds, 3, wait);
      if (fds[1].revents & (POLLIN | POLLHUP)) ReadHeartbeat();
      if (fds[0].revents & POLLIN) PassOnSignal();
      CheckWatchdog();
    }
  }

  const TChildEnd& End() const { return FEnd; }
  int PassedOn() const { return FPassedOn; }

 private:
  // A pending kill comes first. With the watchdog off the deadline stays a second ahead and is
  // never reached. Before the first beat a limit of 60 s gives the child 120 s from its start, a
  // limit of 300 s gives it 300 s.
  TSteady::time_point NextDeadline() const {
    if (FKillAt) return *FKillAt;
    if (FSupervision.WatchdogLimit.count() <= 0) return TSteady::now() + std::chrono::seconds(1);
    if (!FLastBeat) return FStarted + std::max(FSupervision.WatchdogLimit, kStartLimit);
    return *FLastBeat + FSupervision.WatchdogLimit;
  }

  void ReadHeartbeat() {
    char bytes[64];
    // Several waiting beats are taken in one read; what counts is the time of reading, not their
    // number.
    const ssize_t n = ::read(FHeartbeat, bytes, sizeof bytes);
    if (n > 0) {
      FLastBeat = TSteady::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The child closed its end (it is ending): the watchdog goes on by the clock alone.
      ::close(FHeartbeat);
      FHeartbeat = -1;
    }
  }

  void PassOnSignal() {
    const int signal = ReadSignal(FSignals);
    if (!signal) return;
    FPassedOn = signal;
    kill(FChild, FPassedOn);
    // A stopped child would leave the signal pending, so it is also made to continue.
    kill(FChild, SIGCONT);
  }

  // Works in two stages. With a limit of 60 s and a grace of 5 s, a child whose last beat came at
  // 100 s gets SIGABRT at 160 s and SIGKILL at 165 s. Once FKillAt is set, a late heartbeat no
  // longer saves it.
  void CheckWatchdog() {
    const auto now = TSteady::now();
    if (FKillAt) {
      if (now >= *FKillAt) {
        kill(FChild, SIGKILL);
        // Moves the deadline far off, so the loop neither repeats the kill nor polls with a zero
        // wait until waitpid reports the end.
        FKillAt = now + std::chrono::seconds(3600);
      }
      return;
    }
    if (FSupervision.WatchdogLimit.count() <= 0 || now < NextDeadline()) return;
    FEnd.Stalled = true;
    kill(FChild, SIGABRT);
    kill(FChild, SIGCONT);
    FKillAt = now + FSupervision.KillGrace;
  }

  // Held by reference: the settings must outlive the run.
  const TSupervision& FSupervision;
  int FSignals;
  pid_t FChild = -1;
  int FHeartbeat = -1;
  int FProcess = -1;
  TSteady::time_point FStarted;
  std::optional<TSteady::time_point> FLastBeat;
  std::optional<TSteady::time_point> FKillAt;
  TChildEnd FEnd;
  int FPassedOn = 0;
};

// The environment for a child: this process's, without the link of an earlier supervisor.
std::vector<std::string> ChildEnvironment() {
  // Old entries are dropped because the caller appends fresh ones, and getenv would find the first
  // of two with the same name.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == kHeartbeatVariable || name == kSupervisorVariable || name == kLastRestartVariable ||
        name == kGaveUpVariable)
      continue;
    env.push_back(entry);
  }
  return env;
}

// Waits pause, passing nothing on; the signal that came meanwhile, or 0.
int Pause(int signals, std::chrono::milliseconds pause) {
  // Waits in slices of at most a second. A zero pause returns without looking at the pipe; a
  // signal waiting there is then passed to the next child by Watch.
  const auto until = TSteady::now() + pause;
  while (TSteady::now() < until) {
    pollfd fd{signals, POLLIN, 0};
    if (poll(&fd, 1, WaitMs(until)) > 0)
      if (const int signal = ReadSignal(signals)) return signal;
  }
  return 0;
}

// Follows the shell's convention: an end by SIGTERM (15) gives 143.
int StatusOf(const TChildEnd& end) {
  return end.Signal ? 128 + end.Signal : end.ExitStatus;
}

}  // namespace

std::optional<std::chrono::milliseconds> TRestartPolicy::NextRestart(TClock::time_point now) {
  while (!FRestarts.empty() && now - FRestarts.front() >= FWindow) FRestarts.pop_front();
  if (static_cast<int>(FRestarts.size()) >= FMaxRestarts) return std::nullopt;
  // With five restarts allowed, the pauses are 0, 1, 2, 4 and 8 s, and the sixth request is
  // refused. Under a higher bound the next are 16 s and then 30 s, since 32 s is capped. Limiting
  // the shift to 8 keeps the product from overflowing.
  std::chrono::milliseconds pause{0};
  if (!FRestarts.empty())
    pause = std::min(kLongestPause,
                     std::chrono::milliseconds(std::int64_t{1000}
                                               << std::min<std::size_t>(FRestarts.size() - 1, 8)));
  FRestarts.push_back(now);
  return pause;
}

std::string ChildEndText(const TChildEnd& end, std::chrono::seconds watchdogLimit) {
  // Tested first, because a stalled child usually carries the signal that the watchdog sent as
  // well.
  if (end.Stalled) return "stalled for " + std::to_string(watchdogLimit.count()) + " s";
  if (end.Signal) return "killed by " + SignalName(end.Signal);
  return "exited with status " + std::to_string(end.ExitStatus);
}

const char* ChildEndCause(const TChildEnd& end) {
  return end.Stalled ? "stalled" : end.Signal ? "signal" : "exit";
}

int Supervise(const std::vector<std::string>& argv, const TSupervision& supervision) {
  // Non-blocking, so a full pipe cannot hang the handler and an empty one reads as no signal. The
  // pipe is global, so only one Supervise may run at a time.
  if (pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  const int signals = GSignalPipe[0];
  constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction before[3]{};
  struct sigaction caught {};
  caught.sa_handler = CatchSignal;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kEnding[i], &caught, &before[i]);
  // The earlier handlers return before the pipe is closed, so CatchSignal is not left installed
  // with a closed descriptor.
  const auto finish = [&](int status) {
    for (int i = 0; i < 3; ++i) sigaction(kEnding[i], &before[i], nullptr);
    for (int& fd : GSignalPipe) ::close(std::exchange(fd, -1));
    return status;
  };
  TRestartPolicy policy(supervision.MaxRestarts, supervision.RestartWindow);
  std::vector<std::string> extra;
  std::int64_t restarts = 0;
  for (;;) {
    auto env = ChildEnvironment();
    env.insert(env.end(), extra.begin(), extra.end());
    TChildRun run(supervision, signals);
    if (!run.Start(argv, env)) return finish(1);
    run.Watch();
    const TChildEnd& end = run.End();
    // The last start only told the operator: it is not started again whatever its end.
    if (!extra.empty() && extra.back().rfind(kGaveUpVariable, 0) == 0) return finish(1);
    // Tested before the exit status: once a signal has been passed on, even a crash during
    // shutdown leads to no restart.
    if (run.PassedOn()) return finish(StatusOf(end));
    if (!end.Stalled && end.Signal == 0 && end.ExitStatus == 0) return finish(0);
    // A stalled child skips this test and goes on to the restart policy.
    if (!end.Stalled && SessionDisplayGone()) return finish(StatusOf(end));
    const std::string why = ChildEndText(end, supervision.WatchdogLimit);
    TEventFigures figures = {{"CAUSE", ChildEndCause(end)}};
    if (end.Signal) figures.emplace_back("SIGNAL", SignalName(end.Signal));
    if (!end.Signal && !end.Stalled)
      figures.emplace_back("EXIT_STATUS", std::to_string(end.ExitStatus));
    // Call this once per abnormal end, as a granted restart is counted at once.
    const auto pause = policy.NextRestart(TRestartPolicy::TClock::now());
    if (!pause) {
      figures.emplace_back("RESTARTS", std::to_string(restarts));
      LogJournalEvent(TJournalEvent::RestartsGivenUp,
                      "the terminal ended (" + why + ") after " +
                          std::to_string(supervision.MaxRestarts) + " restarts within " +
                          std::to_string(supervision.RestartWindow.count()) +
                          " s; it is not started again",
                      figures);
      // Replaces the restart note and marks the next start as the last, for example with the value
      // "5 600".
      extra = {std::string(kGaveUpVariable) + "=" + std::to_string(supervision.MaxRestarts) + " " +
               std::to_string(supervision.RestartWindow.count())};
      continue;
    }
    ++restarts;
    figures.emplace_back("RESTARTS", std::to_string(restarts));
    figures.emplace_back("PAUSE_MS", std::to_string(pause->count()));
    LogJournalEvent(TJournalEvent::Restarted,
                    "the terminal ended (" + why + "); started again" +
                        (pause->count() ? " in " + std::to_string(pause->count()) + " ms" : ""),
                    figures);
    // ReadLink parses this form: time, count, then the reason last because it contains spaces, as
    // in "1700000000 2 killed by SIGSEGV".
    extra = {std::string(kLastRestartVariable) + "=" + std::to_string(EpochSeconds()) + " " +
             std::to_string(restarts) + " " + why};
    // No child is running here, so the status is made from the signal itself.
    if (const int signal = Pause(signals, *pause)) return finish(128 + signal);
  }
}

bool SessionDisplayGone() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    std::string path = wayland;
    // A relative name such as wayland-0 lies in the runtime directory; without that directory
    // nothing can be told.
    if (path[0] != '/') {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || !*runtime) return false;
      path = std::string(runtime) + "/" + path;
    }
    return !CanConnect(path, false);
  }
  const char* x = std::getenv("DISPLAY");
  if (!x || x[0] != ':') return false;  // none, or on another machine: cannot tell
  // Keeps the display number without the screen: ":10.1" gives "10".
  const std::string number(x + 1, x + 1 + std::strspn(x + 1, "0123456789"));
  if (number.empty()) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  // An X server may listen on the abstract name, the file or both, so the display is gone only
  // when neither answers.
  return !CanConnect(path, true) && !CanConnect(path, false);
}

namespace {

struct TSupervisorLink {
  int Heartbeat = -1;
  pid_t Supervisor = 0;
  std::optional<TRestartNote> LastRestart;
  bool GaveUp = false;
};

// All four variables are taken before any check, so they leave the environment even when the
// parent does not match. GaveUp is set before that check too, since a service manager's unit can
// set it without a supervisor.
TSupervisorLink ReadLink() {
  TSupervisorLink link;
  const std::string heartbeat = TakeEnvironment(kHeartbeatVariable);
  const std::string supervisor = TakeEnvironment(kSupervisorVariable);
  const std::string last = TakeEnvironment(kLastRestartVariable);
  link.GaveUp = !TakeEnvironment(kGaveUpVariable).empty();
  const pid_t parent = static_cast<pid_t>(std::strtol(supervisor.c_str(), nullptr, 10));
  // Only the parent that started this process supervises it.
  if (supervisor.empty() || parent != getppid()) return link;
  link.Supervisor = parent;
  char* end = nullptr;
  const long fd = std::strtol(heartbeat.c_str(), &end, 10);
  // Accepts only a whole number above the standard streams that is an open descriptor here.
  if (!heartbeat.empty() && *end == '\0' && fd > 2 && fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
    link.Heartbeat = static_cast<int>(fd);
    // Programs started from here must not hold the socket, or the supervisor would not see it
    // close when this process ends.
    fcntl(link.Heartbeat, F_SETFD, FD_CLOEXEC);
  }
  TRestartNote note;
  char* rest = nullptr;
  note.At = std::strtoll(last.c_str(), &rest, 10);
  // The note is kept only when both numbers are followed by a space and the time is positive;
  // otherwise LastRestart stays empty.
  if (rest && *rest == ' ') {
    note.Restarts = std::strtoll(rest + 1, &rest, 10);
    if (rest && *rest == ' ' && note.At > 0) {
      note.Cause = rest + 1;
      link.LastRestart = note;
    }
  }
  return link;
}

// The local static makes the read happen once, even with several threads; a second read would find
// the variables gone.
const TSupervisorLink& Link() {
  static const TSupervisorLink kLink = ReadLink();
  return kLink;
}

}  // namespace

bool SupervisedBySelf() {
  return Link().Supervisor != 0;
}

pid_t TerminalProcessId() {
  return SupervisedBySelf() ? Link().Supervisor : getpid();
}

const std::optional<TRestartNote>& LastRestart() {
  return Link().LastRestart;
}

bool SupervisionGaveUp() {
  // The variable alone is not enough: it counts only when this process has a supervisor or a
  // service manager watches it.
  return Link().GaveUp && (SupervisedBySelf() || ServiceManager().Supervises);
}

// MSG_NOSIGNAL turns a write to a supervisor that has ended into an ignored error instead of a
// SIGPIPE that could kill the terminal.
void SendHeartbeat() {
  if (Link().Heartbeat < 0) return;
  const char beat = '.';
  // Never blocks the window thread: a supervisor that reads nothing loses beats, not time.
  (void)send(Link().Heartbeat, &beat, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace quillon
