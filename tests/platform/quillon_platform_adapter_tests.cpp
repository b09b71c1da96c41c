// Platform units that need no window: the private message queue, key codes, file filters,
// runtime files and switches.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "FileDialogFilter.h"
#include "GlFreeStart.h"
#include "KeyEvents.h"
#include "MainLoop.h"
#include "RuntimeFiles.h"
#include "RuntimeSwitches.h"
#include "TMessageQueue.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The worker is joined before the main loop turns, so all 502 items (500 in the loop, the one
// without a handler and "end") wait at once. The vector needs no lock, because the handlers touch
// it only later, on this thread.
TEST(MessageQueue, RunsMessagesAndTasksFromAnyThreadInPostingOrder) {
  TMessageQueue queue;
  std::vector<std::string> seen;
  queue.SetHandler(0x8001, [&](const TMessage& m) {
    seen.push_back("msg " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
  });
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) {
      // Even numbers go as messages and odd ones as tasks: 2 gives "msg 2 -2", 3 gives "task 3".
      // Mixing the kinds shows that they share one order, which two separate lists would not keep.
      if (i % 2)
        queue.PostTask([&seen, i] { seen.push_back("task " + std::to_string(i)); });
      else
        queue.PostMessage(0x8001, static_cast<std::uintptr_t>(i), -i);
    }
    queue.PostMessage(0x9999);  // no handler: dropped
    queue.PostTask([&seen] { seen.push_back("end"); });
  });
  worker.join();
  EXPECT_TRUE(seen.empty()) << "nothing runs before the main loop does";
  // "end" is posted last, so once it is seen, everything posted before it has had its turn.
  RunUntil([&] { return !seen.empty() && seen.back() == "end"; });
  // 500 numbered entries and "end"; the message without a handler leaves no entry.
  ASSERT_EQ(seen.size(), 501u);
  for (int i = 0; i < 500; ++i)
    EXPECT_EQ(seen[i], i % 2 ? "task " + std::to_string(i)
                             : "msg " + std::to_string(i) + " " + std::to_string(-i));
  EXPECT_TRUE(queue.IsWindowThread());
}

// The first task posts 3 while 2 is already waiting, so 3 must go behind it and not run at once
// inside the posting call.
TEST(MessageQueue, ItemsPostedByAHandlerRunAfterTheOnesAlreadyWaiting) {
  TMessageQueue queue;
  std::vector<int> seen;
  queue.PostTask([&] {
    seen.push_back(1);
    queue.PostTask([&] { seen.push_back(3); });
  });
  queue.PostTask([&] { seen.push_back(2); });
  RunUntil([&] { return seen.size() == 3; });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// A handler that runs a nested main loop (as a modal dialog does) does not hold the queue up:
// the nested loop runs the later items, those from other threads too, in posting order.
TEST(MessageQueue, ANestedLoopInAHandlerKeepsRunningLaterItemsInOrder) {
  TMessageQueue queue;
  std::vector<std::string> seen;
  // A null context means GLib's default main context. The reference is held until the task that
  // runs this loop has returned, since that task still uses it.
  GMainLoop* dialog = g_main_loop_new(nullptr, FALSE);
  queue.PostTask([&] {
    seen.push_back("dialog open");
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i)
        queue.PostTask([&seen, i] { seen.push_back("status " + std::to_string(i)); });
      // Posted after the three status items, so they run first. Quitting here makes
      // g_main_loop_run return, and only then does the outer task add "dialog answered".
      queue.PostTask([&] {
        seen.push_back("nested dialog");
        g_main_loop_quit(dialog);
      });
    });
    worker.join();
    // "queued before" and the worker's four items are all waiting by now. They have to run from
    // inside this task, which has not returned yet; a queue that waited for it to finish would
    // never reach the quit.
    g_main_loop_run(dialog);
    seen.push_back("dialog answered");
  });
  queue.PostTask([&] { seen.push_back("queued before"); });
  RunUntil([&] { return !seen.empty() && seen.back() == "dialog answered"; });
  g_main_loop_unref(dialog);
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog open", "queued before", "status 0", "status 1",
                                            "status 2", "nested dialog", "dialog answered"}));
  // The queue must also go on working at the outer level once the nested loop has ended.
  queue.PostTask([&] { seen.push_back("after"); });
  RunUntil([&] { return seen.back() == "after"; });
  EXPECT_EQ(seen.back(), "after");
}

