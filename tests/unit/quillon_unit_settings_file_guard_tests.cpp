// What the settings accessor and the deployment reader do when something other than a small
// regular file lies where Softconfig.ini or Deployment.ini should be: a named pipe (opening it
// for reading would wait for a writer for ever), a folder, a file over 1 MiB. Reads give the
// defaults at once, writes are refused with the cause, the deployment reader names the file
// and the cause, and whatever lies there stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "AccountChild.h"
#include "Deployment.h"
#include "EngineSandbox.h"
#include "GuardedOpen.h"
#include "TempFolder.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace fs = std::filesystem;

namespace {

struct TFixture {
  const char* Name;
  std::function<void(const fs::path&)> Make;
  const char* Cause;
};

const std::string kOversized = "[Config]\nUserCode=kept\n" + std::string(1024 * 1024, ';') + "\n";

const TFixture kFixtures[] = {
    {"named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0660), 0); },
     "it is not a regular file"},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }, "it is not a regular file"},
    {"file over 1 MiB", [](const fs::path& p) { WriteBytes(p, kOversized); },
     "it is larger than 1 MiB"},
};

// What lies at p, to tell that nothing changed: its kind and, for a file, its bytes.
std::string Snapshot(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return "missing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  return "file " + ReadBytes(p);
}

TEST(SettingsFileGuard, SettingsThatAreNoSmallRegularFileAreNeitherReadNorReplaced) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    TTempFolder dir;
    const fs::path file = dir / "Softconfig.ini";
    f.Make(file);
    const std::string before = Snapshot(file);
    TIniprocess ini(file);
    EXPECT_EQ(ini.UserCode(), "boss");
    EXPECT_EQ(ini.Showcomi(), 2);
    try {
      ini.SetLogin("anna", "123", "");
      ADD_FAILURE() << "the write was not refused";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string() + ": " + f.Cause);
    }
    EXPECT_EQ(Snapshot(file), before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
}

TEST(SettingsFileGuard, TheDeploymentReaderNamesEachFileThatCannotBeUsed) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    TTempFolder dir;
    // Deployment.ini itself in that state.
    f.Make(dir / "Deployment.ini");
    auto d = quillon::TDeployment::Load(dir / "Deployment.ini");
    ASSERT_EQ(d.Problems.size(), 1u);
    EXPECT_EQ(d.Problems[0],
              "Deployment.ini is not read (" + (dir / "Deployment.ini").string() + "): " + f.Cause);
    EXPECT_TRUE(d.StartPageUrl.empty());

    // A good Deployment.ini, and Softconfig.ini in that state in the data folder.
    TTempFolder data;
    WriteBytes(dir / "Deployment.ini2",
               "[Service]\nStartPageUrl=http://127.0.0.1/s\nLoginPageUrl=http://127.0.0.1/l\n"
               "[Security]\nPasswordKey=12345678\n[Paths]\nDataFolder=" +
                   data.Path().string() + "\n");
    f.Make(data / "Softconfig.ini");
    d = quillon::TDeployment::Load(dir / "Deployment.ini2");
    EXPECT_EQ(d.DataFolder, data.Path());
    EXPECT_EQ(d.SettingsFile(), data / "Softconfig.ini");
    ASSERT_EQ(d.Problems.size(), 1u);
    EXPECT_EQ(d.Problems[0], (data / "Softconfig.ini").string() + " is not used: " + f.Cause +
                                 "; nothing is read from or stored in it");
  }
}

