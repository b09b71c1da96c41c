// The terminal's shell units: folder purge, crash recovery and the page-command action table.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "AccountChild.h"
#include "CrashRecovery.h"
#include "FormSafeRecovery.h"
#include "PageCommandActions.h"
#include "PurgeFolder.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Runs the folder purge on real temporary trees, drives the two crash policies with made-up times
// and addresses, and walks the page-command table. Each purge test builds its tree under its own
// TTempFolder, calls PurgeFolderTree and then looks at what is left on disk. TCrashRecovery
// decides whether a crash may be followed by a reload at all, while TFormSafeRecovery decides
// which address may be loaded. Both keep state between calls, so the order of the steps in those
// tests is part of what they check.
TEST(PurgeFolder, DeletesTheWholeTreeWithOrWithoutTrailingSeparator) {
  for (const char* suffix : {"", "/"}) {
    // A fresh folder for each suffix, because the first pass deletes the tree the second one
    // needs.
    TTempFolder dir;
    const fs::path cache = dir.Path() / "Cache" / "Cache";
    Touch(cache / "a.txt");
    Touch(cache / ".hidden");
    Touch(cache / "sub" / "deeper" / "b.bin");
    fs::create_directories(cache / "empty");
    // A file beside the purged folder, inside the outer "Cache", shows that the purge stops at the
    // inner one and leaves its parent alone.
    Touch(dir.Path() / "Cache" / "kept.txt");
    EXPECT_TRUE(PurgeFolderTree(cache.string() + suffix));
    EXPECT_FALSE(fs::exists(cache)) << "suffix '" << suffix << "'";
    EXPECT_TRUE(fs::exists(dir.Path() / "Cache" / "kept.txt"));
  }
}