TEST(MessageQueue, PendingItemsAreDroppedWithTheQueue) {
  // Declared outside the queue's scope, so that a task running too late would set a live variable
  // and be noticed.
  bool ran = false;
  {
    TMessageQueue queue;
    queue.PostTask([&] { ran = true; });
  }
  RunPending();
  EXPECT_FALSE(ran);
}

// Both cases of a letter give the capital's code, F12 is 0x70 + 11 = 123, and a dead key gives 0.
TEST(KeyEvents, VirtualKeyCodesAndMessages) {
  struct TCase {
    guint Keyval;
    int Code;
  } cases[] = {{GDK_KEY_F12, 123},     {GDK_KEY_F1, 0x70},     {GDK_KEY_a, 'A'},
               {GDK_KEY_Z, 'Z'},       {GDK_KEY_5, '5'},       {GDK_KEY_Return, 0x0D},
               {GDK_KEY_Escape, 0x1B}, {GDK_KEY_dead_acute, 0}};
  for (const auto& c : cases) EXPECT_EQ(WindowsKeyCode(c.Keyval), c.Code) << c.Keyval;

  GdkEventKey press{};
  press.type = GDK_KEY_PRESS;
  press.keyval = GDK_KEY_F12;
  // A hardware code different from 123 shows that the message's key code comes from keyval.
  press.hardware_keycode = 96;
  EXPECT_EQ(ToKeyMessage(press).Message, WM_KEYDOWN);
  // Only the low 16 bits are compared; the test says nothing of the higher ones.
  EXPECT_EQ(ToKeyMessage(press).wParam & 0xFFFF, 123u);
  EXPECT_EQ(ToCefKeyEvent(press).kind, KEYEVENT_KEYDOWN);
  GdkEventKey release = press;
  release.type = GDK_KEY_RELEASE;
  EXPECT_EQ(ToKeyMessage(release).Message, WM_KEYUP);
  EXPECT_EQ(ToCefKeyEvent(release).kind, KEYEVENT_KEYUP);
}

TEST(FileDialogFilter, PairsOfDescriptionAndPatterns) {
  // Descriptions and patterns alternate between the bars. The case of a pattern is kept, and the
  // semicolon at the end adds no empty pattern.
  auto entries = ParseFileFilter("Text files (*.txt)|*.TXT|All|*.a;*.b;");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Description, "Text files (*.txt)");
  EXPECT_EQ(entries[0].Patterns, std::vector<std::string>{"*.TXT"});
  EXPECT_EQ(entries[1].Patterns, (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_TRUE(ParseFileFilter("").empty());
  // A description without a pattern part is no pair and gives no entry.
  EXPECT_TRUE(ParseFileFilter("odd").empty());
  // The extension is added only to a name that has none, and an empty default adds nothing, not
  // even a dot.
  EXPECT_EQ(WithDefaultExtension("/tmp/report", "txt"), "/tmp/report.txt");
  EXPECT_EQ(WithDefaultExtension("/tmp/report.bmp", "txt"), "/tmp/report.bmp");
  EXPECT_EQ(WithDefaultExtension("/tmp/report", ""), "/tmp/report");
}

TEST(RuntimeFiles, ListsWhatIsMissingBesideTheProgram) {
  TTempFolder dir;
  auto missing = MissingRuntimeFiles(dir.Path());
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0], dir.Path() / "extensions" / "libquillonbridge.so");
  EXPECT_EQ(MissingFilesText(missing).find("\n" + missing[0].string()) != std::string::npos, true);
  // A folder of that name is not the library.
  fs::create_directories(dir.Path() / "extensions" / "libquillonbridge.so");
  EXPECT_EQ(MissingRuntimeFiles(dir.Path()).size(), 1u);
  // The folder is empty, so remove can delete it and free the path for a file. Its parent
  // "extensions" stays, and Touch needs it.
  fs::remove(dir.Path() / "extensions" / "libquillonbridge.so");
  Touch(dir.Path() / "extensions" / "libquillonbridge.so");
  EXPECT_TRUE(MissingRuntimeFiles(dir.Path()).empty());
}

