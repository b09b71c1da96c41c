// The JSON member reader. Input: any text. Reading never throws; an integer member keeps
// its exact digits; a string member gives its characters.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "JsonMembers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quillon::TJsonMembers members(text);
  for (const char* name : {"usercode", "authcode", "userpass", ""}) {
    static_cast<void>(members.Text(name));
  }

  // The input's digits as an integer member, however long.
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9' && !(digits == "0")) digits += c;
  }
  if (!digits.empty()) {
    const std::string number = (size % 2 ? "-" : "") + digits;
    const quillon::TJsonMembers integer("{\"n\":" + number + "}");
    FUZZ_CHECK(integer.Text("n") == (number == "-0" ? "0" : number));
  }

  // The input as a string member: the same characters come back.
  const nlohmann::json asString = nlohmann::json(std::string(text));
  const std::string encoded =
      asString.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
  const quillon::TJsonMembers stringMember("{\"s\":" + encoded + "}");
  FUZZ_CHECK(stringMember.IsObject());
  FUZZ_CHECK(stringMember.Text("s") == nlohmann::json::parse(encoded).get<std::string>());
  return 0;
}
