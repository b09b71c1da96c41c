// Payments on the customer display, from a payment page through the page bridge to the
// pseudo-terminal; the bridge's hello and its error box.
#include <signal.h>
#include <termios.h>

#include "BridgeProgram.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

const std::string kPayPage = PaymentPage();

class TDisplayTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    StartProgram({{"/pay.html", kPayPage}});
    ASSERT_TRUE(Load(StartUrl("/pay.html")));
  }
  static void TearDownTestSuite() { StopProgram(); }
};

TEST_F(TDisplayTest, AmountFollowsTheClearOfTheOpen) {
  EXPECT_EQ(OpenBytes, kClear);
  EXPECT_EQ(Terminal->BridgeChannelCount(), 1u) << "the page's calls do not use a channel";
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(9), "\x1b\x51\x41\x31\x32\x2e\x35\x30\x0d");
}

TEST_F(TDisplayTest, PayAndCancelClearTheDisplay) {
  ASSERT_TRUE(Run("typeAmount('3')"));
  EXPECT_EQ(Display(Shown("3.00").size()), Shown("3.00"));
  ASSERT_TRUE(Run("document.getElementById('pay').click()"));
  EXPECT_EQ(Display(kClear.size()), kClear);
  ASSERT_TRUE(Run("typeAmount('4.25')"));
  EXPECT_EQ(Display(Shown("4.25").size()), Shown("4.25"));
  ASSERT_TRUE(Run("document.getElementById('cancel').click()"));
  EXPECT_EQ(Display(kClear.size()), kClear);
}

TEST_F(TDisplayTest, CallsThatSendNothing) {
  const char* calls[] = {
      "typeAmount('')",                              // empty amount
      "myextension.delphicallback(2003)",            // no amount at all
      "myextension.delphicallback(2003, 12.5)",      // an amount that is not a text
      "myextension.delphicallback(2000, '1')",       // unknown commands
      "myextension.delphicallback(2007, '1')",       //
      "myextension.delphicallback('2003', '1')",     // the command as a string
      "myextension.delphicallback(2003.5, '1')",     // not an integer
      "myextension.delphicallback()",                // no command
      "myextension.delphicallback(undefined, '1')",  //
      "myextension.delphicallback(NaN, '1')",        //
  };
  const int before = Terminal->BridgeCounts().Received;
  int sent = 0;
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(std::string("String(") + call + ")"), std::optional<std::string>("undefined"));
    ASSERT_TRUE(Run(Marker()));
    ++sent;
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown());
  }
  // Only the calls that carry an empty amount reach the terminal; it shows nothing for them.
  EXPECT_EQ(Terminal->BridgeCounts().Received - before, sent + 3);
}

TEST_F(TDisplayTest, BridgeComesBackWithThePageAfterACrashOnANewChannel) {
  EXPECT_GE(Terminal->BridgeCounts().Hellos, 1);
  const int hellos = Terminal->BridgeCounts().Hellos;
  int hooked = 0;
  Terminal->OnBridgeHello.push_back([&](TViewKey, bool mainView) {
    if (mainView) ++hooked;
  });
  const int hits = Server->Hits("/pay.html");
  auto processes = DescendantProcesses("WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  for (int pid : processes) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return Server->Hits("/pay.html") > hits && hooked >= 1; }));
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/pay.html")); }));
  Terminal->OnBridgeHello.clear();
  EXPECT_GT(Terminal->BridgeCounts().Hellos, hellos);
  // The new page's channel: a burst of amounts arrives whole and in order.
  ASSERT_TRUE(RunUntil([] { return Terminal->BridgeChannelCount() == 1; }));
  ASSERT_TRUE(Run("for (var i = 1; i <= 300; ++i) typeAmount(String(i))"));
  std::string expected;
  for (int i = 1; i <= 300; ++i) expected += Shown(std::to_string(i) + ".00");
  EXPECT_EQ(Display(expected.size()), expected);
  ASSERT_TRUE(Run("typeAmount('7.5')"));
  EXPECT_EQ(Display(Shown("7.50").size()), Shown("7.50"));
}

TEST_F(TDisplayTest, AFloodWhileTheDisplayStallsHoldsThePageBackWithinTheBound) {
  // The display stops taking bytes (its output is suspended, as a stalled line does) and
  // takes them again a moment later. Meanwhile the page's burst is held back: the program
  // keeps no more of it than its bound, the window goes on, and the amounts come out in order
  // (those whose write timed out during the stall are lost, as on a real line).
  struct TStall {
    int Fd;
    bool Resumed = false;
    int Ticks = 0;
  } stall{Pty->Slave()};
  ASSERT_EQ(tcflow(stall.Fd, TCOOFF), 0);
  const guint resume = g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<TStall*>(data);
        s->Resumed = tcflow(s->Fd, TCOON) == 0;
        return G_SOURCE_REMOVE;
      },
      &stall);
  const guint ticker = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        ++static_cast<TStall*>(data)->Ticks;
        return G_SOURCE_CONTINUE;
      },
      &stall);
  EXPECT_EQ(Run("for (var i = 1; i <= 2000; ++i) myextension.delphicallback(2003, String(i));"
                "'done'"),
            std::optional<std::string>("done"));
  g_source_remove(ticker);
  if (!stall.Resumed) {
    g_source_remove(resume);
    ASSERT_EQ(tcflow(stall.Fd, TCOON), 0);
  }
  // The page was held until the display took bytes again, and the window went on meanwhile.
  EXPECT_TRUE(stall.Resumed) << "the page's burst did not wait for the stalled display";
  EXPECT_GE(stall.Ticks, 20) << "the window's main loop stood still during the flood";
  std::string expected;
  for (int i = 100; i <= 2000; ++i) expected += Shown(std::to_string(i) + ".00");
  std::string got;
  RunUntil(
      [&] {
        got += Pty->Take(0);
        return got.ends_with(Shown("2000.00"));
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(got.ends_with(expected)) << got.size() << " bytes";
  const quillon::TBridgeBacklog& backlog = Terminal->Bridge()->Backlog();
  EXPECT_LE(backlog.PeakBytes(), quillon::TBridgeBacklog::kMaxBytes);
}

TEST_F(TDisplayTest, RefusedRegistrationShowsThePlainErrorBox) {
  GVariant* params = g_variant_new("(s)", "error");
  WebKitUserMessage* message = webkit_user_message_new("quillon.bridge.error", params);
  g_object_ref_sink(message);
  gboolean handled = FALSE;
  g_signal_emit_by_name(Runtime->Context(), "user-message-received", message, &handled);
  g_object_unref(message);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(RunUntil([] { return !Dialogs->Messages.empty(); }));
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Text, "error");
  EXPECT_EQ(Dialogs->Messages[0].Kind, TMessageKind::Plain);
}

}  // namespace
}  // namespace quillon::test
