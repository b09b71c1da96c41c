#pragma once
// Which custom request header the extension may add.
#include <string_view>

namespace quillon::bridge {

// True when both parts are non-empty, the name is an HTTP token and the value holds no
// control character other than tab (so no header can be smuggled in with a line break).
bool IsUsableCustomHeader(std::string_view name, std::string_view value);

}  // namespace quillon::bridge
