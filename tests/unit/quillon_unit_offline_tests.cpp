// The main view's outages without a view: which load failures are the network's, the pauses
// between tries, what Retry loads (never a form), and the page and status texts.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "LoadFailureReason.h"
#include "OfflinePage.h"
#include "OfflineRetry.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using TReason = TLoadFailureReason;

// Texts are checked in the C locale: the source texts.
class TCTexts {
 public:
  // The constructor queries the locale with a null argument and copies the name into FSaved before
  // its body sets "C". The copy is needed because the pointer setlocale returns may be overwritten
  // by the next setlocale call.
  TCTexts() : FSaved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
  ~TCTexts() { std::setlocale(LC_ALL, FSaved.c_str()); }

 private:
  // Holds the full LC_ALL name, which may list several categories, so the destructor can hand it
  // back to setlocale as it was.
  std::string FSaved;
};

TEST(LoadFailureReason, NetworkFaultsAreToldFromEverythingElse) {
  struct TCase {
    const char* Domain;
    // The numbers overlap between domains, so a code means something only together with its
    // Domain. NOT_FOUND from the resolver is a missing host, while NOT_FOUND from the I/O domain
    // is not a network fault.
    int Code;
    TReason Reason;
    // Whether the failure may be retried without the operator. A broken connection may pass by
    // itself, but a bad certificate or a failed handshake may not, although both are network
    // reasons with a text of their own.
    bool ByItself;
  };
  const TCase cases[] = {
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, TReason::Refused, true},
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, TReason::Reset, true},
      {"g-io-error-quark", G_IO_ERROR_PARTIAL_INPUT, TReason::Reset, true},
      {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, TReason::TimedOut, true},
      {"g-io-error-quark", G_IO_ERROR_HOST_NOT_FOUND, TReason::HostNotFound, true},
      {"g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, TReason::Unreachable, true},
      {"g-io-error-quark", G_IO_ERROR_HOST_UNREACHABLE, TReason::Unreachable, true},
      {"g-io-error-quark", G_IO_ERROR_PROXY_FAILED, TReason::Unreachable, true},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, TReason::HostNotFound, true},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE, TReason::HostNotFound, true},
      {"g-tls-error-quark", G_TLS_ERROR_BAD_CERTIFICATE, TReason::Certificate, false},
      {"g-tls-error-quark", G_TLS_ERROR_CERTIFICATE_REQUIRED, TReason::Certificate, false},
      {"g-tls-error-quark", G_TLS_ERROR_NOT_TLS, TReason::Insecure, false},
      {"g-tls-error-quark", G_TLS_ERROR_HANDSHAKE, TReason::Insecure, false},
      {"g-tls-error-quark", G_TLS_ERROR_EOF, TReason::Reset, true},
      // The engine's own: a load cancelled by the next one, a navigation turned into a
      // download, a scheme it cannot show; and other I/O errors.
      {"WebKitNetworkError", 302, TReason::NotNetwork, false},
      {"WebKitPolicyError", 102, TReason::NotNetwork, false},
      {"WebKitNetworkError", 301, TReason::NotNetwork, false},
      {"g-io-error-quark", G_IO_ERROR_CANCELLED, TReason::NotNetwork, false},
      {"g-io-error-quark", G_IO_ERROR_NOT_FOUND, TReason::NotNetwork, false},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_INTERNAL, TReason::NotNetwork, false},
  };
  // Lives to the end of the test, so the ReasonText calls below run in the C locale whatever
  // locale the test program was in.
  TCTexts texts;
  for (const auto& c : cases) {
    // The checks below are EXPECTs, so one run goes through the whole table, and the trace names
    // the domain and code of a row that fails.
    SCOPED_TRACE(std::string(c.Domain) + " " + std::to_string(c.Code));
    const TReason reason = ClassifyLoadFailure(c.Domain, c.Code);
    EXPECT_EQ(reason, c.Reason);
    EXPECT_EQ(RetriedByItself(reason), c.ByItself);
    // Comparing two booleans checks both directions: NotNetwork has no text, and the other reasons
    // in the table must have one. A new reason without a text would fail here once it has a row.
    EXPECT_EQ(ReasonText(reason).empty(), reason == TReason::NotNetwork);
  }
}

// The pause is 2 to the power of the failure count, capped at 30: four failures give 16 s, and
// five would give 32 s and are cut to 30. The row with 40 failures guards the arithmetic, since
// 2^40 does not fit in a 32-bit int and plain doubling would overflow before the cap applied.
TEST(OfflineRetry, PausesDoubleFromTwoSecondsAndStopAtThirty) {
  const std::pair<int, int> pauses[] = {{1, 2},  {2, 4},  {3, 8},  {4, 16},
                                        {5, 30}, {6, 30}, {40, 30}};
  for (auto [failures, seconds] : pauses)
    EXPECT_EQ(RetryPause(failures), std::chrono::seconds(seconds)) << failures << " failures";
}

