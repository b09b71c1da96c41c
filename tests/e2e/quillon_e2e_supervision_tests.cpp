// The real program started as a plain command on the test's display: it supervises itself, so
// a crash of the terminal (SIGKILL, SIGSEGV, SIGTRAP), or its window thread stopping, brings it
// back at its start page, counted in the metrics and shown by --status, while the operator
// closing the window ends it for good; crashes in a row end at the bound with the operator
// told. Under a service manager (its notify socket the test's own) it reports ready and alive
// and leaves restarting to the manager. Each case starts the program afresh.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "E2eSupport.h"
#include "ProgramCopy.h"
#include "WindowSystem.h"
#include "XTopLevels.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program copied into a program folder of its own with a start page on server, started
// there with an empty home folder; its standard error goes to a file.
class TProgram {
 public:
  TProgram(const TLoopbackHttpServer& server, const std::string& deploymentExtra,
           const std::map<std::string, std::string>& env = {}) {
    LayOutProgramFolder(FFolder.Path(), server);
    std::ofstream(FFolder.Path() / "Deployment.ini", std::ios::app)
        << "[Monitoring]\nMetricsFolder=" << FMetrics.Path().string() << "\n"
        << deploymentExtra;
    CopyProgramInto(QUILLON_TEST_PROGRAM, FFolder.Path());
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(launcher, "HOME", FHome.Path().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "LC_ALL", "C.UTF-8", TRUE);
    g_subprocess_launcher_unsetenv(launcher, "LANGUAGE");
    g_subprocess_launcher_unsetenv(launcher, "NOTIFY_SOCKET");
    g_subprocess_launcher_unsetenv(launcher, "INVOCATION_ID");
    for (const auto& [name, value] : env)
      g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    g_subprocess_launcher_set_cwd(launcher, FHome.Path().c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, (FHome.Path() / "stderr").c_str());
    const std::string program = (FFolder.Path() / "quillon").string();
    FProcess = g_subprocess_launcher_spawn(launcher, nullptr, program.c_str(), nullptr);
    g_object_unref(launcher);
    if (FProcess) FPid = std::stoi(g_subprocess_get_identifier(FProcess));
  }
  ~TProgram() {
    if (!FProcess) return;
    if (!Ended()) {
      g_subprocess_send_signal(FProcess, SIGTERM);
      RunUntil([this] { return Ended(); });
      if (!Ended()) g_subprocess_force_exit(FProcess);
    }
    g_subprocess_wait(FProcess, nullptr, nullptr);
    g_object_unref(FProcess);
    for (const char* name : {"quillon", "quillon-ui"})
      for (int pid : DescendantProcesses(name)) kill(pid, SIGKILL);
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  bool Started() const { return FProcess != nullptr; }
  int Pid() const { return FPid; }
  // The terminal under the supervisor (0 while there is none).
  int Terminal() const {
    for (int pid : DescendantProcesses("quillon-ui"))
      if (pid != FPid) return pid;
    return 0;
  }
  bool Ended() {
    RunPending();
    return g_subprocess_get_identifier(FProcess) == nullptr;
  }
  int ExitStatus() const {
    return g_subprocess_get_if_exited(FProcess) ? g_subprocess_get_exit_status(FProcess)
                                                : 128 + g_subprocess_get_term_sig(FProcess);
  }
  std::string Errors() const { return FileText(FHome.Path() / "stderr"); }
  std::string Metrics() const {
    for (const auto& entry : std::filesystem::directory_iterator(FMetrics.Path()))
      if (entry.path().extension() == ".prom") return FileText(entry.path());
    return "";
  }

 private:
  TTempFolder FFolder;
  TTempFolder FHome;
  TTempFolder FMetrics;
  GSubprocess* FProcess = nullptr;
  int FPid = 0;
};

// Makes the main thread of pid jump to address 0: a real segmentation fault, as a bug makes.
// (A SIGSEGV sent with kill is no fault: the engine's own handler takes it and goes on.)
bool FaultAtAddressZero(int pid) {
#if defined(__x86_64__)
  if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, __WALL) != pid) return false;
  user_regs_struct registers{};
  bool done = ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0;
  registers.rip = 0;
  done = done && ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0;
  ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return done;
#else
  return kill(pid, SIGSEGV) == 0;
#endif
}

// `quillon --status --json` of the terminals on the test's session bus.
nlohmann::json StatusJson() {
  const char* argv[] = {QUILLON_TEST_PROGRAM, "--status", "--json", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                    nullptr, nullptr, &out, nullptr, &status, nullptr))
    return nullptr;
  const std::string text = out ? out : "";
  g_free(out);
  return nlohmann::json::parse(text, nullptr, false);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TSupervisionTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitWindowSystem());
    // The crashes of the program make no core files.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }

 protected:
  void SetUp() override { FServer.Serve(kStartPath, "<!doctype html><body>Start</body>"); }
  // The start page was fetched n times and a terminal runs under the supervisor.
  bool BackAtStart(TProgram& program, int n) {
    return RunUntil([&] { return FServer.Hits(kStartPath) >= n && program.Terminal() != 0; }) &&
           FServer.Hits(kStartPath) == n;
  }
  TLoopbackHttpServer FServer;
};