// An account that may not read Deployment.ini (outside the group quillon) is told that, not
// that every setting is missing.
TEST(SettingsFileGuard, AnAccountThatMayNotReadTheDeploymentFileIsToldAboutTheGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
  TTempFolder dir;
  chmod(dir.Path().c_str(), 0755);
  const fs::path file = dir / "Deployment.ini";
  WriteBytes(file, "[Service]\nStartPageUrl=http://127.0.0.1/s\n");
  ASSERT_EQ(chown(file.c_str(), 0, 64100), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const std::string problems = RunAs(TAccount{64103, 64103, {}}, [&] {
    std::string all;
    for (const auto& p : quillon::TDeployment::Load(file).Problems) all += p + "\n";
    return all;
  });
  EXPECT_EQ(problems, "Deployment.ini cannot be read by this account (" + file.string() +
                          "): it may need to be in the group quillon (sudo adduser <account> "
                          "quillon, then log in again)\n");
}

// The engine follows links in its data folder: a Cache link another account planted there is
// removed (with a problem line) before the engine starts; root's is kept.
TEST(DeploymentPaths, ACacheLinkOfAnotherAccountIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another account needs root";
  for (const uid_t owner : {uid_t{64101}, uid_t{0}}) {
    SCOPED_TRACE(owner);
    TTempFolder dir, elsewhere;
    WriteBytes(dir / "Deployment.ini",
               "[Service]\nStartPageUrl=http://127.0.0.1/s\nLoginPageUrl=http://127.0.0.1/l\n"
               "[Security]\nPasswordKey=12345678\n");
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (dir / "Cache").c_str()), 0);
    ASSERT_EQ(lchown((dir / "Cache").c_str(), owner, owner), 0);
    const auto d = quillon::TDeployment::Load(dir / "Deployment.ini");
    if (owner == 0) {
      EXPECT_TRUE(fs::is_symlink(dir / "Cache"));
      EXPECT_TRUE(d.Problems.empty());
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Cache")));
      ASSERT_EQ(d.Problems.size(), 1u);
      EXPECT_EQ(d.Problems[0], (dir / "Cache").string() +
                                   " was a symbolic link of another account: it was removed, and "
                                   "the web data is kept in a folder of its own");
    }
    EXPECT_TRUE(fs::is_directory(elsewhere.Path()));
  }
}

TEST(DeploymentPaths, TheDataFolderIsAnAbsolutePathOrTheDeploymentFilesFolder) {
  struct TCase {
    const char* Line;
    const char* Folder;  // null: the deployment file's folder
    bool Problem;
  } cases[] = {
      {"", nullptr, false},
      {"[Paths]\nDataFolder=/var/lib/quillon\n", "/var/lib/quillon", false},
      {"[Paths]\nDataFolder=var/lib/quillon\n", nullptr, true},
      {"[Paths]\nDataFolder=/var/lib/../../etc\n", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TTempFolder dir;
    WriteBytes(dir / "Deployment.ini",
               std::string("[Service]\nStartPageUrl=http://127.0.0.1/s\nLoginPageUrl=http://"
                           "127.0.0.1/l\n[Security]\nPasswordKey=12345678\n") +
                   c.Line);
    const auto d = quillon::TDeployment::Load(dir / "Deployment.ini");
    EXPECT_EQ(d.DataFolder, c.Folder ? fs::path(c.Folder) : dir.Path());
    EXPECT_EQ(d.CacheFolder(), d.DataFolder / "Cache");
    EXPECT_EQ(d.Problems.size(), c.Problem ? 1u : 0u);
  }
}

// The sandbox is off only when the file says so, which is a problem line at every start; where
// it cannot start it is reported as unavailable, never turned off.
TEST(DeploymentSandbox, OffOnlyByTheFileAndUnavailableWhereItCannotStart) {
  struct TCase {
    const char* Line;
    bool CanStart;
    quillon::TEngineSandbox Expected;
    const char* Problem;  // start of the one problem line, or null for none
  } cases[] = {
      {"", true, quillon::TEngineSandbox::On, nullptr},
      {"", false, quillon::TEngineSandbox::Unavailable,
       "The engine's sandbox cannot start on this computer"},
      {"[Engine]\nSandbox=off\n", false, quillon::TEngineSandbox::Off,
       "Deployment.ini: [Engine] Sandbox=off: the engine's web processes run without"},
      {"[Engine]\nSandbox=no\n", true, quillon::TEngineSandbox::On,
       "Deployment.ini: [Engine] Sandbox must be on or off: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TTempFolder dir;
    WriteBytes(dir / "Deployment.ini",
               std::string("[Service]\nStartPageUrl=http://127.0.0.1/s\nLoginPageUrl=http://"
                           "127.0.0.1/l\n[Security]\nPasswordKey=12345678\n") +
                   c.Line);
    auto d = quillon::TDeployment::Load(dir / "Deployment.ini");
    quillon::CheckEngineSandbox(
        d, c.CanStart ? +[] { return true; } : +[] { return false; });
    EXPECT_EQ(d.Sandbox, c.Expected);
    if (!c.Problem) {
      EXPECT_TRUE(d.Problems.empty());
      continue;
    }
    ASSERT_EQ(d.Problems.size(), 1u);
    EXPECT_EQ(d.Problems[0].rfind(c.Problem, 0), 0u) << d.Problems[0];
    EXPECT_EQ(d.ProblemsShown.size(), 1u);
  }
}

}  // namespace