TEST(PurgeFolder, MissingFolderIsFine) {
  TTempFolder dir;
  EXPECT_TRUE(PurgeFolderTree(dir.Path() / "nothing" / "here"));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(PurgeFolder, NeverFollowsSymbolicLinksOutOfTheFolder) {
  TTempFolder dir;
  const fs::path outside = dir.Path() / "outside";
  Touch(outside / "precious.txt");
  const fs::path cache = dir.Path() / "Cache" / "Cache";
  fs::create_directories(cache / "sub");
  fs::create_directory_symlink(outside, cache / "linked-folder");
  fs::create_directory_symlink(outside, cache / "sub" / "deeper-link");
  fs::create_symlink(outside / "precious.txt", cache / "linked-file");
  EXPECT_TRUE(PurgeFolderTree(cache));
  // symlink_status looks at the entry itself without following it. The path has to be free here,
  // since creating the link of the same name below throws if anything is left.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  // The purged folder itself being a link: the link goes, its target stays.
  fs::create_directory_symlink(outside, cache);
  EXPECT_TRUE(PurgeFolderTree(cache));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST(PurgeFolder, WhatCannotBeDeletedStaysWithTheFoldersHoldingIt) {
  TTempFolder dir;
  const fs::path cache = dir.Path() / "Cache";
  Touch(cache / "locked" / "file.txt");
  Touch(cache / "free" / "file.txt");
  // What went wrong, or nothing.
  const auto purge = [&]() -> std::string {
    // Without write permission on the folder its entries cannot be unlinked; read and execute
    // still let it be listed and its file be looked up.
    fs::permissions(cache / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Findings are gathered as text, so the direct call and the one through RunAs can both be
    // compared with an empty string.
    std::string wrong;
    // True is expected although locked/file.txt stays, so the result does not tell that the folder
    // is gone.
    if (!PurgeFolderTree(cache)) wrong += "the purge failed; ";
    if (!fs::exists(cache / "locked" / "file.txt")) wrong += "a file it could not delete went; ";
    if (fs::exists(cache / "free")) wrong += "a folder it could delete stayed; ";
    // Gives the owner write access back, so that the tree can be deleted afterwards.
    fs::permissions(cache / "locked", fs::perms::owner_all);
    return wrong;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(purge(), "");
    return;
  }
  // Permissions do not bind root: the purge runs as an ordinary account owning the folder.
  const TAccount account{64110, 64110, {}};
  // The iterator yields what lies below the folder but not the folder itself, which is why it gets
  // its own chown after the loop. lchown would change a link rather than its target.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
    ASSERT_EQ(lchown(entry.path().c_str(), account.Uid, account.Gid), 0) << entry.path();
  ASSERT_EQ(chown(dir.Path().c_str(), account.Uid, account.Gid), 0);
  EXPECT_EQ(RunAs(account, purge), "");
}

TEST(CrashRecovery, ReloadsAFewTimesWithinTheWindowThenStopsUntilItPasses) {
  TCrashRecovery recovery(3, std::chrono::seconds(60));
  // Times are passed in, so nothing sleeps. Starting an hour after the clock's epoch keeps t0
  // minus the window above zero.
  const auto t0 = TCrashRecovery::TClock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(recovery.ShouldReload(t0));
  EXPECT_TRUE(recovery.ShouldReload(t0 + std::chrono::seconds(10)));
  EXPECT_TRUE(recovery.ShouldReload(t0 + std::chrono::seconds(20)));
  // Refused crashes take no place in the window. At 60 s only the reloads at 10 s and 20 s count,
  // so one more fits the limit of 3; if the refusals at 30 s and 59 s counted too, it would be
  // refused. At 61 s the window holds 10, 20 and 60 and is full.
  EXPECT_FALSE(recovery.ShouldReload(t0 + std::chrono::seconds(30)));
  EXPECT_FALSE(recovery.ShouldReload(t0 + std::chrono::seconds(59)));
  // The first reload has left the window: one more is allowed.
  EXPECT_TRUE(recovery.ShouldReload(t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(recovery.ShouldReload(t0 + std::chrono::seconds(61)));
}

// As the terminal uses it: two crashes within a minute are reloaded, the third within that
// minute is not (the stopped page comes), and a crash a minute after the first is again.
TEST(CrashRecovery, TheTerminalStopsReloadingAtTheThirdCrashWithinAMinute) {
  // The defaults allow two reloads in the window. At 60 s the reload at 0 s has aged out and the
  // refusal at 50 s was not counted, so only the one at 5 s is left.
  TCrashRecovery recovery;
  const auto t0 = TCrashRecovery::TClock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(recovery.ShouldReload(t0));
  EXPECT_TRUE(recovery.ShouldReload(t0 + std::chrono::seconds(5)));
  EXPECT_FALSE(recovery.ShouldReload(t0 + std::chrono::seconds(50)));
  EXPECT_TRUE(recovery.ShouldReload(t0 + std::chrono::seconds(60)));
}

TEST(FormSafeRecovery, AFormsAnswerIsNeverFetchedAgainTheLastGetPageIsLoadedInstead) {
  using A = TFormSafeRecovery::TAction;
  struct TStep {
    const char* Url;
    bool Get;
    A Action;
    const char* Address;
  };
  // The rows are committed in order to one recovery, so an expected address depends on the rows
  // above it: "paid" leads back to "form" because that was the last GET.
  const TStep steps[] = {
      {"http://a/start", true, A::Reload, "http://a/start"},
      {"http://a/form", true, A::Reload, "http://a/form"},
      {"http://a/paid", false, A::LoadLastGet, "http://a/form"},
      // A second form sent from the answer of the first: still the last GET page.
      {"http://a/paid2", false, A::LoadLastGet, "http://a/form"},
      {"http://a/receipt", true, A::Reload, "http://a/receipt"},
  };
  TFormSafeRecovery recovery;
  EXPECT_EQ(recovery.Plan().Action, A::Nothing) << "nothing committed yet";
  for (const auto& step : steps) {
    recovery.Committed(step.Url, step.Get);
    // Plan is asked twice after a commit and has to give the same answer, so asking must not use
    // the plan up.
    EXPECT_EQ(recovery.Plan().Action, step.Action) << step.Url;
    EXPECT_EQ(recovery.Plan().Address, step.Address) << step.Url;
  }
  TFormSafeRecovery formFirst;
  formFirst.Committed("http://a/paid", false);
  EXPECT_EQ(formFirst.Plan().Action, A::Nothing) << "no page that may be fetched again";
}

TEST(PageCommandActions, EveryPageCommandHasOneValidActionName) {
  std::set<std::string> names;
  std::set<unsigned> messages;
  for (const auto& action : kPageCommandActions) {
    EXPECT_TRUE(g_action_name_is_valid(action.Name)) << action.Name;
    names.insert(action.Name);
    messages.insert(action.Message);
  }
  // A set drops duplicates, so equal sizes prove that no two entries share a name.
  EXPECT_EQ(names.size(), kPageCommandActions.size());
  // The whole set is compared, so a command added to or taken out of the table needs the same
  // change here.
  EXPECT_EQ(messages,
            (std::set<unsigned>{MSG_SHOW_DEVTOOLS, MSG_HIDE_DEVTOOLS, MSG_COPY_HTML,
                                MSG_SHOW_HEADERS, MSG_COPY_FRAME_IDS, MSG_COPY_FRAME_NAMES,
                                MSG_SAVE_PREFERENCES, MSG_COPY_TEXT, MSG_TAKE_SNAPSHOT}));
}

}  // namespace
}  // namespace quillon
