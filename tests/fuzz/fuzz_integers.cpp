// Integer texts: the settings file's integer reading and the dialogs' decimal conversion.
// Input: any text. On decimal texts both agree; every result reads back from its decimal
// text.
#include <string>

#include "FuzzSupport.h"
#include "IniInteger.h"
#include "IntegerText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> ini = quillon::ParseIniInteger(text);
  if (ini) FUZZ_CHECK(quillon::ParseIniInteger(std::to_string(*ini)) == ini);

  std::optional<int> converted;
  try {
    converted = quillon::StrToInt(text);
    FUZZ_CHECK(quillon::StrToInt(std::to_string(*converted)) == *converted);
  } catch (const EConvertError& e) {
    // The message is a C string: it ends at a NUL of the text.
    const std::string message = "'" + text + "' is not a valid integer value";
    FUZZ_CHECK(std::string(e.what()) == message.substr(0, message.find('\0')));
  }
  if (text.find_first_of("$xX") == std::string::npos) FUZZ_CHECK(ini == converted);
  return 0;
}
