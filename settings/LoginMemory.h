#pragma once
// The operator's remembered login: user code and authorisation code in plain
// text, the password enciphered under the deployment's password key, all in
// the settings file. The store operations take the JSON texts that the login
// page sends; FillLoginForm builds the script that fills the page's form.
//
// A login is checked whole before anything is written: a code or password that
// cannot be stored whole (a line break or U+0000 in a code, a character the
// cipher cannot keep, a value too long for a settings line) raises
// ELoginMemoryException naming the cause, or the cipher's EDesException, and
// leaves all three as they were. Errors are not caught here: EIniFileException
// from a settings write that fails (the writes before it stay stored).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "uIniprocess.h"

// Raised instead of storing a login part that would not read back unchanged; the
// message names the part and the cause, never the value, e.g. "The password
// cannot be stored: it holds a character the cipher cannot keep".
class ELoginMemoryException : public quillon::ELocalError {
 public:
  using quillon::ELocalError::ELocalError;
};

namespace quillon {

// A password key is usable when it is exactly 8 ASCII decimal digits. With no
// usable key no password is stored or filled; the codes still are.
bool IsUsablePasswordKey(const std::optional<std::string>& key);

// The script to run in the view's main frame. At the moment it runs it checks
// location.origin against `allowed_origins` (serialized origins such as
// "http://127.0.0.1:8080"; an opaque "null" origin never matches) and fills
// nothing elsewhere. Otherwise it sets the value of the elements "AuthCode",
// "UserCode" and, when a password is stored and the key is usable,
// "UserPassword", in that order; an element the page lacks stops the script
// there. The script's own result is undefined.
// Reads the settings; throws EDesException when the stored password is not
// hexadecimal text (then no script is made).
std::string FillLoginForm(const TIniprocess& ini, const std::optional<std::string>& passwordKey,
                          const std::vector<std::string>& allowedOrigins);

// Writes "usercode" to UserCode and "authcode" to AuthCode, each only when its
// text is not empty, then empties UserPass. Nothing is written when a code
// cannot be stored whole.
void StoreLoginFromJson(TIniprocess& ini, std::string_view json);

// As StoreLoginFromJson, but then writes "userpass" enciphered to UserPass.
// An empty "userpass", or no usable key, empties UserPass. A password that the
// cipher refuses or cannot keep leaves UserPass as it was (the codes are
// already written) and throws.
void StoreLoginWithPasswordFromJson(TIniprocess& ini, std::string_view json,
                                    const std::optional<std::string>& passwordKey);

}  // namespace quillon
