// Why the page bridge is silent: each cause told once, with the file or origin it concerns.
#include <gtest/gtest.h>

#include <fstream>

#include "BridgeSilence.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace {

using quillon::TBridgeSilence;

// The object remembers the origins it has reported; a repeat yields an empty optional. "null" and
// "" share one text but are remembered separately.
TEST(BridgeSilence, EachRefusedOriginIsToldOnceNamingTheSetting) {
  TBridgeSilence silence;
  const std::string foreign =
      "Page bridge: a call from https://pay.example:8443 was refused; that origin is not allowed "
      "(add it to [Service] AllowedOrigins in Deployment.ini)";
  EXPECT_EQ(silence.OriginRefused("https://pay.example:8443"), foreign);
  EXPECT_EQ(silence.OriginRefused("https://pay.example:8443"), std::nullopt);
  const std::string none =
      "Page bridge: a call from a page without an http or https origin was refused; only "
      "origins listed in [Service] AllowedOrigins in Deployment.ini may use it";
  EXPECT_EQ(silence.OriginRefused("null"), none);
  EXPECT_EQ(silence.OriginRefused(""), none);  // another cause: told too
  EXPECT_EQ(silence.OriginRefused("null"), std::nullopt);
  // A page cannot flood the status bar with made-up origins.
  int told = 3;
  // The count starts at 3 for the https origin, "null" and "" told above. All hundred hosts are
  // new, so each adds one until the total, those three included, reaches kMaxOrigins.
  for (int i = 0; i < 100; ++i)
    told += silence.OriginRefused("http://h" + std::to_string(i) + ".example").has_value();
  EXPECT_EQ(told, static_cast<int>(TBridgeSilence::kMaxOrigins));
}

TEST(BridgeSilence, AMissingHelloIsToldOnceWithTheReasonTheProgramCanSee) {
  TTempFolder dir;
  const auto file = dir / "libquillonbridge.so";
  const std::string name = file.string();
  const struct {
    const char* What;
    std::string Bytes;  // empty: no file
    // Both last rows write a file that begins with the ELF mark. With a refusal given, its quoted
    // text is reported in place of the load failure.
    std::optional<std::string> Refusal;
    std::string Reason;
  } cases[] = {
      {"missing", "", std::nullopt, "the page extension " + name + " is missing"},
      {"not a library", "text", std::nullopt,
       "the page extension " + name + " is not a shared library"},
      {"a library the process could not load", "\177ELF\2\1\1", std::nullopt,
       "the web process could not load the page extension " + name +
           " (its reason is on the program's error output)"},
      {"refused to register", "\177ELF", "error",
       "the page extension refused to register (\"error\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The rows share one path, so a file left by the previous row has to go first; removing an
    // absent file is no error.
    std::filesystem::remove(file);
    if (!c.Bytes.empty()) WriteBytes(file, c.Bytes);
    // A new object for each row, since one that has already spoken answers a repeat with nothing,
    // as the second NoHello call checks.
    TBridgeSilence silence;
    EXPECT_EQ(silence.NoHello(file, c.Refusal),
              "Page bridge not running, pole display and login memory are off: " + c.Reason);
    EXPECT_EQ(silence.NoHello(file, c.Refusal), std::nullopt);
  }
}

}  // namespace