// Builds a failure with a fixed domain and code. The tests pass the reason to Failed separately,
// so a Reset case can use this refused connection too. withGet = false marks a load that sent a
// form, which must not be repeated.
TLoadFailure Failure(const std::string& address, bool withGet = true) {
  return TLoadFailure{address, "g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, "", withGet, ""};
}

TEST(OfflineRetry, TriesTheFailedAddressAgainWithGrowingPausesUntilAPageLoads) {
  const std::string start = "http://shop.test/wechat/mdbadmin/index.html";
  const std::string safe = "http://shop.test/form.html";
  TOfflineRetry retry;
  // Time is passed into Failed and Tick, so the test moves t by hand and checks pauses of up to an
  // hour without sleeping.
  auto t = TOfflineRetry::TClock::now();
  EXPECT_EQ(retry.Tick(t).Step, TOfflineRetry::TStep::Idle) << "nothing before a failure";

  // Each round fails at t, waits, gets its one try at t + pause and then fails again at that
  // moment. The try itself does not reset the count, so the same address goes on from 2 s to the
  // cap.
  for (int pause : {2, 4, 8, 16, 30, 30}) {
    const TOutage outage = retry.Failed(Failure(start), TReason::Refused, safe, t);
    EXPECT_EQ(outage.Kind, TOutageKind::Unreachable);
    EXPECT_EQ(outage.PauseSeconds, pause);
    EXPECT_EQ(outage.RetryAddress, start);
    EXPECT_TRUE(retry.Waiting());
    // At 1.5 s into a 2 s pause, 0.5 s is left and shows as 1. In a 30 s pause, 28.5 s is left and
    // shows as 29. Rounding down would show 0 while still waiting.
    const auto wait = retry.Tick(t + 1500ms);
    EXPECT_EQ(wait.Step, TOfflineRetry::TStep::Wait);
    EXPECT_EQ(wait.SecondsLeft, pause - 1) << "rounded up";
    // The end of the pause counts as due: a tick at exactly t + pause already asks for the try.
    EXPECT_EQ(retry.Tick(t + std::chrono::seconds(pause)).Step, TOfflineRetry::TStep::RetryNow);
    EXPECT_EQ(retry.Tick(t + std::chrono::seconds(pause + 1)).Step, TOfflineRetry::TStep::Idle)
        << "one try per failure";
    t += std::chrono::seconds(pause);
  }

  // Another address starts with the shortest pause again; so does the next outage after a
  // page has loaded.
  EXPECT_EQ(retry.Failed(Failure(safe), TReason::Reset, safe, t).PauseSeconds, 2);
  // The second failure in a row for this address takes the next step, 4 s.
  EXPECT_EQ(retry.Failed(Failure(safe), TReason::Reset, safe, t).PauseSeconds, 4);
  // A loaded page clears both the outage and its failure count. Without the second part, the
  // failure further down would be the third for this address and give 8 s instead of 2 s.
  retry.PageLoaded();
  EXPECT_FALSE(retry.Shown());
  EXPECT_EQ(retry.Tick(t + 1h).Step, TOfflineRetry::TStep::Idle);
  EXPECT_EQ(retry.RetryNow(), "") << "no outage, nothing to retry";
  EXPECT_EQ(retry.Failed(Failure(safe), TReason::Reset, safe, t).PauseSeconds, 2);

  // Retry now tries at once; the pause that was running does not fire afterwards.
  EXPECT_EQ(retry.RetryNow(), safe);
  // RetryNow gives the address and drops the running pause in one step. If the pause stayed, the
  // timer would load the page a second time over the operator's own try.
  EXPECT_FALSE(retry.Waiting());
  EXPECT_EQ(retry.Tick(t + 1h).Step, TOfflineRetry::TStep::Idle);
}

TEST(OfflineRetry, NeitherAFormNorABadCertificateNorAStoppedPageIsTriedByItself) {
  const std::string posted = "http://shop.test/pay.html";
  const std::string safe = "http://shop.test/form.html";
  const auto t = TOfflineRetry::TClock::now();
  struct TCase {
    const char* Name;
    // The member shares its name with the helper function, but the rows below stand outside the
    // struct, so Failure(...) there still calls the helper.
    TLoadFailure Failure;
    TReason Reason;
    TOutageKind Kind;
    std::string RetryAddress;
  };
  // Refused and Reset are reasons that a plain load retries by itself, so the two form rows show
  // that the form overrides the reason. Their retry address is the other page, not the one the
  // form was posted to. The certificate row was a plain load and keeps its own address.
  const TCase cases[] = {
      {"form refused", Failure(posted, false), TReason::Refused, TOutageKind::FormNotSent, safe},
      {"form cut off", Failure(posted, false), TReason::Reset, TOutageKind::FormNotSent, safe},
      {"certificate", Failure(posted), TReason::Certificate, TOutageKind::NotSafe, posted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new object for each row, so no failure count or outage is carried over from the row
    // before.
    TOfflineRetry retry;
    const TOutage outage = retry.Failed(c.Failure, c.Reason, safe, t);
    EXPECT_EQ(outage.Kind, c.Kind);
    // The outage still names the address that failed, even where Retry now would open a different
    // one.
    EXPECT_EQ(outage.Address, posted);
    // Zero stands for no timed try at all, not for an immediate one; the idle tick an hour later
    // confirms it.
    EXPECT_EQ(outage.PauseSeconds, 0);
    EXPECT_FALSE(retry.Waiting());
    EXPECT_EQ(retry.Tick(t + 1h).Step, TOfflineRetry::TStep::Idle);
    EXPECT_EQ(retry.RetryNow(), c.RetryAddress) << "only the operator retries";
  }
  TOfflineRetry retry;
  // A stopped page has no load failure to classify, so only two addresses go in: the page that
  // stopped and the one Retry now opens.
  const TOutage stopped = retry.Stopped(posted, safe);
  EXPECT_EQ(stopped.Kind, TOutageKind::Stopped);
  EXPECT_EQ(retry.Tick(t + 1h).Step, TOfflineRetry::TStep::Idle);
  EXPECT_EQ(retry.RetryNow(), safe);
}

TEST(OfflinePage, ShowsTheAddressAndWhyEscapedWithACountdownOnlyWhenItTriesByItself) {
  TCTexts texts;
  // Holds the five characters that matter in HTML text and attributes: <, >, &, ' and ".
  const std::string hostile = "http://shop.test/<script>alert('x')</script>?a=1&b=\"2\"";
  TOfflineRetry retry;
  const TOutage outage =
      retry.Failed(Failure(hostile), TReason::Refused, hostile, TOfflineRetry::TClock::now());
  const std::string html = OfflinePageHtml(outage);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("'x'"), std::string::npos);
  // The & has to be replaced first or in the same pass as the others. Replaced last, it would turn
  // &lt; into &amp;lt; and the operator would see the escape instead of the address.
  EXPECT_NE(html.find("http://shop.test/&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;?a=1&amp;"
                      "b=&quot;2&quot;"),
            std::string::npos);
  EXPECT_NE(html.find("<title>The service cannot be reached</title>"), std::string::npos);
  EXPECT_NE(html.find("refused the connection"), std::string::npos);
  // The attribute and the visible text must carry the same number, here the 2 s pause of a first
  // failure.
  EXPECT_NE(html.find("data-seconds=\"2\""), std::string::npos);
  EXPECT_NE(html.find(">Next try in 2 s.<"), std::string::npos);
  EXPECT_NE(html.find("<form action=\"quillon-own:retry\""), std::string::npos);
  EXPECT_NE(html.find(">Retry now</button>"), std::string::npos);
  // Each of these would make the page fetch something while the network is down.
  for (const char* fetch : {"src=", "href=", "url(", "@import"})
    EXPECT_EQ(html.find(fetch), std::string::npos) << "the page needs no network: " << fetch;
  // The seconds come from the second argument, not from the outage: 1 is shown although its pause
  // was 2. The status text is plain text, so the address appears in it without HTML escapes.
  EXPECT_EQ(OfflineStatusText(outage, 1), "Cannot reach " + hostile + ". Next try in 1 s.");
  EXPECT_EQ(RetryingStatusText(hostile), "Trying to reach " + hostile + " again...");

  // The same object takes the next failure, and the new outage replaces the earlier one. Being a
  // form, it has no pause, so the page must lack the countdown element altogether.
  const TOutage form = retry.Failed(Failure("http://shop.test/pay.html", false), TReason::Reset,
                                    "http://shop.test/form.html", TOfflineRetry::TClock::now());
  const std::string formHtml = OfflinePageHtml(form);
  EXPECT_EQ(formHtml.find("id=\"countdown\""), std::string::npos);
  EXPECT_NE(formHtml.find("The form could not be sent"), std::string::npos);
  // The page names the address that Retry now opens, because it differs from the one that failed.
  EXPECT_NE(formHtml.find("Retry now opens http://shop.test/form.html."), std::string::npos);
  EXPECT_EQ(OfflineStatusText(form, 0),
            "The form could not be sent to http://shop.test/pay.html and is not sent again by "
            "itself.");
  const std::string stopped =
      OfflinePageHtml(retry.Stopped("http://shop.test/a.html", "http://shop.test/a.html"));
  EXPECT_NE(stopped.find("<h1>The page stopped working</h1>"), std::string::npos);
  EXPECT_EQ(stopped.find("id=\"countdown\""), std::string::npos);
}

}  // namespace
}  // namespace quillon
