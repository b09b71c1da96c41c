// The page extension inside a real, sandboxed web process: what page calls reach the program,
// from which frames, in which form.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "BridgeProtocol.h"
#include "LoopbackHttpServer.h"
#include "WebHarness.h"

namespace quillon::test {
namespace {

namespace bp = quillon::bridge;
using Calls = std::vector<TBridgeCall>;

class TBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FAllowed = new TLoopbackHttpServer;
    FOther = new TLoopbackHttpServer;
    FWeb = new TWebHarness(QUILLON_TEST_EXTENSIONS_DIR,
                           MakeUserData(bp::kProtocolVersion, {FAllowed->Origin()}));
  }
  static void TearDownTestSuite() {
    delete FWeb;
    delete FOther;
    delete FAllowed;
  }
  void SetUp() override { FWeb->ClearMessages(); }

  // Serves `body` (script and markup) as a page on `server` and loads it in the view. The page
  // forbids eval, as a careful service's pages may: the extension must not depend on it.
  static void Open(TLoopbackHttpServer& server, const std::string& path, const std::string& body) {
    server.Serve(path,
                 "<!doctype html><meta charset=utf-8><meta http-equiv=Content-Security-Policy "
                 "content=\"script-src 'unsafe-inline'\"><body>" +
                     body + "</body>");
    FWeb->Load(server.Url(path));
  }

  static TLoopbackHttpServer* FAllowed;
  static TLoopbackHttpServer* FOther;
  static TWebHarness* FWeb;
};

TLoopbackHttpServer* TBridgeTest::FAllowed = nullptr;
TLoopbackHttpServer* TBridgeTest::FOther = nullptr;
TWebHarness* TBridgeTest::FWeb = nullptr;

// Probes run calls in page script and record any that returned a value or threw.
const std::string kProbe =
    "<script>var bad=[];var d=myextension.delphicallback;"
    "function probe(label,f){try{var r=f();if(r!==undefined)bad.push(label+':returned');}"
    "catch(e){bad.push(label+':threw '+e);}}</script>";

TEST_F(TBridgeTest, EachCommandSendsItsMessageWithTheTextOnlyWhereItBelongs) {
  Open(*FAllowed, "/commands.html",
       kProbe +
           "<script>probe('2001',()=>d(2001,'t1'));probe('2002',()=>d(2002,'t2'));"
           "probe('2003',()=>d(2003,'12.5'));probe('2004',()=>d(2004,'anything'));"
           "probe('2005',()=>d(2005,'t5'));probe('2006',()=>d(2006,'t6'));"
           "probe('only "
           "cmdid',()=>d(2001));probe('extra',()=>myextension.delphicallback(2003,'1','x'));"
           "d(2003,'shape:'+[typeof myextension,d.length,"
           " Object.getOwnPropertyNames(self).filter(n=>/delphi/"
           "i.test(n)).length,bad.join()].join());"
           "</script>");
  const Calls expected = {
      {"JSLOGINPAGELOAD", {}},
      {"JSLOGINBUTTONCLICK", {"t2"}},
      {"JSGETPAYMONEY", {"12.5"}},
      {"JSPAYBUTTONCLICK", {}},
      {"JSSAVEUSERPW", {"t5"}},
      {"JSCANCELPAY", {}},
      {"JSLOGINPAGELOAD", {}},
      {"JSGETPAYMONEY", {"1"}},
      {"JSGETPAYMONEY", {"shape:object,2,0,"}},
  };
  EXPECT_EQ(FWeb->WaitForBridgeCalls(expected.size()), expected);
}

TEST_F(TBridgeTest, CallsWithoutAnAcceptedIntegerCmdidSendNothingAndNeverThrow) {
  Open(
      *FAllowed, "/rejected.html",
      kProbe +
          "<script>probe('digits',()=>d('2003','1'));probe('fraction',()=>d(2003.5,'1'));"
          "probe('nan',()=>d(NaN,'1'));probe('none',()=>d());probe('undefined',()=>d(undefined,'1')"
          ");"
          "probe('null',()=>d(null,'1'));probe('2000',()=>d(2000,''));probe('2007',()=>d(2007,''));"
          "probe('number object',()=>d(new Number(2003),'1'));probe('bool',()=>d(true,'1'));"
          "probe('infinity',()=>d(Infinity,'1'));probe('bigint',()=>d(2003n,'1'));"
          "probe('beyond 32 bits',()=>d(2003+4294967296,'1'));probe('minus zero',()=>d(-0,'1'));"
          "probe('array',()=>d([2003],'1'));"
          "d(2003,'report:'+bad.join());</script>");
  EXPECT_EQ(FWeb->WaitForBridgeCalls(1), (Calls{{"JSGETPAYMONEY", {"report:"}}}));
}

