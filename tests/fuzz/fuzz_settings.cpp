// The settings accessor and the login memory over a real settings file. Input: file
// bytes, a code, a login JSON text and a password key, separated by 0x1E. A code either
// reads back exactly as written or is refused with its cause and the file is unchanged;
// a stored password fills the form with exactly the password sent.
#include "FuzzSupport.h"
#include "JsStringLiteral.h"
#include "JsonMembers.h"
#include "LoginMemory.h"
#include "des_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(data, size, 4);
  const std::string &bytes = f[0], &code = f[1], &json = f[2];
  const std::optional<std::string> key = f[3].empty() ? std::nullopt : std::optional(f[3]);
  TIniprocess ini(fuzz::TempFolder() / "Softconfig.ini");
  fuzz::WriteBytes(ini.FileName(), bytes);

  static_cast<void>(ini.Showcomi());
  static_cast<void>(ini.ShowcomBaud());
  try {
    ini.SetUserCode(code);
    FUZZ_CHECK(ini.UserCode() == code);
    ini.SetAuthCode(code);
    FUZZ_CHECK(ini.AuthCode() == code);
    FUZZ_CHECK(ini.UserCode() == code);
  } catch (const EIniValueException& e) {
    FUZZ_CHECK(fuzz::ReadBytes(ini.FileName()) == bytes);
    FUZZ_CHECK(std::string_view(e.what()).find(": the value ") != std::string_view::npos);
  }

  try {
    quillon::StoreLoginWithPasswordFromJson(ini, json, key);
    const std::string password = quillon::TJsonMembers(json).Text("userpass");
    const std::string script = quillon::FillLoginForm(ini, key, {"http://127.0.0.1"});
    if (!password.empty() && quillon::IsUsablePasswordKey(key)) {
      const std::string fill = "(\"UserPassword\").value=" + quillon::JsStringLiteral(password);
      FUZZ_CHECK(script.find(fill) != std::string::npos);
    } else {
      FUZZ_CHECK(ini.UserPass().empty());
    }
  } catch (const EIniValueException&) {
  } catch (const EDesException&) {
  } catch (const ELoginMemoryException&) {
  }
  return 0;
}
