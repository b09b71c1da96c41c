// The program as the operator starts it: the real executable copied into a temporary program
// folder, started from another working directory, closed like a session closes it. And the
// start-up refusal when the page extension is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "E2eSupport.h"
#include "PageCommandActions.h"
#include "ProgramCopy.h"
#include "PseudoTerminal.h"
#include "QuillonProgram.h"
#include "QuillonVersion.h"
#include "XTopLevels.h"

extern char** environ;

namespace quillon::test {
namespace {

const char* kCachedStartPage = R"(<!doctype html><html><head><title>Start</title></head>
<body>Start<script>localStorage.setItem('kept', 'yes');</script></body></html>)";

// The program copied into folder, started there with the given arguments, HOME pointing at an
// empty folder and "/" as working directory; its standard error into stderrFile when given,
// and started by the command wrapper (which runs its last argument, the program) when given.
class TProgramRun {
 public:
  TProgramRun(const std::filesystem::path& folder, const std::filesystem::path& home,
              std::vector<std::string> args = {}, const std::filesystem::path& stderrFile = {},
              std::vector<std::string> wrapper = {}) {
    CopyProgramInto(QUILLON_TEST_PROGRAM, folder);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (folder / "quillon").string();
    std::vector<char*> argv;
    for (auto& w : wrapper) argv.push_back(w.data());
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    if (!stderrFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() {
    if (FPid > 0 && !FExited) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  bool Started() const { return FPid > 0; }
  int Pid() const { return FPid; }
  void Close() { kill(FPid, SIGTERM); }
  // The exit status, or nothing when the program is still running after the timeout.
  std::optional<int> WaitForExit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t FPid = -1;
  bool FExited = false;
};

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool EmptyFolder(const std::filesystem::path& folder) {
  return std::filesystem::is_empty(folder);
}

TEST(ProgramTest, ShowsTheStartPageAndPurgesTheDisposableCacheAtExit) {
  TLoopbackHttpServer server;
  server.Serve(kStartPath, kCachedStartPage, true);
  TTempFolder folder, home;
  LayOutProgramFolder(folder.Path(), server);
  const auto cache = folder.Path() / "Cache";
  std::filesystem::create_directories(cache);
  std::ofstream(cache / "keep.txt") << "stays";

  TTempFolder logs;
  TProgramRun run(folder.Path(), home.Path(), {}, logs.Path() / "stderr");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitFor([&] { return server.Hits(kStartPath) == 1; }));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(cache / "Cache"); }));
  EXPECT_EQ(server.Hits(kLoginPath), 0);
  run.Close();
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(0));
  // The end of the run is the support log's last event.
  const std::string log = FileText(logs.Path() / "stderr");
  const auto stop = log.rfind(std::string("quillon ") + kQuillonVersion + " stopped after ");
  EXPECT_NE(stop, std::string::npos) << log;
  EXPECT_EQ(log.find("quillon-", stop), std::string::npos) << log;

  EXPECT_FALSE(std::filesystem::exists(cache / "Cache"));
  EXPECT_TRUE(std::filesystem::exists(cache / "keep.txt"));
  EXPECT_TRUE(EmptyFolder(home.Path())) << "nothing is written to the home folder";
}

// Under the default compositing policy the window process loads no GL driver, neither for the
// window nor for the engine's look-up of the GPU (a GL driver with its compiler is about
// 20 MiB in every process that loads it).
TEST(ProgramTest, TheWindowProcessLoadsNoGlDriverByDefault) {
  TLoopbackHttpServer server;
  server.Serve(kStartPath, kCachedStartPage, true);
  TTempFolder folder, home;
  LayOutProgramFolder(folder.Path(), server);
  TProgramRun run(folder.Path(), home.Path());
  ASSERT_TRUE(run.Started());
  // The page was asked for by a running web process: the engine has set up what it needs.
  ASSERT_TRUE(WaitFor([&] { return server.Hits(kStartPath) == 1; }));
  std::ifstream maps("/proc/" + std::to_string(run.Pid()) + "/maps");
  std::vector<std::string> drivers;
  for (std::string line; std::getline(maps, line);)
    for (const char* driver : {"_dri.so", "libEGL_mesa", "libGLX_mesa", "libLLVM", "nvidia"})
      if (line.find(driver) != std::string::npos) drivers.push_back(line);
  EXPECT_TRUE(drivers.empty()) << drivers.front();
  run.Close();
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(0));
}

