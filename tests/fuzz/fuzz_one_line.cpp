// Outside text as one line of the log, and claimed origins as shown. Input: any bytes. The line
// is valid UTF-8 without control characters or line separators and stays short; a shown origin
// is the claim itself only when the claim is an origin.
#include <glib.h>

#include "FuzzSupport.h"
#include "OneLine.h"
#include "Origin.h"

namespace {

bool IsOneLine(const std::string& line) {
  if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) return false;
  for (const char* p = line.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string line = quillon::OneLine(text, 40);
  FUZZ_CHECK(line.size() == std::string(line.c_str()).size());
  FUZZ_CHECK(IsOneLine(line));
  FUZZ_CHECK(line.size() <= 4 * 40 + 40);
  const std::string shown = quillon::ShownOrigin(text);
  FUZZ_CHECK(IsOneLine(shown));
  FUZZ_CHECK(shown.size() <= 300);
  if (shown == text) FUZZ_CHECK(text.empty() || text == "null" || quillon::OriginOf(text) == text);
  return 0;
}
