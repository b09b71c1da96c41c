// The page extension's channel in a real, sandboxed web process: once the hello is answered
// with a channel, the page's calls arrive there in call order (those made before the answer
// too), with the main frame's origin; each document has a channel of its own; when the program
// closes the channel the document goes on with user messages, keeping no more of them
// unanswered than the bound; a call too long for the bridge is not sent but reported.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "BridgeProtocol.h"
#include "ChannelMessage.h"
#include "LoopbackHttpServer.h"
#include "WebHarness.h"

namespace quillon::test {
namespace {

namespace bp = quillon::bridge;

struct TRead {
  std::string Name;
  std::string Text;
  std::string MainOrigin;
  bool operator==(const TRead&) const = default;
};

void PrintTo(const TRead& r, std::ostream* out) {
  *out << r.Name << "(" << (r.Text.size() > 40 ? r.Text.substr(0, 40) + "..." : r.Text) << ") @"
       << r.MainOrigin;
}

class TChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FServer = new TLoopbackHttpServer;
    FOther = new TLoopbackHttpServer;
    FWeb =
        new TWebHarness(QUILLON_TEST_EXTENSIONS_DIR,
                        MakeUserData(bp::kProtocolVersion, {FServer->Origin(), FOther->Origin()}));
    FWeb->AnswerHellos([] {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
      if (FOurs >= 0) close(FOurs);
      FOurs = ends[0];
      return ends[1];
    });
  }
  static void TearDownTestSuite() {
    delete FWeb;
    delete FOther;
    delete FServer;
    if (FOurs >= 0) close(FOurs);
  }
  // Reads messages from the channel until count have come (the main loop runs meanwhile).
  static std::vector<TRead> ReadChannel(size_t count) {
    std::vector<TRead> read;
    std::string bytes;
    char buffer[bp::kChannelChunkBytes + 1];
    RunUntil([&] {
      for (;;) {
        const ssize_t n = recv(FOurs, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        bytes.append(buffer + 1, static_cast<size_t>(n) - 1);
        if (static_cast<unsigned char>(buffer[0]) != bp::kChunkLast) continue;
        if (auto message = ReadChannelMessage(bytes))
          read.push_back({message->Message.Name, message->Message.Text.value_or("<none>"),
                          message->MainOrigin});
        bytes.clear();
      }
      return read.size() >= count;
    });
    return read;
  }

  static TLoopbackHttpServer* FServer;
  static TLoopbackHttpServer* FOther;  // also allowed
  static TWebHarness* FWeb;
  static int FOurs;
};

TLoopbackHttpServer* TChannelTest::FServer = nullptr;
TLoopbackHttpServer* TChannelTest::FOther = nullptr;
TWebHarness* TChannelTest::FWeb = nullptr;
int TChannelTest::FOurs = -1;

// The too-long reports that have come, as (name, size).
std::vector<std::pair<std::string, guint64>> TooLongReports(const TWebHarness& web) {
  std::vector<std::pair<std::string, guint64>> reports;
  for (const TUserMessage& m : web.PageMessages()) {
    if (m.Name != bp::kMsgTooLong || !m.Params ||
        !g_variant_is_of_type(m.Params, G_VARIANT_TYPE(bp::kTooLongParamsType)))
      continue;
    const char* name = nullptr;
    guint64 size = 0;
    g_variant_get(m.Params, "(&st)", &name, &size);
    reports.emplace_back(name, size);
  }
  return reports;
}

// A call longer than the bridge carries is not sent; the program is told its name and size,
// never its text, and the calls after it go as usual.
const char* const kTooLongPage =
    "<script>myextension.delphicallback(2003,'9'.repeat(9*1024*1024));"
    "myextension.delphicallback(2003,'after');</script>";

TEST_F(TChannelTest, CallsArriveOnTheChannelInOrderWithTheMainFramesOrigin) {
  // The first calls run while the page is still loading, likely before the hello's answer. The
  // frame is at another allowed origin; its call carries the main frame's.
  FOther->Serve("/frame.html",
                "<script>myextension.delphicallback(2005,'from the frame');"
                "parent.postMessage('done','*');</script>");
  FServer->Serve("/page.html",
                 "<!doctype html><script>var d=myextension.delphicallback;"
                 "d(2001,'ignored');d(2003,'1');d(2003,'x'.repeat(100000)+'end');"
                 "addEventListener('message',()=>d(2006,''));</script>"
                 "<iframe src='" +
                     FOther->Url("/frame.html") + "'></iframe>");
  FWeb->Load(FServer->Url("/page.html"));
  const std::string origin = FServer->Origin();
  const std::vector<TRead> expected = {
      {"JSLOGINPAGELOAD", "<none>", origin},
      {"JSGETPAYMONEY", "1", origin},
      {"JSGETPAYMONEY", std::string(100000, 'x') + "end", origin},
      {"JSSAVEUSERPW", "from the frame", origin},
      {"JSCANCELPAY", "<none>", origin},
  };
  EXPECT_EQ(ReadChannel(expected.size()), expected);
  EXPECT_TRUE(FWeb->BridgeCalls().empty()) << "calls went as user messages";
}

TEST_F(TChannelTest, ACallTooLongForTheChannelIsReportedNotSent) {
  ASSERT_GE(FOurs, 0);
  FWeb->ClearMessages();
  FServer->Serve("/long.html", kTooLongPage);
  FWeb->Load(FServer->Url("/long.html"));
  const std::vector<TRead> expected{{"JSGETPAYMONEY", "after", FServer->Origin()}};
  EXPECT_EQ(ReadChannel(1), expected);
  ASSERT_TRUE(RunUntil([] { return !TooLongReports(*FWeb).empty(); }));
  const auto reports = TooLongReports(*FWeb);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "JSGETPAYMONEY");
  EXPECT_GT(reports[0].second, bp::kChannelMaxMessageBytes);
}