// A session ending while a modal dialog waits for the operator: the dialog is answered as
// cancelled and the program shuts down in its normal order.
TEST(ProgramTest, SigtermWithTheSaveDialogOpenClearsTheDisplayAndPurgesTheCache) {
  TPseudoTerminal display;
  ASSERT_TRUE(display.Ok()) << "no pseudo-terminal available";
  TLoopbackHttpServer server;
  server.Serve(kStartPath, kCachedStartPage, true);
  TTempFolder folder, home;
  LayOutProgramFolder(folder.Path(), server);
  std::filesystem::remove(folder.Path() / "Softconfig.ini");  // the display on COM2
  std::ofstream(folder.Path() / "Deployment.ini", std::ios::app)
      << "[Display]\nCOM2=" << display.Path() << "\n";
  const auto cache = folder.Path() / "Cache";

  TProgramRun run(folder.Path(), home.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitFor([&] { return server.Hits(kStartPath) == 1; }));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(cache / "Cache"); }));
  const std::string clear = "\x1bQA0.00\r";
  ASSERT_EQ(display.Take(clear.size()), clear) << "the display is cleared when opened";
  const std::string bus = std::string(kBusNamePrefix) + ".p" + std::to_string(run.Pid());
  ASSERT_TRUE(WaitFor([&] {
    const char* argv[] = {"gapplication", "action", bus.c_str(), "save-preferences", nullptr};
    gint status = -1;
    return g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                        nullptr, nullptr, nullptr, &status, nullptr) &&
           status == 0;
  }));
  ASSERT_TRUE(WaitFor([] { return ShownTopLevelTitled("Save As"); }));

  run.Close();
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(0));
  EXPECT_EQ(display.Take(clear.size()), clear) << "the display is cleared at the end";
  EXPECT_FALSE(std::filesystem::exists(cache / "Cache"));
}

