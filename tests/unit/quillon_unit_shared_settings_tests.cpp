// Softconfig.ini shared by operator accounts of one group: each account runs the settings
// accessor in its own child process under its own unprivileged ids, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AccountChild.h"
#include "SharedFolder.h"
#include "TempFolder.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace fs = std::filesystem;

namespace {

// Ids no system account uses; no accounts are made for them.
constexpr gid_t kOperators = 64100;
const TAccount kAnna{64101, 64101, {kOperators}};
const TAccount kBert{64102, 64102, {kOperators}};
const TAccount kOutsider{64103, 64103, {}};

struct TFileState {
  uid_t Uid = 0;
  gid_t Gid = 0;
  unsigned Mode = 0;
};

TFileState StateOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// A program folder below a fresh temporary folder that the accounts may pass through.
class TSharedFolder {
 public:
  TSharedFolder(mode_t mode, gid_t group) : FFolder(FTemp / "quillon") {
    chmod(FTemp.Path().c_str(), 0711);
    mkdir(FFolder.c_str(), 0700);
    if (chown(FFolder.c_str(), 0, group) != 0 || chmod(FFolder.c_str(), mode) != 0) {
      throw std::runtime_error("cannot prepare " + FFolder.string());
    }
  }
  fs::path operator/(std::string_view name) const { return FFolder / name; }
  const fs::path& Path() const { return FFolder; }

 private:
  TTempFolder FTemp;
  fs::path FFolder;
};

class TSharedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
  }
};

// Two accounts of the group write in turn, each a different key, and read back what the
// other wrote last. Neither write fails, and the file stays the group's, readable and
// writable by both.
TEST_F(TSharedSettings, TwoAccountsOfTheGroupShareOneFile) {
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    bool FileMadeByPackage;  // else the first write makes it
  } cases[] = {
      {"set-group-id folder, file made by the first write", 02770, false},
      {"plain group folder, file made by the installer", 0770, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedFolder folder(c.FolderMode, kOperators);
    const fs::path file = folder / "Softconfig.ini";
    if (c.FileMadeByPackage) {
      WriteBytes(file, "[ClientShow]\nCom=1\n");
      ASSERT_EQ(chown(file.c_str(), 0, kOperators), 0);
      ASSERT_EQ(chmod(file.c_str(), 0660), 0);
    }
    for (int round = 1; round <= 3; ++round) {
      const std::string annaCode = "anna" + std::to_string(round);
      const std::string bertMoney = std::to_string(round) + ".50";
      const std::string previousMoney = round == 1 ? "0" : std::to_string(round - 1) + ".50";
      EXPECT_EQ(RunAs(kAnna,
                      [&] {
                        TIniprocess ini(file);
                        ini.SetUserCode(annaCode);
                        return ini.UserCode() + " " + ini.PayMoney();
                      }),
                annaCode + " " + previousMoney);
      EXPECT_EQ(StateOf(file).Gid, kOperators);
      EXPECT_EQ(StateOf(file).Mode, 0660u);
      EXPECT_EQ(RunAs(kBert,
                      [&] {
                        TIniprocess ini(file);
                        ini.SetPayMoney(bertMoney);
                        return ini.UserCode() + " " + ini.PayMoney();
                      }),
                annaCode + " " + bertMoney);
      EXPECT_EQ(StateOf(file).Uid, kBert.Uid);
      EXPECT_EQ(StateOf(file).Gid, kOperators);
      EXPECT_EQ(StateOf(file).Mode, 0660u);
    }
    // Keys neither account wrote are kept.
    EXPECT_EQ(TIniprocess(file).Showcomi(), c.FileMadeByPackage ? 1 : 2);
  }
}

