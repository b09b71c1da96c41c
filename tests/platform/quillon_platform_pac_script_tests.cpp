// Proxy auto-config scripts without a view: the helper functions, the failures a script can
// have (each cut off or caught, the context usable after), the reading of its answer, and how
// the program's proxy routes and reports a script that fails.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "PacScript.h"
#include "ProxyHop.h"
#include "ScriptProxy.h"
#include "TempFolder.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::TTempFolder;
using test::WriteBytes;

// Each case's expression is handed in as the URL and evaluated by the script.
constexpr const char* kEvaluator =
    "function FindProxyForURL(url, host) { return String(eval(url)); }";

// All expressions run in one script context. The evaluator wraps its result in String(), so
// booleans and null come back as the texts "true", "false" and "null", and the table can compare
// plain strings.
TEST(PacScript, HelperFunctionsAnswerAsScriptsExpect) {
  TPacScript script(kEvaluator, 5s);
  ASSERT_EQ(script.Failure(), TPacFailure::None);
  // Ordered as JavaScript's getDay() counts, Sunday being 0, so indexing with getDay() gives
  // today's name in whatever time zone the test runs.
  const char* const kDays = "['SUN','MON','TUE','WED','THU','FRI','SAT']";
  // Cases that depend on the clock build their arguments from the current date, so they hold on
  // any day. A weekday range from tomorrow to today wraps round the week and covers all seven
  // days, hence "true". The last time range starts two hours ahead: at 22 o'clock it becomes 0 to
  // 1, which still leaves out the current hour. In shExpMatch only * and ? are wildcards; dots,
  // plus signs and brackets stand for themselves.
  struct TCase {
    std::string Expression;
    const char* Expected;
  } cases[] = {
      {"isPlainHostName('www')", "true"},
      {"isPlainHostName('www.example.com')", "false"},
      {"dnsDomainIs('www.Example.com', '.example.com')", "true"},
      {"dnsDomainIs('www', '.example.com')", "false"},
      {"localHostOrDomainIs('www.example.com', 'www.example.com')", "true"},
      {"localHostOrDomainIs('www', 'www.example.com')", "true"},
      {"localHostOrDomainIs('home.example.com', 'www.example.com')", "false"},
      {"localHostOrDomainIs('www.other.com', 'www.example.com')", "false"},
      {"isInNet('192.168.1.20', '192.168.1.0', '255.255.255.0')", "true"},
      {"isInNet('192.168.2.20', '192.168.1.0', '255.255.255.0')", "false"},
      {"isInNet('200.1.2.3', '200.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
      {"isInNet('10.0.0.1', 'not an address', '255.0.0.0')", "false"},
      {"dnsResolve('127.0.0.1')", "127.0.0.1"},
      {"dnsResolve('localhost')", "127.0.0.1"},
      {"dnsResolve('no-such-host.invalid')", "null"},
      {"isResolvable('localhost')", "true"},
      {"isResolvable('no-such-host.invalid')", "false"},
      {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
      {"dnsDomainLevels('www')", "0"},
      {"dnsDomainLevels('www.example.com')", "2"},
      {"shExpMatch('http://home.example.com/x', '*.example.com/*')", "true"},
      {"shExpMatch('www.example.com', '*.example.org')", "false"},
      {"shExpMatch('a.b', 'a?b')", "true"},
      {"shExpMatch('axb', 'a.b')", "false"},
      {"shExpMatch('a+(b)', 'a+(b)')", "true"},
      {"weekdayRange('SUN', 'SAT')", "true"},
      {std::string("weekdayRange(") + kDays + "[new Date().getDay()])", "true"},
      {std::string("weekdayRange(") + kDays + "[new Date().getUTCDay()], 'GMT')", "true"},
      {std::string("weekdayRange(") + kDays + "[(new Date().getDay() + 1) % 7])", "false"},
      {std::string("weekdayRange(") + kDays + "[(new Date().getDay() + 1) % 7], " + kDays +
           "[new Date().getDay()])",
       "true"},
      {"weekdayRange('XYZ')", "false"},
      {"dateRange(1, 31)", "true"},
      {"dateRange('JAN', 'DEC')", "true"},
      {"dateRange(new Date().getFullYear())", "true"},
      {"dateRange(new Date().getFullYear() + 1)", "false"},
      {"dateRange(new Date().getUTCDate(), 'GMT')", "true"},
      {"dateRange(1, 'JAN', 1990, 31, 'DEC', 2200)", "true"},
      {"dateRange(1, 'JAN', 1990, 31, 'DEC', 1999)", "false"},
      {"timeRange(0, 23)", "true"},
      {"timeRange(new Date().getHours())", "true"},
      {"timeRange(new Date().getUTCHours(), 'GMT')", "true"},
      {"timeRange(0, 0, 0, 23, 59, 59)", "true"},
      {"timeRange((new Date().getHours() + 2) % 24, (new Date().getHours() + 3) % 24)", "false"},
  };
  for (const auto& c : cases) {
    // The expression travels as the url argument; the evaluator ignores the host, so its value
    // here doesn't matter.
    const TPacScript::TAnswer answer = script.FindProxy(c.Expression, "host");
    // Must end the test on failure, because the next line dereferences the optional text.
    ASSERT_TRUE(answer.Text) << c.Expression << ": " << PacFailureText(answer.Failure);
    EXPECT_EQ(*answer.Text, c.Expected) << c.Expression;
  }
}

// Covers two kinds of failure: those found while the script loads, after which no call gives a
// text, and those raised by one call only, after which other hosts are still answered.
TEST(PacScript, FailuresAreCaughtAndTheScriptStaysUsable) {
  struct TCase {
    const char* What;
    const char* Source;
    // Expected from Failure() right after construction; anything but None also means that later
    // calls answer without a text.
    TPacFailure AtLoad;
    TPacFailure ForLoopHost;  // FindProxyForURL(…, "loop")
  } cases[] = {
      {"syntax error", "function FindProxyForURL(url, host) {", TPacFailure::Throws,
       TPacFailure::Throws},
      {"loops at the top", "while (true) {}", TPacFailure::TooLong, TPacFailure::TooLong},
      {"no function", "var proxy = 'DIRECT';", TPacFailure::NoFunction, TPacFailure::NoFunction},
      {"empty", "", TPacFailure::NoFunction, TPacFailure::NoFunction},
      {"throws", "function FindProxyForURL(u, h) { if (h == 'loop') throw 1; return 'DIRECT'; }",
       TPacFailure::None, TPacFailure::Throws},
      {"loops", "function FindProxyForURL(u, h) { while (h == 'loop') {} return 'DIRECT'; }",
       TPacFailure::None, TPacFailure::TooLong},
      {"not a text", "function FindProxyForURL(u, h) { return h == 'loop' ? {} : 'DIRECT'; }",
       TPacFailure::None, TPacFailure::NotText},
  };
  for (const auto& c : cases) {
    // The short bound keeps the endless loops affordable, since such a case waits for the bound to
    // run out each time the loop is entered.
    TPacScript script(c.Source, 300ms);
    EXPECT_EQ(script.Failure(), c.AtLoad) << c.What;
    // The second round repeats the failing call after a good one, so a failure must neither stick
    // to the context nor be forgotten.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(script.FindProxy("http://loop/", "loop").Failure, c.ForLoopHost) << c.What;
      // A usable script still answers other hosts after a failure.
      const TPacScript::TAnswer other = script.FindProxy("http://other/", "other");
      if (c.AtLoad == TPacFailure::None) {
        ASSERT_TRUE(other.Text) << c.What << ": " << PacFailureText(other.Failure);
        EXPECT_EQ(*other.Text, "DIRECT") << c.What;
      } else {
        EXPECT_FALSE(other.Text) << c.What;
      }
    }
  }
}

// Items are judged one by one and the unusable ones dropped, while the rest keep their order:
// "HTTPS secure:443; PROXY p:1" leaves just p:1. Keywords match in any case, plain SOCKS means
// version 4, and a missing port becomes 80 for PROXY and 1080 for SOCKS. Ports 0 and 65536 fall
// outside the range and lose their item, as does a word after DIRECT.
TEST(ProxyHop, AnswersAreReadItemByItem) {
  using K = TProxyHop::TKind;
  struct TCase {
    const char* Answer;
    std::vector<TProxyHop> Hops;
  } cases[] = {
      {"DIRECT", {{K::Direct, "", 0}}},
      {" proxy p.example:3128 ;  DIRECT ", {{K::Http, "p.example", 3128}, {K::Direct, "", 0}}},
      {"PROXY p.example", {{K::Http, "p.example", 80}}},
      {"HTTP p:8080; SOCKS s:1081; SOCKS4 t; socks5 u:9050",
       {{K::Http, "p", 8080},
        {K::Socks4, "s", 1081},
        {K::Socks4, "t", 1080},
        {K::Socks5, "u", 9050}}},
      {"PROXY [::1]:8080", {{K::Http, "::1", 8080}}},
      {"HTTPS secure:443; PROXY p:1", {{K::Http, "p", 1}}},
      {"PROXY :80; PROXY p:0; PROXY p:65536; PROXY p:x; PROXY bad/host:1; PROXY", {}},
      {"DIRECT now; QUIC q:443", {}},
      {"", {}},
      {";;", {}},
      {"garbage", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPacAnswer(c.Answer), c.Hops) << c.Answer;
  // Reading strips the brackets from an IPv6 address, so writing has to put them back; otherwise
  // the port could not be told from the address.
  EXPECT_EQ(HopText({K::Http, "::1", 8080}), "PROXY [::1]:8080");
  EXPECT_EQ(HopText({K::Socks5, "s", 1080}), "SOCKS5 s:1080");
}

// The lines a proxy reported.
struct TReports {
  // Guards Lines, so the sink may be called from a different thread than the one that takes the
  // lines.
  std::mutex Mutex;
  std::vector<std::string> Lines;
  // The returned function holds a pointer to this object, which must therefore outlive the proxy
  // that was given it.
  TScriptProxy::TReport Sink() {
    return [this](std::string_view event, std::string_view text) {
      const std::lock_guard lock(Mutex);
      Lines.push_back(std::string(event) + ": " + std::string(text));
    };
  }
  std::vector<std::string> Take() {
    const std::lock_guard lock(Mutex);
    // Leaves the list empty, so the next case sees only its own lines.
    return std::exchange(Lines, {});
  }
};

// One proxy goes through all the scripts in turn, so a case also shows that the script before it
// has been replaced, down to the empty address, which means no script and nothing to report.
TEST(ScriptProxy, AFailingScriptRoutesDirectAndIsReportedOnce) {
  const TTempFolder folder;
  const auto file = [&](const char* name, const char* source) {
    WriteBytes(folder / name, source);
    return "file://" + (folder / name).string();
  };
  // Declared before the proxy and so destroyed after it, as the sink points into it.
  TReports reports;
  TScriptProxyOptions options;
  options.EvaluationBound = 300ms;
  TScriptProxy proxy(reports.Sink(), options);
  ASSERT_GT(proxy.Port(), 0);
  // A default-constructed hop is the direct one; the good script's second hop, written {}, relies
  // on this too.
  const std::vector<TProxyHop> direct{TProxyHop{}};
  struct TCase {
    const char* What;
    std::string Url;
    const char* Reported;  // a part of the one line, or null for none
    std::vector<TProxyHop> Hops;
  } cases[] = {
      {"good script",
       file("good.pac", "function FindProxyForURL(u, h) { return 'PROXY p:3128; DIRECT'; }"),
       nullptr,
       {{TProxyHop::TKind::Http, "p", 3128}, {}}},
      {"missing file", "file://" + (folder / "missing.pac").string(), "could not be read", direct},
      {"not http", "ftp://127.0.0.1/proxy.pac", "not http, https or file", direct},
      {"throws", file("throws.pac", "function FindProxyForURL(u, h) { throw new Error(h); }"),
       "threw an exception", direct},
      {"loops", file("loops.pac", "function FindProxyForURL(u, h) { for (;;) {} }"), "ran too long",
       direct},
      {"garbage", file("garbage.pac", "function FindProxyForURL(u, h) { return 'NOPE'; }"),
       "no usable route", direct},
      {"no function", file("none.pac", "var x = 1;"), "defines no FindProxyForURL", direct},
      {"no script", "", nullptr, direct},
  };
  for (const auto& c : cases) {
    proxy.UseScript(c.Url);
    // Three different addresses are routed, yet one line is expected: reporting is once per script
    // in use, not once per request.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(proxy.Route("http://h" + std::to_string(i) + "/", "h"), c.Hops) << c.What;
    // Counts on the report having been made by the time Route returns.
    const std::vector<std::string> lines = reports.Take();
    if (!c.Reported) {
      EXPECT_TRUE(lines.empty()) << c.What << ": " << (lines.empty() ? "" : lines[0]);
      continue;
    }
    // Stops the test before lines[0] is read from an empty list.
    ASSERT_EQ(lines.size(), 1u) << c.What;
    EXPECT_NE(lines[0].find(c.Reported), std::string::npos) << lines[0];
    // Position 0 means the line starts with this text: the event name, the ": " that the sink
    // adds, then the message.
    EXPECT_EQ(lines[0].find("proxy-script-failed: proxy script from "), 0u) << lines[0];
    // The script's address may carry a token: only its origin is told.
    EXPECT_EQ(lines[0].find(".pac"), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace quillon
