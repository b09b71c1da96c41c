// Origins of addresses, compared with what browsers give as location.origin.
#include <gtest/gtest.h>

#include "Origin.h"

namespace {

using quillon::IsAllowedOrigin;
using quillon::OriginOf;

// Scheme and host come out in lower case, and a port equal to the scheme's default is dropped
// after it is read as a number, so 0080 counts as 80. User names go, up to the last @.
TEST(Origin, SerializesLikeLocationOrigin) {
  // Expected texts are those a browser's URL parser gives; empty stands for an
  // address without an http(s) origin.
  struct TCase {
    // Numeric hosts are read as browsers read them. 2130706433 is 127 * 2^24 + 1, giving the bytes
    // 127, 0, 0, 1. A leading 0 means octal, so 0177 is 127 and 08 is invalid.
    const char* Url;
    const char* Origin;
  } cases[] = {
      {"http://127.0.0.1:8080/wechat/mdbadmin/index.html", "http://127.0.0.1:8080"},
      {"HTTP://Example.COM/", "http://example.com"},
      {"https://example.com:443/x", "https://example.com"},
      {"http://example.com:80", "http://example.com"},
      {"http://example.com:443", "http://example.com:443"},
      {"https://example.com:80", "https://example.com:80"},
      {"http://example.com:0080/", "http://example.com"},
      {"http://example.com:/", "http://example.com"},
      {"http://user:pw@example.com:81/?q#f", "http://example.com:81"},
      {"http://a@b@example.com/", "http://example.com"},
      {"http://example.com?x", "http://example.com"},
      {"http://example.com#x", "http://example.com"},
      {"http:\\\\example.com\\path", "http://example.com"},
      {"http:example.com", "http://example.com"},
      {"http:/example.com", "http://example.com"},
      {"  http://example.com ", "http://example.com"},
      {"http://exa\tmple.com", "http://example.com"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"http://0177.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1./", "http://127.0.0.1"},
      {"http://0x/", "http://0.0.0.0"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]"},
      {"http://[::]/", "http://[::]"},
      {"http://[1::]/", "http://[1::]"},
      {"http://example.com./", "http://example.com."},
      {"http://%65xample.com/", "http://example.com"},
      {"http://ex%41mple.com/", "http://example.com"},
      {"blob:https://example.com/uuid", "https://example.com"},
      {"blob:file:///x", ""},
      {"BLOB: https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:blob:https://example.com/uuid", ""},
      {"file:///tmp/a.html", ""},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"javascript:alert(1)", ""},
      // Only http and https pages are served to the bridge.
      {"ws://example.com", ""},
      {"ftp://example.com", ""},
      {"", ""},
      {"example.com", ""},
      {"/path", ""},
      {"http://", ""},
      {"http:///", ""},
      {"http://:80/", ""},
      {"http://user@/", ""},
      {"http://exa mple.com", ""},
      {"http://example.com:65536", ""},
      {"http://example.com:65535", "http://example.com:65535"},
      {"http://example.com:8a", ""},
      {"http://[::1/", ""},
      {"http://[1::2::3]/", ""},
      {"http://[::1.2.3]/", ""},
      {"http://[::1.2.3.4]/", "http://[::102:304]"},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://08/", ""},
      {"http://foo.09/", ""},
      {"http://999999999999/", ""},
      // Hosts beyond ASCII would need IDNA mapping; they are written in their xn-- form.
      {"http://m\xC3\xBCnchen.de/", ""},
      {"http://a%25b/", ""},
      {"http://a<b/", ""},
      {"http://a_b.example/", "http://a_b.example"},
      {"http://a..b/", "http://a..b"},
      {"http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de"},
  };
  for (const auto& c : cases) {
    // The address is added to the message, as the expected origin alone would not tell which row
    // failed; many rows share one.
    EXPECT_EQ(OriginOf(c.Url), c.Origin) << c.Url;
  }
}

// Each "blob:" prefix once made another parse of the rest: 40,000 of them ran out of memory.
TEST(Origin, DeeplyNestedBlobAddressesHaveNoOrigin) {
  // The text ends in an address that has an origin of its own, so the empty result comes from the
  // nesting: one blob prefix is looked through, a second is not.
  std::string url;
  for (int i = 0; i < 40000; ++i) url += "blob:";
  url += "https://example.com/";
  EXPECT_EQ(OriginOf(url), "");
  // A single prefix with a very long rest that has no scheme. It checks that length alone is
  // handled as well as depth.
  EXPECT_EQ(OriginOf("blob:" + std::string(200000, 'x')), "");
}

// The comparison is on the whole text. The list holds origins already in serialized form, so the
// caller passes an address through OriginOf first, as the second check does with upper case and an
// explicit default port.
TEST(Origin, AllowedOnlyOnExactMatch) {
  const std::vector<std::string> allowed = {"http://127.0.0.1:8080", "https://example.com"};
  EXPECT_TRUE(IsAllowedOrigin("http://127.0.0.1:8080", allowed));
  EXPECT_TRUE(IsAllowedOrigin(OriginOf("HTTPS://EXAMPLE.COM:443/login"), allowed));
  EXPECT_FALSE(IsAllowedOrigin("http://127.0.0.1", allowed));
  // A trailing slash makes it an address, not an origin, and it no longer equals the entry.
  EXPECT_FALSE(IsAllowedOrigin("http://127.0.0.1:8080/", allowed));
  // Starts with an allowed origin, so a comparison by prefix would let it in.
  EXPECT_FALSE(IsAllowedOrigin("https://example.com.evil.test", allowed));
  // "null" is what browsers give as the origin of a page that has none.
  EXPECT_FALSE(IsAllowedOrigin("null", allowed));
  EXPECT_FALSE(IsAllowedOrigin("", allowed));
  // OriginOf returns an empty text when there is no origin, so empty is refused even if the list
  // itself holds an empty entry.
  EXPECT_FALSE(IsAllowedOrigin("", {""}));
  EXPECT_FALSE(IsAllowedOrigin("http://127.0.0.1:8080", {}));
}

// What a web process claims is shown as itself only when it is an origin, else escaped on one
// line, never longer than a short excerpt.
TEST(Origin, ClaimsAreShownCheckedOnOneLine) {
  struct TCase {
    std::string Claim;
    std::string Shown;
  };
  const std::vector<TCase> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://example.com", "https://example.com"},
      {"", ""},
      {"null", "null"},
      {"http://a.test\nquillon-WARNING **: FORGED",
       "(not an origin: \"http://a.test\\x0aquillon-WARNING **: FORGED\")"},
      {std::string("http://a.test\0b", 15), "(not an origin: \"http://a.test\\x00b\")"},
      {"HTTP://EXAMPLE.COM", "(not an origin: \"HTTP://EXAMPLE.COM\")"},
      {"http://example.com/path", "(not an origin: \"http://example.com/path\")"},
      {"caf\xc3\xa9 \xe2\x80\xa8\xff", "(not an origin: \"caf\xc3\xa9 \\xe2\\x80\\xa8\\xff\")"},
      {std::string(10240, 'z'),
       "(not an origin: \"" + std::string(40, 'z') + "... (10240 bytes)\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quillon::ShownOrigin(c.Claim), c.Shown) << c.Claim.size();
}

}  // namespace