TEST_F(TSupervisionTest, ACrashedTerminalComesBackAtItsStartPageAndAClosedOneDoesNot) {
  TProgram program(FServer, "");
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(BackAtStart(program, 1));
  int starts = 1;
  for (const int signal : {SIGKILL, SIGSEGV, SIGTRAP}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    const int terminal = program.Terminal();
    if (signal == SIGSEGV)
      ASSERT_TRUE(FaultAtAddressZero(terminal));
    else
      kill(terminal, signal);
    ASSERT_TRUE(RunUntil([&] {
      return program.Terminal() != terminal && program.Terminal() != 0 &&
             FServer.Hits(kStartPath) == starts + 1;
    })) << program.Errors();
    ++starts;
    const std::string cause = std::string("killed by SIG") + sigabbrev_np(signal);
    EXPECT_NE(program.Errors().find("the terminal ended (" + cause + "); started again"),
              std::string::npos)
        << program.Errors();
    // The restarted terminal counts the restarts and names the last one's cause.
    nlohmann::json status;
    ASSERT_TRUE(RunUntil([&] {
      status = StatusJson();
      return status.is_array() && status.size() == 1 &&
             status[0]["restarts"]["count"] == starts - 1;
    })) << status.dump();
    EXPECT_EQ(status[0]["restarts"]["last_cause"], cause);
    EXPECT_EQ(status[0]["pid"], program.Terminal());
    ASSERT_TRUE(RunUntil([&] {
      return program.Metrics().find("quillon_restarts_total{account=") != std::string::npos &&
             program.Metrics().find("} " + std::to_string(starts - 1) + "\n",
                                    program.Metrics().find("quillon_restarts_total{")) !=
                 std::string::npos;
    })) << program.Metrics();
  }

  // The operator closes the window: the program ends and nothing comes back.
  ASSERT_TRUE(RunUntil([] { return CloseTopLevelTitled("Vellumo"); }));
  ASSERT_TRUE(RunUntil([&] { return program.Ended(); }));
  EXPECT_EQ(program.ExitStatus(), 0);
  RunFor(2s);
  EXPECT_EQ(FServer.Hits(kStartPath), starts);
  EXPECT_EQ(Count(program.Errors(), "); started again"), 3u);
}

TEST_F(TSupervisionTest, AStoppedWindowThreadIsEndedAndRestartedAfterTheWatchdogLimit) {
  TProgram program(FServer, "[Supervision]\nWatchdogSeconds=3\n");
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(BackAtStart(program, 1));
  // Alive for longer than the limit: the heartbeat keeps it.
  RunFor(5s);
  const int terminal = program.Terminal();
  EXPECT_EQ(FServer.Hits(kStartPath), 1);
  kill(terminal, SIGSTOP);
  ASSERT_TRUE(RunUntil([&] {
    return program.Terminal() != terminal && program.Terminal() != 0 &&
           FServer.Hits(kStartPath) == 2;
  })) << program.Errors();
  EXPECT_NE(program.Errors().find("the terminal ended (stalled for 3 s); started again"),
            std::string::npos)
      << program.Errors();
}

TEST_F(TSupervisionTest, CrashesInARowEndAtTheBoundWithTheOperatorAndItTold) {
  TProgram program(FServer, "");
  ASSERT_TRUE(program.Started());
  for (int start = 1; start <= 6; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(BackAtStart(program, start)) << program.Errors();
    kill(program.Terminal(), start % 2 ? SIGKILL : SIGTRAP);
    ASSERT_TRUE(
        RunUntil([&] { return program.Terminal() == 0 || FServer.Hits(kStartPath) > start; }));
  }
  // Five restarts within ten minutes; the sixth crash is not restarted: the operator is told.
  ASSERT_TRUE(RunUntil([&] {
    return program.Errors().find("after 5 restarts within 600 s; it is not started again") !=
           std::string::npos;
  })) << program.Errors();
  ASSERT_TRUE(RunUntil([] { return ShownTopLevelTitled("Vellumo"); }));
  EXPECT_EQ(FServer.Hits(kStartPath), 6);
  ASSERT_TRUE(RunUntil([] { return CloseTopLevelTitled("Vellumo"); }));
  ASSERT_TRUE(RunUntil([&] { return program.Ended(); }));
  EXPECT_EQ(program.ExitStatus(), 1);
  EXPECT_EQ(FServer.Hits(kStartPath), 6);
  EXPECT_EQ(Count(program.Errors(), "); started again"), 5u);
}

// A datagram socket of the test's own in place of the service manager's.
class TManagerSocket {
 public:
  explicit TManagerSocket(const std::string& path) : FFd(socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~TManagerSocket() { close(FFd); }
  // The states received so far, one per datagram.
  std::vector<std::string>& Received() {
    char text[256];
    for (ssize_t n; (n = recv(FFd, text, sizeof text, MSG_DONTWAIT)) > 0;)
      FReceived.emplace_back(text, static_cast<std::size_t>(n));
    return FReceived;
  }
  std::size_t CountOf(const std::string& state) {
    const auto& all = Received();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), state));
  }

 private:
  int FFd;
  std::vector<std::string> FReceived;
};

TEST_F(TSupervisionTest, UnderAServiceManagerItReportsReadyAndAliveAndDoesNotRestartItself) {
  TTempFolder run;
  const std::string socket = (run.Path() / "notify").string();
  TManagerSocket manager(socket);
  TProgram program(FServer, "",
                   {{"NOTIFY_SOCKET", socket},
                    {"INVOCATION_ID", "0123456789abcdef"},
                    {"WATCHDOG_USEC", "2000000"}});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(RunUntil([&] { return FServer.Hits(kStartPath) == 1; }));
  ASSERT_TRUE(RunUntil([&] { return manager.CountOf("READY=1") == 1; }));
  ASSERT_TRUE(RunUntil([&] { return manager.CountOf("WATCHDOG=1") >= 2; }));
  EXPECT_EQ(program.Terminal(), 0) << "the program itself is the terminal";
  // Killed, it stays down: restarting is the manager's.
  kill(program.Pid(), SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return program.Ended(); }));
  RunFor(2s);
  EXPECT_EQ(FServer.Hits(kStartPath), 1);
}

}  // namespace
}  // namespace quillon::test