// Each document of the main frame says hello and gets a channel of its own; the page closes the
// one of the document it left. When the program closes the shown document's channel, that
// document goes on with user messages.
TEST_F(TChannelTest, EachDocumentHasAChannelOfItsOwnAndABrokenOneFallsBackToUserMessages) {
  FServer->Serve("/before.html", "<script>myextension.delphicallback(2003,'before');</script>");
  FWeb->Load(FServer->Url("/before.html"));
  ASSERT_EQ(ReadChannel(1).size(), 1u);
  const int before = dup(FOurs);
  const std::size_t hellos = FWeb->Hellos().size();
  FServer->Serve("/second.html", "<script>myextension.delphicallback(2003,'second');</script>");
  FWeb->Load(FServer->Url("/second.html"));
  EXPECT_EQ(ReadChannel(1), (std::vector<TRead>{{"JSGETPAYMONEY", "second", FServer->Origin()}}));
  EXPECT_GT(FWeb->Hellos().size(), hellos) << "the new document said no hello";
  char byte = 0;
  ASSERT_TRUE(RunUntil([&] { return recv(before, &byte, 1, MSG_DONTWAIT) == 0; }))
      << "the page kept the channel of the document it left";
  close(before);

  FWeb->ClearMessages();
  close(FOurs);
  FOurs = -1;
  // From now on hellos get no channel.
  FWeb->AnswerHellos([] { return -1; });
  webkit_web_view_evaluate_javascript(
      FWeb->View(), "for(var i=0;i<3;i++)myextension.delphicallback(2003,'after '+i)", -1, nullptr,
      nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(FWeb->WaitForBridgeCalls(3),
            (std::vector<TBridgeCall>{{"JSGETPAYMONEY", {"after 0"}},
                                      {"JSGETPAYMONEY", {"after 1"}},
                                      {"JSGETPAYMONEY", {"after 2"}}}));
}

// Without a channel the page waits for answers: at most the bound goes out unanswered, the
// rest follows in order as answers come.
TEST_F(TChannelTest, UserMessagesWaitForAnswersBeyondTheBound) {
  ASSERT_LT(FOurs, 0) << "the channel is still open";
  FWeb->ClearMessages();
  FWeb->HoldAnswers(true);
  constexpr int kCalls = 100;
  FServer->Serve("/many.html", "<script>for(var i=0;i<" + std::to_string(kCalls) +
                                   ";i++)myextension.delphicallback(2003,String(i));</script>");
  FWeb->Load(FServer->Url("/many.html"));
  const size_t bound = bp::kMaxUnansweredCalls;
  ASSERT_EQ(FWeb->WaitForBridgeCalls(bound).size(), bound);
  RunFor(std::chrono::seconds(1));  // time for more to come, if the page did not wait
  EXPECT_EQ(FWeb->BridgeCalls().size(), bound) << "the page did not wait for answers";
  FWeb->HoldAnswers(false);
  EXPECT_EQ(FWeb->AnswerHeldCalls(), bound);
  std::vector<TBridgeCall> expected;
  for (int i = 0; i < kCalls; ++i) expected.push_back({"JSGETPAYMONEY", {std::to_string(i)}});
  EXPECT_EQ(FWeb->WaitForBridgeCalls(kCalls), expected);

  // Too long a call is not sent this way either.
  FWeb->ClearMessages();
  FServer->Serve("/long-user.html", kTooLongPage);
  FWeb->Load(FServer->Url("/long-user.html"));
  EXPECT_EQ(FWeb->WaitForBridgeCalls(1), (std::vector<TBridgeCall>{{"JSGETPAYMONEY", {"after"}}}));
  ASSERT_TRUE(RunUntil([] { return !TooLongReports(*FWeb).empty(); }));
  EXPECT_EQ(TooLongReports(*FWeb).size(), 1u);
}

}  // namespace
}  // namespace quillon::test