// Something other than a small regular file where Softconfig.ini should be: the terminal
// starts and shows its start page all the same, names the file and the cause, and leaves what
// lies there as it was (a named pipe would hold a reader that waits for a writer for ever).
TEST(ProgramTest, ASettingsFileThatIsNoSmallRegularFileIsNamedAndLeftAlone) {
  const std::string oversized = "[ClientShow]\nCom=0\n" + std::string(1024 * 1024 + 1, ';');
  struct TCase {
    const char* Name;
    bool Fifo;
    const char* Cause;
  } cases[] = {{"named pipe", true, "it is not a regular file"},
               {"file over 1 MiB", false, "it is larger than 1 MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopbackHttpServer server;
    server.Serve(kStartPath, kCachedStartPage, true);
    TTempFolder folder, home, logs;
    LayOutProgramFolder(folder.Path(), server);
    const auto settings = folder.Path() / "Softconfig.ini";
    std::filesystem::remove(settings);
    if (c.Fifo)
      ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    else
      std::ofstream(settings, std::ios::binary) << oversized;

    TProgramRun run(folder.Path(), home.Path(), {}, logs.Path() / "stderr");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(WaitFor([&] { return server.Hits(kStartPath) == 1; }));
    run.Close();
    EXPECT_EQ(run.WaitForExit(), std::optional<int>(0));
    EXPECT_NE(FileText(logs.Path() / "stderr")
                  .find(settings.string() + " is not used: " + c.Cause +
                        "; nothing is read from or stored in it"),
              std::string::npos)
        << FileText(logs.Path() / "stderr");
    if (c.Fifo)
      EXPECT_EQ(std::filesystem::status(settings).type(), std::filesystem::file_type::fifo);
    else
      EXPECT_EQ(FileText(settings), oversized);
  }
}

// Where no account may make a user namespace (a chroot, a kernel that forbids them), the
// engine's sandbox cannot start. The terminal then stays up without a view and says why on
// standard error (and so in the support log); only [Engine] Sandbox=off in Deployment.ini
// starts the pages without the sandbox, with a warning.
TEST(ProgramTest, WhereTheSandboxCannotStartTheTerminalSaysWhyInsteadOfCrashing) {
  if (geteuid() != 0) GTEST_SKIP() << "forbidding user namespaces to the program needs root";
  // A user namespace of its own whose limit of further user namespaces is 0: the program and
  // the engine can make none, and nothing outside changes.
  const std::vector<std::string> noUserNamespaces = {
      "unshare", "--user", "--map-root-user",
      "sh",      "-c",     "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\""};
  struct TCase {
    const char* Name;
    bool SandboxOff;
  } cases[] = {{"sandbox wanted", false}, {"sandbox turned off by IT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopbackHttpServer server;
    server.Serve(kStartPath, kCachedStartPage, true);
    TTempFolder folder, home, logs;
    LayOutProgramFolder(folder.Path(), server);
    if (c.SandboxOff)
      std::ofstream(folder.Path() / "Deployment.ini", std::ios::app) << "[Engine]\nSandbox=off\n";
    TProgramRun run(folder.Path(), home.Path(), {}, logs.Path() / "stderr", noUserNamespaces);
    ASSERT_TRUE(run.Started());
    const auto log = [&] { return FileText(logs.Path() / "stderr"); };
    if (c.SandboxOff) {
      ASSERT_TRUE(WaitFor([&] { return server.Hits(kStartPath) == 1; })) << log();
      EXPECT_NE(log().find("[Engine] Sandbox=off: the engine's web processes run without their "
                           "sandbox"),
                std::string::npos)
          << log();
    } else {
      ASSERT_TRUE(WaitFor([&] {
        return log().find("The engine's sandbox cannot start on this computer") !=
               std::string::npos;
      })) << log();
      ASSERT_TRUE(WaitFor([] { return ShownTopLevelTitled("Vellumo"); })) << log();
      EXPECT_EQ(kill(run.Pid(), 0), 0) << "the terminal is still running";
      EXPECT_EQ(server.Hits(kStartPath), 0);
    }
    run.Close();
    EXPECT_EQ(run.WaitForExit(), std::optional<int>(0)) << log();
  }
}

TEST(ProgramTest, StartedAsARuntimeSubProcessItDoesNothing) {
  TLoopbackHttpServer server;
  TTempFolder folder, home;
  LayOutProgramFolder(folder.Path(), server);
  std::filesystem::remove(folder.Path() / "Softconfig.ini");
  TProgramRun run(folder.Path(), home.Path(), {"--type=renderer"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(0));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Cache"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Softconfig.ini"));
  EXPECT_EQ(server.Hits(kStartPath), 0);
}

// `quillon --version` answers without a display and without touching the program folder.
TEST(ProgramTest, VersionIsPrintedWithoutADisplay) {
  TTempFolder folder;
  const auto program = CopyProgramInto(QUILLON_TEST_PROGRAM, folder.Path());
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' --version 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (const size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(text, std::string("quillon ") + kQuillonVersion + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Cache"));
}

// `--help` prints every option and exits 0, anything unknown exits 2 with one line: both
// without a display and without touching the program folder.
TEST(ProgramTest, HelpAndUnknownOptionsAnswerWithoutADisplay) {
  TTempFolder folder;
  const auto program = CopyProgramInto(QUILLON_TEST_PROGRAM, folder.Path());
  struct TCase {
    std::string Arguments;
    int Status;
    std::vector<std::string> Says;
  } cases[] = {
      {"--help",
       0,
       {"Usage: quillon", "  --status ", "  --status --json ", "  --version ", "  --help ",
        "quillon(1)"}},
      {"--bogus", 2, {"quillon: unknown option '--bogus'"}},
      {"start.html", 2, {"quillon: unknown option 'start.html'"}},
      {"--help --version", 2, {"unknown option '--help'"}},
  };
  for (const auto& c : cases) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' " + c.Arguments + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (const size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status)) << c.Arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.Status) << c.Arguments << "\n" << text;
    for (const auto& part : c.Says)
      EXPECT_NE(text.find(part), std::string::npos) << c.Arguments << ": " << part << "\n" << text;
    if (c.Status != 0) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Cache"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Softconfig.ini"));
}

TEST(ProgramTest, MissingExtensionShowsTheMissingFilesAndNoWindow) {
  TLoopbackHttpServer server;
  TTempFolder folder;
  LayOutProgramFolder(folder.Path(), server, /*withExtension=*/false);
  TScriptedDialogs dialogs;
  EXPECT_EQ(RunQuillon(folder.Path(), &dialogs), 0);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Kind, TMessageKind::Error);
  const std::string missing = (folder.Path() / "extensions" / "libquillonbridge.so").string();
  EXPECT_NE(dialogs.Messages[0].Text.find("\n" + missing), std::string::npos)
      << dialogs.Messages[0].Text;
  GList* toplevels = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(toplevels), 0u) << "no window is created";
  g_list_free(toplevels);
  EXPECT_EQ(server.Hits(kStartPath), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Cache"));
}

}  // namespace
}  // namespace quillon::test