// The node WebKit would name: the lowest-numbered renderD<n>, by number, not by name.
TEST(GlFreeStart, TheLowestRenderNodeOrNone) {
  TTempFolder dri;
  // An empty folder and one that does not exist give the same empty answer.
  EXPECT_EQ(FirstRenderNode(dri.Path()), "");
  EXPECT_EQ(FirstRenderNode(dri.Path() / "missing"), "");
  // "renderD" and "renderDx" have no number and don't count. Sorted by name, renderD1280 would
  // come before renderD129; by number, 129 is lower than 1280 and wins.
  for (const char* name : {"card0", "renderD", "renderDx", "renderD129", "renderD1280", "by-path"})
    Touch(dri.Path() / name);
  EXPECT_EQ(FirstRenderNode(dri.Path()), (dri.Path() / "renderD129").string());
  Touch(dri.Path() / "renderD128");
  EXPECT_EQ(FirstRenderNode(dri.Path()), (dri.Path() / "renderD128").string());
}

// A value given from outside (an installer's or a support technician's choice) stays.
TEST(GlFreeStart, SetsTheGlFreeEnvironmentKeepingOutsideValues) {
  TTempFolder dri;
  const char* names[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL",
                         "WEBKIT_WEB_RENDER_DEVICE_FILE"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = g_getenv(name);
    // The value is copied, because the pointer from g_getenv may no longer hold once the variable
    // is changed.
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    g_unsetenv(name);
  }
  // Set before the call, this plays the value given from outside; the other two variables are
  // unset and get theirs from the call.
  g_setenv("GDK_GL", "always", TRUE);
  PrepareGlFreeProcess(dri.Path());
  EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  // The folder has no render node yet, so the variable names /dev/null.
  EXPECT_STREQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/null");
  // Without this, the /dev/null from the first call would count as an outside value and stay, and
  // the new node would not be picked up.
  g_unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  Touch(dri.Path() / "renderD130");
  PrepareGlFreeProcess(dri.Path());
  EXPECT_EQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), (dri.Path() / "renderD130").string());
  // The environment belongs to the whole process, so later tests would see these changes. A
  // variable that was unset before is unset again, not left empty.
  for (const auto& [name, value] : saved) {
    if (value)
      g_setenv(name.c_str(), value->c_str(), TRUE);
    else
      g_unsetenv(name.c_str());
  }
}

TEST(RuntimeSwitches, TheTableInItsOrderWithTheirCounterparts) {
  const char* names[] = {"ppapi-flash-path",
                         "ppapi-flash-version",
                         "ppapi-out-of-process",
                         "allow-outdated-plugins",
                         "--enable-accelerated-plugins",
                         "--enable-gpu-plugin",
                         "--enable-fast-unload",
                         "--enable-media-stream",
                         "--enable-usermedia-screen-capturing",
                         "--enable-smooth-scrolling",
                         "--disable-client-side-phishing-detection",
                         "--safebrowsing-disable-auto-update",
                         "--safebrowsing-disable-download-protection"};
  auto table = RuntimeSwitches();
  // An assertion that ends the test, because the loop below indexes names by the table's size.
  ASSERT_EQ(table.size(), std::size(names));
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_STREQ(table[i].Name, names[i]);
  // The literal stands for two backslashes in a row, so the table's value really holds them
  // doubled.
  EXPECT_STREQ(table[0].Value, "plugins\\\\pepflashplayer32.dll");
  EXPECT_STREQ(table[7].Value, "enable-media-stream");
  // The name in this row starts with two dashes, but its value and target do not.
  EXPECT_STREQ(table[7].Target, "enable-media-stream");
  EXPECT_STREQ(table[9].Target, "enable-smooth-scrolling");
  for (const auto& s : table) EXPECT_NE(s.Target, nullptr) << s.Name;
}

TEST(RuntimeSwitches, WebRtcOnlyWhereNoPreferenceAsksForARestrictionWebKitLacks) {
  using P = TWebRTCIPHandlingPolicy;
  using S = TCefState;
  EXPECT_TRUE(WebRtcAllowed(P::hpDefault, S::STATE_DEFAULT, S::STATE_DEFAULT));
  EXPECT_TRUE(
      WebRtcAllowed(P::hpDefaultPublicAndPrivateInterfaces, S::STATE_ENABLED, S::STATE_ENABLED));
  // One restriction is enough to refuse: either the policy or a single disabled state, in either
  // place, with the other arguments at their defaults.
  EXPECT_FALSE(WebRtcAllowed(P::hpDisableNonProxiedUDP, S::STATE_DEFAULT, S::STATE_DEFAULT));
  EXPECT_FALSE(WebRtcAllowed(P::hpDefault, S::STATE_DISABLED, S::STATE_DEFAULT));
  EXPECT_FALSE(WebRtcAllowed(P::hpDefault, S::STATE_DEFAULT, S::STATE_DISABLED));
}

}  // namespace
}  // namespace quillon
