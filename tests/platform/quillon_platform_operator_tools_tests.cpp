// Rules of the operator tools that need no window: the shared file dialog's filter patterns
// and default extension, and the main-frame resource keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FileDialogFilter.h"
#include "MainFrameResources.h"

namespace quillon {
namespace {

TEST(FileDialogFilter, AllFilesPatternMatchesNamesWithoutADot) {
  const auto entries = ParseFileFilter("所有文件(*.*)|*.*|Excel文件(*.xls)|*.xls");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Patterns, std::vector<std::string>{"*"});
  EXPECT_EQ(entries[1].Patterns, std::vector<std::string>{"*.xls"});
}

TEST(FileDialogFilter, DefaultExtensionGivenWithItsDotIsAddedOnce) {
  struct TCase {
    const char* Name;
    const char* DefaultExt;
    const char* Expected;
  } cases[] = {
      {"/tmp/report", ".xls", "/tmp/report.xls"}, {"/tmp/report", ".XLS", "/tmp/report.XLS"},
      {"/tmp/report", "txt", "/tmp/report.txt"},  {"/tmp/report.csv", ".xls", "/tmp/report.csv"},
      {"/tmp/report", ".", "/tmp/report"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithDefaultExtension(c.Name, c.DefaultExt), c.Expected)
        << c.Name << " " << c.DefaultExt;
}

TEST(MainFrameResources, AddressesMatchWithoutTheirFragment) {
  EXPECT_EQ(TMainFrameResources::Key("http://h/a.txt?x=1#part"), "http://h/a.txt?x=1");
  EXPECT_EQ(TMainFrameResources::Key("http://h/a.txt"), "http://h/a.txt");
}

}  // namespace
}  // namespace quillon