TEST_F(TBridgeTest, TextsArriveWholeAndNonStringsAsEmptyText) {
  Open(*FAllowed, "/texts.html",
       kProbe +
           "<script>var touched=false;"
           "d(2002);d(2002,5);d(2002,{toString(){touched=true;return 'x';}});"
           "d(2005,'a\\u0000b');d(2005,'\\uD800x');d(2005,'\\uDC00');d(2005,'\\u{1F600}');"
           "d(2005,'x'.repeat(100000)+'end');d(2005,'');"
           "d(2003,touched?'touched':'untouched');</script>");
  const Calls expected = {
      {"JSLOGINBUTTONCLICK", {""}},
      {"JSLOGINBUTTONCLICK", {""}},
      {"JSLOGINBUTTONCLICK", {""}},
      {"JSSAVEUSERPW", {std::string("a\0b", 3)}},
      {"JSSAVEUSERPW", {"\xEF\xBF\xBDx"}},
      {"JSSAVEUSERPW", {"\xEF\xBF\xBD"}},
      {"JSSAVEUSERPW", {"\xF0\x9F\x98\x80"}},
      {"JSSAVEUSERPW", {std::string(100000, 'x') + "end"}},
      {"JSSAVEUSERPW", {""}},
      {"JSGETPAYMONEY", {"untouched"}},
  };
  EXPECT_EQ(FWeb->WaitForBridgeCalls(expected.size()), expected);
}

TEST_F(TBridgeTest, OnlyFramesShowingAnAllowedOriginSendButEveryFrameFindsTheFunction) {
  // Three iframes inside an allowed page: another origin, a sandboxed copy of the page's own
  // origin (an opaque origin) and the page's own origin. Each calls and then reports to the
  // page whether it found the function; the page sends the summary last.
  FOther->Serve("/child.html",
                "<script>var f=typeof myextension.delphicallback;"
                "myextension.delphicallback(2003,'from other origin');"
                "parent.postMessage('other:'+f,'*');</script>");
  FAllowed->Serve(
      "/child.html",
      "<script>var f=typeof myextension.delphicallback;"
      "myextension.delphicallback(2003,'from '+(self.origin=='null'?'sandbox':'own origin'));"
      "parent.postMessage((self.origin=='null'?'sandbox:':'own:')+f,'*');</script>");
  Open(*FAllowed, "/frames.html",
       "<script>var seen=[];addEventListener('message',e=>{seen.push(e.data);"
       "if(seen.length==3)myextension.delphicallback(2003,'seen:'+seen.sort().join());});</script>"
       "<iframe src='" +
           FOther->Url("/child.html") +
           "'></iframe>"
           "<iframe sandbox='allow-scripts' src='/child.html'></iframe>"
           "<iframe src='/child.html'></iframe>");
  const Calls calls = FWeb->WaitForBridgeCalls(2);
  EXPECT_EQ(calls,
            (Calls{{"JSGETPAYMONEY", {"from own origin"}},
                   {"JSGETPAYMONEY", {"seen:other:function,own:function,sandbox:function"}}}));
  // Each refused origin is named to the program, the call itself is not. This is the first
  // case where the page meets these origins.
  std::multiset<std::string> refused;
  for (const TUserMessage& m : FWeb->PageMessages()) {
    if (m.Name != bp::kMsgRefused) continue;
    ASSERT_TRUE(m.Params && g_variant_is_of_type(m.Params, G_VARIANT_TYPE(bp::kRefusedParamsType)));
    const char* origin = nullptr;
    g_variant_get(m.Params, "(&s)", &origin);
    refused.insert(origin);
  }
  EXPECT_EQ(refused, (std::multiset<std::string>{FOther->Origin(), "null"}));
}

TEST_F(TBridgeTest, APageAtAnOriginNotAllowedSendsNothing) {
  // The page calls first, then embeds an allowed frame that sends the closing marker (the
  // program, not the extension, ignores allowed frames inside such a page).
  FAllowed->Serve("/marker.html", "<script>myextension.delphicallback(2004,'');</script>");
  Open(*FOther, "/other.html",
       kProbe + "<script>self.origin='" + FAllowed->Origin() +
           "';"  // a page may overwrite its own view
           "probe('2001',()=>d(2001,''));probe('2003',()=>d(2003,'12.5'));"
           "probe('2005',()=>d(2005,'{}'));document.title=bad.join()||'clean';</script>"
           "<iframe src='" +
           FAllowed->Url("/marker.html") + "'></iframe>");
  EXPECT_EQ(FWeb->WaitForBridgeCalls(1), (Calls{{"JSPAYBUTTONCLICK", {}}}));
  EXPECT_STREQ(webkit_web_view_get_title(FWeb->View()), "clean");
}

