// Reading bridge messages from parameter blocks built as the page extension builds them and
// from blocks it never sends.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BridgeMessage.h"
#include "BridgeProtocol.h"

namespace {

using namespace std::string_literals;
using quillon::BridgeMessageOf;
using quillon::TBridgeMessage;

// An "aay" argument list holding the texts as bytes without a terminating NUL.
GVariant* ArgumentList(const std::vector<std::string>& texts) {
  // The size is passed with the pointer, so a NUL inside a text doesn't end it. Each entry is a
  // floating reference that the array built below takes over, so nothing is released here.
  std::vector<GVariant*> entries;
  for (const std::string& t : texts)
    entries.push_back(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, t.data(), t.size(), 1));
  // The element type is given outright because an empty list has no entry to infer it from; the
  // result is itself floating.
  return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, entries.data(), entries.size());
}

// Takes the floating parameters as a received message holds them, and reads them.
TBridgeMessage Received(const char* name, GVariant* params) {
  // Sinking turns the floating reference into one owned here, which the unref below gives back.
  // GLib accepts null in neither call, hence the checks.
  if (params) g_variant_ref_sink(params);
  TBridgeMessage read = BridgeMessageOf(name, params);
  if (params) g_variant_unref(params);
  // The block is already released at this point, so callers can compare only what the message
  // holds by itself.
  return read;
}

struct TCase {
  const char* What;
  const char* Name;
  // A function rather than a stored value, so each call builds a fresh block and a row can be used
  // by more than one test.
  GVariant* (*Params)();
  // No value means that no text was read, which is distinct from an empty text.
  std::optional<std::string> Text;
};

const TCase kCases[] = {
    {"one text", "JSGETPAYMONEY", [] { return ArgumentList({"12.5"}); }, "12.5"},
    {"text with NUL bytes kept whole", "JSSAVEUSERPW",
     [] { return ArgumentList({"{\"userpass\":\"a\0b\"}\0tail"s}); },
     "{\"userpass\":\"a\0b\"}\0tail"s},
    {"only NUL bytes", "JSLOGINBUTTONCLICK", [] { return ArgumentList({"\0\0"s}); }, "\0\0"s},
    {"bytes that are not UTF-8 unchanged", "JSGETPAYMONEY",
     [] { return ArgumentList({"\xff\xfe 1"}); }, "\xff\xfe 1"},
    {"empty text is a text", "JSLOGINBUTTONCLICK", [] { return ArgumentList({""}); }, ""},
    {"entries beyond index 0 dropped", "JSGETPAYMONEY",
     [] {
       // Three entries go in and only "3" is expected back.
       return ArgumentList({"3", "4", "5"});
     },
     "3"},
    {"empty list", "JSPAYBUTTONCLICK", [] { return ArgumentList({}); }, std::nullopt},
    {"no parameters", "JSCANCELPAY", [] { return static_cast<GVariant*>(nullptr); }, std::nullopt},
    {"string list is another type", "JSGETPAYMONEY",
     [] {
       // This builds type "as", whose entries are strings, where the reader expects "aay".
       const char* texts[] = {"12.5"};
       return g_variant_new_strv(texts, 1);
     },
     std::nullopt},
    {"single string", "JSGETPAYMONEY", [] { return g_variant_new_string("12.5"); }, std::nullopt},
    {"single byte array", "JSGETPAYMONEY",
     [] { return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "12.5", 4, 1); }, std::nullopt},
    {"tuple holding the list", "JSGETPAYMONEY",
     [] {
       // The tuple takes over the floating list, so only the tuple is released later.
       GVariant* list = ArgumentList({"12.5"});
       return g_variant_new_tuple(&list, 1);
     },
     std::nullopt},
    {"hello's parameters", quillon::bridge::kMsgHello,
     [] { return g_variant_new("(tu)", guint64{7}, quillon::bridge::kProtocolVersion); },
     std::nullopt},
};

TEST(BridgeMessage, ReadsNameAndTextAtIndexZero) {
  for (const TCase& c : kCases) {
    // All rows share the same assertions, so the trace tells which row failed.
    SCOPED_TRACE(c.What);
    const TBridgeMessage read = Received(c.Name, c.Params());
    EXPECT_EQ(read.Name, c.Name);
    EXPECT_EQ(read.Text, c.Text);
  }
}

TEST(BridgeMessage, NameIsTakenAsSent) {
  // Wrong case, a trailing space, an empty name and a non-ASCII ending must all come back
  // unaltered: reading neither normalises nor rejects a name.
  for (const char* name : {"jsgetpaymoney", "JSGETPAYMONEY ", "", "JSGETPAYMONEY\xc3\xa9"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Received(name, ArgumentList({"1"})).Name, name);
  }
}

TEST(BridgeMessage, NameAndParameterBlockReadAlike) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.What);
    GVariant* params = c.Params();
    // This test calls the reader directly, so it owns and releases the block itself; the row
    // without parameters yields null.
    if (params) g_variant_ref_sink(params);
    const TBridgeMessage read = BridgeMessageOf(c.Name, params);
    if (params) g_variant_unref(params);
    EXPECT_EQ(read.Name, c.Name);
    EXPECT_EQ(read.Text, c.Text);
  }
}

}  // namespace
