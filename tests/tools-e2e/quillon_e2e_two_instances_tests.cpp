// Two copies of the real program running at once: each runs its own browser and owns its own
// name on the session bus, so support can reach either one from outside.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "E2eSupport.h"
#include "ProgramCopy.h"
#include "WindowSystem.h"

namespace quillon::test {
namespace {

// The program copied into folder and started there, with an empty home folder.
class TProgram {
 public:
  TProgram(const std::filesystem::path& folder, const std::filesystem::path& home) {
    CopyProgramInto(QUILLON_TEST_PROGRAM, folder);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(launcher, "HOME", home.c_str(), TRUE);
    g_subprocess_launcher_set_cwd(launcher, "/");
    const std::string program = (folder / "quillon").string();
    FProcess = g_subprocess_launcher_spawn(launcher, nullptr, program.c_str(), nullptr);
    g_object_unref(launcher);
  }
  ~TProgram() {
    if (!FProcess) return;
    g_subprocess_send_signal(FProcess, SIGTERM);
    g_subprocess_wait(FProcess, nullptr, nullptr);
    g_object_unref(FProcess);
  }
  std::string BusName() const {
    return std::string("org.quillon.Terminal.p") + g_subprocess_get_identifier(FProcess);
  }
  bool Started() const { return FProcess != nullptr; }

 private:
  GSubprocess* FProcess = nullptr;
};

// True only when the command starts and exits with status 0. argv borrows its strings from `args`
// and must end in a null pointer.
bool Succeeds(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr);
  if (!process) return false;
  const bool ok = g_subprocess_wait_check(process, nullptr, nullptr);
  g_object_unref(process);
  return ok;
}

std::string ClipboardText() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // Null means the clipboard holds no text, and constructing a string from null is undefined.
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string BusNames() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // The printed form puts each name in single quotes. A failed call gives an empty string, so a
  // polling caller just tries again.
  std::string listed = names ? g_variant_print(names, FALSE) : "";
  if (names) g_variant_unref(names);
  g_object_unref(bus);
  return listed;
}

TEST(TwoInstancesTest, EachRunsItsOwnBrowserAndAnswersUnderItsOwnBusName) {
  ASSERT_TRUE(InitWindowSystem());
  struct TInstance {
    TLoopbackHttpServer Server;
    TTempFolder Folder;
    TTempFolder Home;
    std::string Text;
    // Declared last and so destroyed first: the program has ended before its folders and server go
    // away.
    std::unique_ptr<TProgram> Program;
  };
  TInstance instances[2];
  for (int i = 0; i < 2; ++i) {
    auto& instance = instances[i];
    instance.Text = "Start page of terminal " + std::to_string(i + 1);
    instance.Server.Serve(kStartPath,
                          "<!doctype html><html><body>" + instance.Text + "</body></html>");
    LayOutProgramFolder(instance.Folder.Path(), instance.Server);
    instance.Program = std::make_unique<TProgram>(instance.Folder.Path(), instance.Home.Path());
    ASSERT_TRUE(instance.Program->Started());
  }
  for (auto& instance : instances) {
    ASSERT_TRUE(RunUntil([&] { return instance.Server.Hits(kStartPath) == 1; }))
        << "each instance loads its own start page";
    ASSERT_TRUE(RunUntil([&] {
      // The quotes make it a whole-name match: a name ending in p12 is not found inside one ending
      // in p123.
      return BusNames().find("'" + instance.Program->BusName() + "'") != std::string::npos;
    }));
  }
  // The second instance first, then the first: each puts its own page's text on the clipboard.
  for (int i : {1, 0}) {
    auto& instance = instances[i];
    // Both programs share one clipboard, so finding this instance's own text shows which one
    // answered. The action is sent again on each try until the text arrives.
    EXPECT_TRUE(RunUntil([&] {
      return Succeeds({"gapplication", "action", instance.Program->BusName(), "copy-text"}) &&
             ClipboardText().find(instance.Text) != std::string::npos;
    })) << instance.Program->BusName();
  }
}

}  // namespace
}  // namespace quillon::test
