#include "LoginMemory.h"

#include <algorithm>

#include "JsStringLiteral.h"
#include "JsonMembers.h"
#include "Utf16.h"
#include "des_unit.h"

namespace quillon {
namespace {

// document.getElementById("<id>").value="<value>";
std::string FillStatement(const char* element_id, const std::string& value) {
  return "document.getElementById(" + JsStringLiteral(element_id) +
         ").value=" + JsStringLiteral(value) + ";";
}

// location.origin==="<a>"||location.origin==="<b>", or false. Plain string
// comparisons: nothing the page's own script could have replaced is called.
std::string OriginCondition(const std::vector<std::string>& allowed_origins) {
  std::string condition;
  for (const std::string& origin : allowed_origins) {
    if (origin.empty() || origin == "null") continue;
    if (!condition.empty()) condition += "||";
    condition += "location.origin===" + JsStringLiteral(origin);
  }
  return condition.empty() ? "false" : condition;
}

// The codes of the JSON text, each written when not empty; UserCode first.
void StoreCodes(TIniprocess& ini, const JsonMembers& members) {
  if (const std::string user = members.Text("usercode"); !user.empty()) ini.SetUserCode(user);
  if (const std::string auth = members.Text("authcode"); !auth.empty()) ini.SetAuthCode(auth);
}

}  // namespace

bool IsUsablePasswordKey(const std::optional<std::string>& key) {
  return key.has_value() && key->size() == 8 &&
         std::all_of(key->begin(), key->end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FillLoginForm(const TIniprocess& ini, const std::optional<std::string>& password_key,
                          const std::vector<std::string>& allowed_origins) {
  std::string fill = FillStatement("AuthCode", ini.AuthCode());
  fill += FillStatement("UserCode", ini.UserCode());
  const std::string stored = ini.UserPass();
  if (!stored.empty() && IsUsablePasswordKey(password_key)) {
    const std::u16string password = DesDecryptHex(Utf8ToUtf16(stored), Utf8ToUtf16(*password_key));
    fill += FillStatement("UserPassword", Utf16ToUtf8(password));
  }
  // "void 0" keeps the password out of the script's result value.
  return "if(" + OriginCondition(allowed_origins) + "){" + fill + "}void 0;";
}

void StoreLoginFromJson(TIniprocess& ini, std::string_view json) {
  StoreCodes(ini, JsonMembers(json));
  ini.SetUserPass("");
}

void StoreLoginWithPasswordFromJson(TIniprocess& ini, std::string_view json,
                                    const std::optional<std::string>& password_key) {
  const JsonMembers members(json);
  StoreCodes(ini, members);
  const std::string password = members.Text("userpass");
  if (password.empty() || !IsUsablePasswordKey(password_key)) {
    ini.SetUserPass("");
    return;
  }
  const std::u16string plain = Utf8ToUtf16(password);
  const std::u16string key = Utf8ToUtf16(*password_key);
  const std::u16string hex = DesEncryptHex(plain, key);
  if (DesDecryptHex(hex, key) != plain) {
    throw ELoginMemoryException(
        "Error: the password holds a character that cannot be stored; it was not saved.");
  }
  ini.SetUserPass(Utf16ToUtf8(hex));
}

}  // namespace quillon
