// A web process whose initialization user data the extension cannot accept: the program is
// asked to show "error", and pages go on without myextension.
#include <gtest/gtest.h>

#include <string>

#include "BridgeProtocol.h"
#include "LoopbackHttpServer.h"
#include "WebHarness.h"

namespace quillon::test {
namespace {

namespace bp = quillon::bridge;

TEST(BridgeRefused, AnotherProtocolVersionReportsErrorAndInstallsNothing) {
  TLoopbackHttpServer server;
  TWebHarness web(QUILLON_TEST_EXTENSIONS_DIR,
                  MakeUserData(bp::kProtocolVersion + 1, {server.Origin()}));
  server.Serve("/page.html", "<!doctype html><script>document.title=typeof myextension;</script>");
  web.Load(server.Url("/page.html"));

  ASSERT_TRUE(RunUntil([&] {
    const char* title = webkit_web_view_get_title(web.View());
    return title != nullptr && std::string(title) == "undefined";
  }));
  ASSERT_TRUE(RunUntil([&] { return !web.ContextMessages().empty(); }));
  const TUserMessage& error = web.ContextMessages().front();
  EXPECT_EQ(error.Name, bp::kMsgError);
  ASSERT_TRUE(error.Params &&
              g_variant_is_of_type(error.Params, G_VARIANT_TYPE(bp::kErrorParamsType)));
  const char* text = nullptr;
  g_variant_get(error.Params, "(&s)", &text);
  EXPECT_STREQ(text, bp::kErrorText);
  EXPECT_EQ(web.ContextMessages().size(), 1u);
  EXPECT_TRUE(web.Hellos().empty());
}

}  // namespace
}  // namespace quillon::test
