#include "LoginMemory.h"

#include <algorithm>

#include "JsStringLiteral.h"
#include "JsonMembers.h"
#include "ProfileFile.h"
#include "Utf16.h"
#include "des_unit.h"

namespace quillon {
namespace {

// document.getElementById("<id>").value="<value>";
std::string FillStatement(const char* elementId, const std::string& value) {
  return "document.getElementById(" + JsStringLiteral(elementId) +
         ").value=" + JsStringLiteral(value) + ";";
}

// location.origin==="<a>"||location.origin==="<b>", or false. Plain string
// comparisons: nothing the page's own script could have replaced is called.
std::string OriginCondition(const std::vector<std::string>& allowedOrigins) {
  std::string condition;
  for (const std::string& origin : allowedOrigins) {
    if (origin.empty() || origin == "null") continue;
    if (!condition.empty()) condition += "||";
    condition += "location.origin===" + JsStringLiteral(origin);
  }
  return condition.empty() ? "false" : condition;
}

// Why `value` cannot be stored whole in a settings line (in tr's language), or nothing when it
// can.
std::optional<std::string> CodeProblem(const std::string& value, TTranslator tr) {
  if (value.find('\0') != std::string::npos) return tr("it holds U+0000");
  if (value.find_first_of("\r\n") != std::string::npos) return tr("it holds a line break");
  if (value.size() > kProfileValueMax && Utf8ToUtf16(value).size() > kProfileValueMax)
    return FormatText(tr("it is longer than %zu characters"), kProfileValueMax);
  return std::nullopt;
}

// The codes of the JSON text; an empty one is not written.
struct TLoginCodes {
  std::string User;
  std::string Auth;
};

// Reads the codes and refuses the login when one of them cannot be stored whole, before
// anything is written.
TLoginCodes CheckedCodes(const TJsonMembers& members) {
  TLoginCodes codes{members.Text("usercode"), members.Text("authcode")};
  const struct {
    const char* Refusal;
    const std::string& Value;
  } checks[] = {{N_("The user code cannot be stored: %s"), codes.User},
                {N_("The authorisation code cannot be stored: %s"), codes.Auth}};
  for (const auto& c : checks) {
    if (CodeProblem(c.Value, SourceText)) {
      throw LocalError<ELoginMemoryException>([&](TTranslator tr) {
        return FormatText(tr(c.Refusal), CodeProblem(c.Value, tr)->c_str());
      });
    }
  }
  return codes;
}

// The stored form of `password`, or empty when none is to be stored. Throws EDesException or
// ELoginMemoryException for a password that cannot be stored whole.
std::string CipheredPassword(const std::string& password,
                             const std::optional<std::string>& passwordKey) {
  if (password.empty() || !IsUsablePasswordKey(passwordKey)) return {};
  const std::u16string plain = Utf8ToUtf16(password);
  const std::u16string key = Utf8ToUtf16(*passwordKey);
  const std::u16string hex = DesEncryptHex(plain, key);
  if (DesDecryptHex(hex, key) != plain) {
    throw LocalError<ELoginMemoryException>([](TTranslator tr) -> std::string {
      return tr("The password cannot be stored: it holds a character the cipher cannot keep");
    });
  }
  if (hex.size() > kProfileValueMax) {
    throw LocalError<ELoginMemoryException>([](TTranslator tr) {
      return FormatText(tr("The password cannot be stored: it is longer than %zu characters"),
                        kProfileValueMax / 16 * 8);
    });
  }
  return Utf16ToUtf8(hex);
}

}  // namespace

bool IsUsablePasswordKey(const std::optional<std::string>& key) {
  return key.has_value() && key->size() == 8 &&
         std::all_of(key->begin(), key->end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FillLoginForm(const TIniprocess& ini, const std::optional<std::string>& passwordKey,
                          const std::vector<std::string>& allowedOrigins) {
  std::string fill = FillStatement("AuthCode", ini.AuthCode());
  fill += FillStatement("UserCode", ini.UserCode());
  const std::string stored = ini.UserPass();
  if (!stored.empty() && IsUsablePasswordKey(passwordKey)) {
    const std::u16string password = DesDecryptHex(Utf8ToUtf16(stored), Utf8ToUtf16(*passwordKey));
    fill += FillStatement("UserPassword", Utf16ToUtf8(password));
  }
  // "void 0" keeps the password out of the script's result value.
  return "if(" + OriginCondition(allowedOrigins) + "){" + fill + "}void 0;";
}

void StoreLoginFromJson(TIniprocess& ini, std::string_view json) {
  const TLoginCodes codes = CheckedCodes(TJsonMembers(json));
  ini.SetLogin(codes.User, codes.Auth, "");
}

void StoreLoginWithPasswordFromJson(TIniprocess& ini, std::string_view json,
                                    const std::optional<std::string>& passwordKey) {
  const TJsonMembers members(json);
  const TLoginCodes codes = CheckedCodes(members);
  const std::string stored = CipheredPassword(members.Text("userpass"), passwordKey);
  ini.SetLogin(codes.User, codes.Auth, stored);
}

}  // namespace quillon
