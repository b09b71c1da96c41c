// The page extension inside a real, sandboxed web process: what page calls reach the program,
// from which frames, in which form.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "BridgeProtocol.h"
#include "LocalHttpServer.h"
#include "WebHarness.h"

namespace quillon::test {
namespace {

namespace bp = quillon::bridge;
using Calls = std::vector<BridgeCall>;

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    allowed_ = new LocalHttpServer;
    other_ = new LocalHttpServer;
    web_ = new WebHarness(QUILLON_TEST_EXTENSIONS_DIR,
                          MakeUserData(bp::kProtocolVersion, {allowed_->Origin()}));
  }
  static void TearDownTestSuite() {
    delete web_;
    delete other_;
    delete allowed_;
  }
  void SetUp() override { web_->ClearMessages(); }

  // Serves `body` (script and markup) as a page on `server` and loads it in the view.
  static void Open(LocalHttpServer& server, const std::string& path, const std::string& body) {
    server.Serve(path, "<!doctype html><meta charset=utf-8><body>" + body + "</body>");
    web_->Load(server.Url(path));
  }

  static LocalHttpServer* allowed_;
  static LocalHttpServer* other_;
  static WebHarness* web_;
};

LocalHttpServer* BridgeTest::allowed_ = nullptr;
LocalHttpServer* BridgeTest::other_ = nullptr;
WebHarness* BridgeTest::web_ = nullptr;

// Probes run calls in page script and record any that returned a value or threw.
const std::string kProbe =
    "<script>var bad=[];var d=myextension.delphicallback;"
    "function probe(label,f){try{var r=f();if(r!==undefined)bad.push(label+':returned');}"
    "catch(e){bad.push(label+':threw '+e);}}</script>";