// An account outside the group gets the error, and the shared file stays as it was; an
// account that may write the file but not its folder is told that the folder is the cause.
TEST_F(TSharedSettings, AccountsThatCannotWriteLoseNothingAndAreToldWhy) {
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    unsigned FileMode;
    TAccount Account;
    bool FolderNamed;
  } cases[] = {
      {"account outside the group", 02770, 0660, kOutsider, false},
      {"group may read only", 02770, 0640, kAnna, false},
      {"folder not writable", 02750, 0660, kAnna, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedFolder folder(c.FolderMode, kOperators);
    const fs::path file = folder / "Softconfig.ini";
    const std::string before = "[Config]\nUserCode=kept\n";
    WriteBytes(file, before);
    ASSERT_EQ(chown(file.c_str(), 0, kOperators), 0);
    ASSERT_EQ(chmod(file.c_str(), c.FileMode), 0);

    std::string expected = "exception: Unable to write to " + file.string();
    if (c.FolderNamed) {
      expected += " (the folder " + folder.Path().string() + " is not writable)";
    }
    EXPECT_EQ(RunAs(c.Account,
                    [&] {
                      TIniprocess ini(file);
                      ini.SetUserCode("lost");
                      return std::string("written");
                    }),
              expected);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(StateOf(file).Uid, 0u);
    EXPECT_EQ(StateOf(file).Gid, kOperators);
    EXPECT_EQ(StateOf(file).Mode, c.FileMode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
  }
}

// A symbolic link an operator plants in the shared folder in place of Softconfig.ini is never
// followed by another account: the other operator's private file is neither read nor
// overwritten, the write is refused with the cause, and the link stays as it was. A link root
// made (as the package links its files) is followed.
TEST_F(TSharedSettings, ALinkPlantedByAnOperatorIsNotFollowed) {
  struct TCase {
    const char* Name;
    uid_t LinkOwner;
    bool Followed;
  } cases[] = {
      {"link planted by Anna", kAnna.Uid, false},
      {"link made by root", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedFolder folder(02775, kOperators);
    const fs::path file = folder / "Softconfig.ini";
    // Bert's private file elsewhere, which Bert's own terminal may write.
    const fs::path home = folder.Path().parent_path() / "bert-home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), kBert.Uid, kBert.Gid), 0);
    const fs::path privateFile = home / "private.ini";
    const std::string before = "[Config]\nUserCode=bert-private\n";
    WriteBytes(privateFile, before);
    ASSERT_EQ(chown(privateFile.c_str(), kBert.Uid, kBert.Gid), 0);
    ASSERT_EQ(chmod(privateFile.c_str(), 0600), 0);
    ASSERT_EQ(symlink(privateFile.c_str(), file.c_str()), 0);
    ASSERT_EQ(lchown(file.c_str(), c.LinkOwner, kOperators), 0);

    const std::string seen = RunAs(kBert, [&] {
      TIniprocess ini(file);
      const std::string read = ini.UserCode();
      ini.SetUserCode("bert-terminal");
      return read + " written";
    });
    if (c.Followed) {
      EXPECT_EQ(seen, "bert-private written");
      EXPECT_EQ(ReadBytes(privateFile), "[Config]\nUserCode=bert-terminal\n");
    } else {
      EXPECT_EQ(seen, "exception: Unable to write to " + file.string() +
                          ": it is a symbolic link of another account, which is not followed");
      EXPECT_EQ(ReadBytes(privateFile), before);
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), privateFile);
  }
}

// In a group-shared program folder the program lets the group write what it makes (web data
// below Cache/ included); in any other folder the file mode mask stays as it was.
TEST(SharedFolderMask, GroupGetsWritePermissionOnlyInASharedFolder) {
  struct TCase {
    mode_t FolderMode;
    bool Shared;
  } cases[] = {{02775, true}, {02770, true}, {02755, false}, {0775, false}, {0755, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FolderMode);
    TTempFolder dir;
    const fs::path folder = dir / "quillon";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    EXPECT_EQ(quillon::IsGroupSharedFolder(folder), c.Shared);
    const mode_t before = umask(022);
    EXPECT_EQ(quillon::ShareNewFilesWithFolderGroup(folder), c.Shared);
    ASSERT_EQ(mkdir((folder / "Cache").c_str(), 0777), 0);
    WriteBytes(folder / "Cache" / "data", "x");
    umask(before);
    EXPECT_EQ(StateOf(folder / "Cache").Mode & 0777, c.Shared ? 0775u : 0755u);
    EXPECT_EQ(StateOf(folder / "Cache" / "data").Mode, c.Shared ? 0664u : 0644u);
  }
}

// The engine makes its page-storage databases 0644 and its salt files 0600 whatever the mask.
// The program gives the group write permission on its own account's files below a shared
// folder (at start and at exit), so the next operator's terminal can change them; another
// account's files and a planted link's target are left alone.
TEST_F(TSharedSettings, OwnFilesBelowASharedFolderAreMadeTheGroups) {
  TSharedFolder folder(02775, kOperators);
  const fs::path home = folder.Path().parent_path() / "anna-home";
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), kAnna.Uid, kAnna.Gid), 0);
  const fs::path elsewhere = home / "private";
  EXPECT_EQ(RunAs(kAnna,
                  [&] {
                    umask(022);
                    fs::create_directories(folder / "Cache" / "localstorage");
                    WriteBytes(folder / "Cache" / "localstorage" / "site.localstorage", "db");
                    WriteBytes(folder / "Cache" / "salt", "12345678");
                    chmod((folder / "Cache" / "salt").c_str(), 0600);
                    WriteBytes(elsewhere, "private");
                    chmod(elsewhere.c_str(), 0600);
                    symlink(elsewhere.c_str(), (folder / "Cache" / "link").c_str());
                    return std::to_string(quillon::ShareOwnFilesWithFolderGroup(folder.Path()));
                  }),
            "4");  // two folders, two files
  EXPECT_EQ(StateOf(folder / "Cache").Mode, 02775u);
  EXPECT_EQ(StateOf(folder / "Cache" / "localstorage" / "site.localstorage").Mode, 0664u);
  EXPECT_EQ(StateOf(folder / "Cache" / "salt").Mode, 0660u);
  EXPECT_EQ(StateOf(elsewhere).Mode, 0600u) << "a link's target is not changed";
  EXPECT_EQ(RunAs(kBert,
                  [&] {
                    WriteBytes(folder / "Cache" / "localstorage" / "site.localstorage", "bert");
                    return ReadBytes(folder / "Cache" / "salt") + " " +
                           std::to_string(quillon::ShareOwnFilesWithFolderGroup(folder.Path()));
                  }),
            "12345678 0");
  EXPECT_EQ(ReadBytes(folder / "Cache" / "localstorage" / "site.localstorage"), "bert");
}

}  // namespace
