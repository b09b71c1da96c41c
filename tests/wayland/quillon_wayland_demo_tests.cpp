// The demo started from a Wayland session that has no DISPLAY (a sway session without
// Xwayland): it runs headless on a virtual screen of its own, the terminal there and not on the
// session (it would be invisible to the demo's screenshots), and saves its screenshots. The
// program folder is a copy of the built one, so the demo's Deployment.ini lands there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TempFolder.h"
#include "WaylandCompositor.h"

namespace quillon::test {
namespace {

std::string Head(const std::filesystem::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

TEST(WaylandDemo, HeadlessFromAWaylandSessionTheDemoSavesItsScreenshots) {
  TTempFolder folder;
  TTempFolder session;  // the compositors' account reaches into it
  TWaylandCompositor sway(TCompositorKind::Sway, session.Path());
  ASSERT_TRUE(sway.Running()) << sway.Error();
  sway.Export(folder / "client");
  const std::filesystem::path build = folder / "build";
  const std::filesystem::path program = std::filesystem::path(QUILLON_TEST_PROGRAM_DIR);
  std::filesystem::create_directories(build / "quillon");
  for (const char* part : {"quillon", "quillon-ui", "extensions", "locale"})
    std::filesystem::copy(program / part, build / "quillon" / part,
                          std::filesystem::copy_options::recursive);
  const std::string command = std::string(QUILLON_TEST_DEMO) + " --no-build --build '" +
                              build.string() + "' > '" + (folder / "demo.log").string() + "' 2>&1";
  // While the demo runs, the session never shows a window of it.
  std::atomic<bool> over{false};
  int status = -1;
  std::thread demo([&] {
    status = std::system(command.c_str());
    over = true;
  });
  int sessionWindows = 0;
  while (!over) {
    if (FILE* tree = popen("swaymsg -r -t get_tree", "r")) {
      std::string text;
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, tree)) > 0;) text.append(buffer, n);
      pclose(tree);
      for (auto at = text.find("\"pid\""); at != std::string::npos;
           at = text.find("\"pid\"", at + 1))
        ++sessionWindows;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  demo.join();
  EXPECT_EQ(sessionWindows, 0) << "the terminal opened on the Wayland session";
  const std::string log = Head(folder / "demo.log", 1 << 20);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  for (const char* shot : {"demo-login.png", "demo-screenshot.png"})
    EXPECT_EQ(Head(build / shot, 8), "\x89PNG\r\n\x1a\n") << shot << "\n" << log;
  // The customer screen on the virtual screen's second monitor, where Xorg's dummy driver is.
  if (std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
    EXPECT_EQ(Head(build / "demo-customer-screen.png", 8), "\x89PNG\r\n\x1a\n") << log;
  }
}

}  // namespace
}  // namespace quillon::test
