// A page extension that the web process cannot load: the pages go on without the bridge, and
// the terminal says why once, in the status bar and on stderr.
#include <fstream>

#include "BridgeProgram.h"

namespace quillon::test {
namespace {

class TSilentTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    Errors = std::make_unique<TCapturedErrors>();
    StartProgram({}, {}, "PasswordKey=20180611", [](const std::filesystem::path& folder) {
      std::ofstream(folder / "extensions" / "libquillonbridge.so", std::ios::trunc)
          << "not a library";
    });
  }
  static void TearDownTestSuite() {
    StopProgram();
    Errors.reset();
  }
  static std::unique_ptr<TCapturedErrors> Errors;
};
std::unique_ptr<TCapturedErrors> TSilentTest::Errors;

TEST_F(TSilentTest, AnExtensionThatCannotLoadIsNamedOnce) {
  const std::string told =
      "Page bridge not running, pole display and login memory are off: the page extension " +
      (Folder->Path() / "extensions" / "libquillonbridge.so").string() + " is not a shared library";
  ASSERT_TRUE(RunUntil([&] { return Panel1() == told; })) << Panel1();
  EXPECT_EQ(Run("typeof myextension"), std::optional<std::string>("undefined"));
  // A page of the service's other origin (perhaps in a new web process): the cause was told
  // already. Waits past the moment a second text would have come.
  ASSERT_TRUE(Load(LoginUrl(kStartPath)));
  RunUntil([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(Errors->LinesWith("Page bridge"), 1);
}

}  // namespace
}  // namespace quillon::test