TEST_F(TBridgeTest, AFunctionKeptFromAnEarlierDocumentOfTheFrameActsForNobody) {
  // A page at a foreign origin keeps the function of its own iframe, moves that iframe to an
  // allowed page and then calls the kept function: the frame now shows an allowed origin, but
  // the call comes from the earlier document. The allowed page sends the marker afterwards.
  FOther->Serve("/blank.html", "<p>blank</p>");
  FAllowed->Serve("/target.html",
                  "<script>parent.postMessage('loaded','*');addEventListener('message',"
                  "()=>myextension.delphicallback(2006,''));</script>");
  Open(*FOther, "/keeper.html",
       "<iframe src='/blank.html'></iframe><script>var kept;var "
       "frame=document.querySelector('iframe');"
       "frame.onload=()=>{if(kept)return;kept=frames[0].myextension.delphicallback;"
       "frame.src='" +
           FAllowed->Url("/target.html") +
           "';};"
           "addEventListener('message',()=>{kept(2003,'stale');frames[0].postMessage('go','*');});"
           "</script>");
  EXPECT_EQ(FWeb->WaitForBridgeCalls(1), (Calls{{"JSCANCELPAY", {}}}));
}

TEST_F(TBridgeTest, EachDocumentOfAFrameIsJudgedByItsOwnOrigin) {
  // One iframe shows three documents in turn: the page's own srcdoc (its origin), a page at
  // another origin, then an allowed page again. Each calls once; only the foreign one is
  // refused, however often the frame's origin was read before.
  FAllowed->Serve("/back.html", "<script>myextension.delphicallback(2003,'back');</script>");
  FOther->Serve("/foreign.html",
                "<script>myextension.delphicallback(2003,'foreign');"
                "location.href='" +
                    FAllowed->Url("/back.html") + "';</script>");
  Open(*FAllowed, "/documents.html",
       "<iframe srcdoc=\"<script>for(var i=0;i<3;i++)myextension.delphicallback(2003,'own'+i);"
       "location.href='" +
           FOther->Url("/foreign.html") + "';</script>\"></iframe>");
  EXPECT_EQ(FWeb->WaitForBridgeCalls(4), (Calls{{"JSGETPAYMONEY", {"own0"}},
                                                {"JSGETPAYMONEY", {"own1"}},
                                                {"JSGETPAYMONEY", {"own2"}},
                                                {"JSGETPAYMONEY", {"back"}}}));
}

TEST_F(TBridgeTest, ABurstOfCallsArrivesCompleteAndInOrder) {
  constexpr int kCalls = 10000;
  Open(*FAllowed, "/burst.html",
       "<script>for(var i=0;i<" + std::to_string(kCalls) +
           ";i++)myextension.delphicallback(2003,String(i));</script>");
  const Calls calls = FWeb->WaitForBridgeCalls(kCalls);
  ASSERT_EQ(calls.size(), size_t{kCalls});
  for (int i = 0; i < kCalls; ++i)
    ASSERT_EQ(calls[i], (TBridgeCall{"JSGETPAYMONEY", {std::to_string(i)}})) << "call " << i;
}

TEST_F(TBridgeTest, EveryPageSaysHelloWithItsIdAndTheProtocolVersion) {
  Open(*FAllowed, "/hello.html", "<script>myextension.delphicallback(2004,'');</script>");
  FWeb->WaitForBridgeCalls(1);
  const std::vector<TUserMessage>& hellos = FWeb->Hellos();
  ASSERT_FALSE(hellos.empty());
  for (const TUserMessage& hello : hellos) {
    ASSERT_TRUE(hello.Params &&
                g_variant_is_of_type(hello.Params, G_VARIANT_TYPE(bp::kHelloParamsType)));
    guint64 pageId = 0;
    guint32 version = 0;
    g_variant_get(hello.Params, bp::kHelloParamsType, &pageId, &version);
    EXPECT_EQ(pageId, webkit_web_view_get_page_id(FWeb->View()));
    EXPECT_EQ(version, bp::kProtocolVersion);
  }
}

// Frame ids or names as the extension answers the program's query.
std::vector<std::string> AskFrames(TWebHarness& web, const char* query) {
  std::vector<std::string> out;
  GVariant* reply = web.AskPage(query, nullptr);
  if (reply == nullptr) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, reply);
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE(bp::kFrameIdsReplyType))) {
    guint64 id = 0;
    while (g_variant_iter_next(&iter, "t", &id)) out.push_back(std::to_string(id));
  } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE(bp::kFrameNamesReplyType))) {
    const char* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) out.emplace_back(name);
  }
  g_variant_unref(reply);
  return out;
}