TEST_F(BridgeTest, EachCommandSendsItsMessageWithTheTextOnlyWhereItBelongs) {
  Open(*allowed_, "/commands.html",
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
  EXPECT_EQ(web_->WaitForBridgeCalls(expected.size()), expected);
}

TEST_F(BridgeTest, CallsWithoutAnAcceptedIntegerCmdidSendNothingAndNeverThrow) {
  Open(
      *allowed_, "/rejected.html",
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
  EXPECT_EQ(web_->WaitForBridgeCalls(1), (Calls{{"JSGETPAYMONEY", {"report:"}}}));
}

TEST_F(BridgeTest, TextsArriveWholeAndNonStringsAsEmptyText) {
  Open(*allowed_, "/texts.html",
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
  EXPECT_EQ(web_->WaitForBridgeCalls(expected.size()), expected);
}

TEST_F(BridgeTest, OnlyFramesShowingAnAllowedOriginSendButEveryFrameFindsTheFunction) {
  // Three iframes inside an allowed page: another origin, a sandboxed copy of the page's own
  // origin (an opaque origin) and the page's own origin. Each calls and then reports to the
  // page whether it found the function; the page sends the summary last.
  other_->Serve("/child.html",
                "<script>var f=typeof myextension.delphicallback;"
                "myextension.delphicallback(2003,'from other origin');"
                "parent.postMessage('other:'+f,'*');</script>");
  allowed_->Serve(
      "/child.html",
      "<script>var f=typeof myextension.delphicallback;"
      "myextension.delphicallback(2003,'from '+(self.origin=='null'?'sandbox':'own origin'));"
      "parent.postMessage((self.origin=='null'?'sandbox:':'own:')+f,'*');</script>");
  Open(*allowed_, "/frames.html",
       "<script>var seen=[];addEventListener('message',e=>{seen.push(e.data);"
       "if(seen.length==3)myextension.delphicallback(2003,'seen:'+seen.sort().join());});</script>"
       "<iframe src='" +
           other_->Url("/child.html") +
           "'></iframe>"
           "<iframe sandbox='allow-scripts' src='/child.html'></iframe>"
           "<iframe src='/child.html'></iframe>");
  const Calls calls = web_->WaitForBridgeCalls(2);
  EXPECT_EQ(calls,
            (Calls{{"JSGETPAYMONEY", {"from own origin"}},
                   {"JSGETPAYMONEY", {"seen:other:function,own:function,sandbox:function"}}}));
}

TEST_F(BridgeTest, APageAtAnOriginNotAllowedSendsNothing) {
  // The page calls first, then embeds an allowed frame that sends the closing marker (the
  // program, not the extension, ignores allowed frames inside such a page).
  allowed_->Serve("/marker.html", "<script>myextension.delphicallback(2004,'');</script>");
  Open(*other_, "/other.html",
       kProbe + "<script>self.origin='" + allowed_->Origin() +
           "';"  // a page may overwrite its own view
           "probe('2001',()=>d(2001,''));probe('2003',()=>d(2003,'12.5'));"
           "probe('2005',()=>d(2005,'{}'));document.title=bad.join()||'clean';</script>"
           "<iframe src='" +
           allowed_->Url("/marker.html") + "'></iframe>");
  EXPECT_EQ(web_->WaitForBridgeCalls(1), (Calls{{"JSPAYBUTTONCLICK", {}}}));
  EXPECT_STREQ(webkit_web_view_get_title(web_->View()), "clean");
}

TEST_F(BridgeTest, AFunctionKeptFromAnEarlierDocumentOfTheFrameActsForNobody) {
  // A page at a foreign origin keeps the function of its own iframe, moves that iframe to an
  // allowed page and then calls the kept function: the frame now shows an allowed origin, but
  // the call comes from the earlier document. The allowed page sends the marker afterwards.
  other_->Serve("/blank.html", "<p>blank</p>");
  allowed_->Serve("/target.html",
                  "<script>parent.postMessage('loaded','*');addEventListener('message',"
                  "()=>myextension.delphicallback(2006,''));</script>");
  Open(*other_, "/keeper.html",
       "<iframe src='/blank.html'></iframe><script>var kept;var "
       "frame=document.querySelector('iframe');"
       "frame.onload=()=>{if(kept)return;kept=frames[0].myextension.delphicallback;"
       "frame.src='" +
           allowed_->Url("/target.html") +
           "';};"
           "addEventListener('message',()=>{kept(2003,'stale');frames[0].postMessage('go','*');});"
           "</script>");
  EXPECT_EQ(web_->WaitForBridgeCalls(1), (Calls{{"JSCANCELPAY", {}}}));
}

TEST_F(BridgeTest, ABurstOfCallsArrivesCompleteAndInOrder) {
  constexpr int kCalls = 10000;
  Open(*allowed_, "/burst.html",
       "<script>for(var i=0;i<" + std::to_string(kCalls) +
           ";i++)myextension.delphicallback(2003,String(i));</script>");
  const Calls calls = web_->WaitForBridgeCalls(kCalls);
  ASSERT_EQ(calls.size(), size_t{kCalls});
  for (int i = 0; i < kCalls; ++i)
    ASSERT_EQ(calls[i], (BridgeCall{"JSGETPAYMONEY", {std::to_string(i)}})) << "call " << i;
}

TEST_F(BridgeTest, EveryPageSaysHelloWithItsIdAndTheProtocolVersion) {
  Open(*allowed_, "/hello.html", "<script>myextension.delphicallback(2004,'');</script>");
  web_->WaitForBridgeCalls(1);
  const std::vector<UserMessage>& hellos = web_->Hellos();
  ASSERT_FALSE(hellos.empty());
  for (const UserMessage& hello : hellos) {
    ASSERT_TRUE(hello.params &&
                g_variant_is_of_type(hello.params, G_VARIANT_TYPE(bp::kHelloParamsType)));
    guint64 pageId = 0;
    guint32 version = 0;
    g_variant_get(hello.params, bp::kHelloParamsType, &pageId, &version);
    EXPECT_EQ(pageId, webkit_web_view_get_page_id(web_->View()));
    EXPECT_EQ(version, bp::kProtocolVersion);
  }
}

}  // namespace
}  // namespace quillon::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