TEST_F(TBridgeTest, FrameQueriesListTheLiveFramesOfThePageMainFrameFirst) {
  FAllowed->Serve("/plain.html", "<script>parent.postMessage('up','*');</script>");
  FOther->Serve("/plain.html", "<script>parent.postMessage('up','*');</script>");
  Open(*FAllowed, "/named.html",
       "<script>window.name='main';var up=0;addEventListener('message',()=>{if(++up==3)"
       "myextension.delphicallback(2004,'');});"
       "addEventListener('message',e=>{if(e.data=='drop'){document.getElementById('gone').remove();"
       "myextension.delphicallback(2006,'');}});</script>"
       "<iframe name='pay' src='/plain.html'></iframe><iframe id='gone' name='gone' "
       "src='/plain.html'></iframe><iframe src='" +
           FOther->Url("/plain.html") + "'></iframe>");
  FWeb->WaitForBridgeCalls(1);

  const std::vector<std::string> ids = AskFrames(*FWeb, bp::kMsgFrameIds);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "ids repeat";
  std::vector<std::string> names = AskFrames(*FWeb, bp::kMsgFrameNames);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "main");
  EXPECT_EQ(std::multiset<std::string>(names.begin() + 1, names.end()),
            (std::multiset<std::string>{"", "gone", "pay"}));

  // A removed iframe leaves the lists.
  webkit_web_view_evaluate_javascript(FWeb->View(), "postMessage('drop','*')", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  FWeb->WaitForBridgeCalls(2);
  EXPECT_EQ(AskFrames(*FWeb, bp::kMsgFrameIds).size(), 3u);
  names = AskFrames(*FWeb, bp::kMsgFrameNames);
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            (std::multiset<std::string>{"", "main", "pay"}));
}

// The header lines the server received for `path` ("Name: value", one per line).
std::string HeadOf(TLoopbackHttpServer& server, const std::string& path) {
  for (const TLoopbackHttpServer::TRequest& r : server.Requests())
    if (r.Path == path) return r.Head;
  return "<no request for " + path + ">";
}

TEST_F(TBridgeTest, TheRequestStepAddsAUsableCustomHeaderAndReportsRequestsWhileAsked) {
  const std::string loaded = "<script>onload=()=>myextension.delphicallback(2004,'');</script>";
  FWeb->TellPage(bp::kMsgSetCustomHeader, g_variant_new(bp::kSetCustomHeaderType, "X-Test", "1"));
  FWeb->TellPage(bp::kMsgCaptureRequests, g_variant_new(bp::kCaptureRequestsType, TRUE));
  Open(*FAllowed, "/with-header.html", loaded);
  FWeb->WaitForBridgeCalls(1);
  EXPECT_NE(HeadOf(*FAllowed, "/with-header.html").find("\r\nX-Test: 1\r\n"), std::string::npos)
      << HeadOf(*FAllowed, "/with-header.html");

  bool reported = false;
  for (const TUserMessage& m : FWeb->PageMessages()) {
    if (m.Name != bp::kMsgRequestHeaders) continue;
    ASSERT_TRUE(g_variant_is_of_type(m.Params, G_VARIANT_TYPE(bp::kRequestHeadersType)));
    const char* uri = nullptr;
    GVariantIter* lines = nullptr;
    g_variant_get(m.Params, "(&sa(ss))", &uri, &lines);
    const char* name = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(lines, "(&s&s)", &name, &value))
      if (uri == FAllowed->Url("/with-header.html") && std::string(name) == "X-Test" &&
          std::string(value) == "1")
        reported = true;
    g_variant_iter_free(lines);
  }
  EXPECT_TRUE(reported) << "the page request was not reported with its custom header";

  // A value that would smuggle in a second header is not used; clearing stops the addition.
  FWeb->ClearMessages();
  FWeb->TellPage(bp::kMsgSetCustomHeader,
                 g_variant_new(bp::kSetCustomHeaderType, "X-Test", "2\r\nX-Evil: 1"));
  FWeb->TellPage(bp::kMsgCaptureRequests, g_variant_new(bp::kCaptureRequestsType, FALSE));
  Open(*FAllowed, "/smuggled.html", loaded);
  FWeb->WaitForBridgeCalls(1);
  EXPECT_EQ(HeadOf(*FAllowed, "/smuggled.html").find("X-Evil"), std::string::npos);
  EXPECT_EQ(HeadOf(*FAllowed, "/smuggled.html").find("X-Test"), std::string::npos);
  for (const TUserMessage& m : FWeb->PageMessages()) EXPECT_NE(m.Name, bp::kMsgRequestHeaders);

  FWeb->ClearMessages();
  FWeb->TellPage(bp::kMsgSetCustomHeader, g_variant_new(bp::kSetCustomHeaderType, "", ""));
  Open(*FAllowed, "/cleared.html", loaded);
  FWeb->WaitForBridgeCalls(1);
  EXPECT_EQ(HeadOf(*FAllowed, "/cleared.html").find("X-Test"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
