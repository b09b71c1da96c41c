// Origins of addresses. Input: any text. An origin read again gives itself; a blob:
// address has the origin of the address inside it or none.
#include "FuzzSupport.h"
#include "Origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string origin = quillon::OriginOf(url);
  if (origin.empty()) {
    FUZZ_CHECK(!quillon::IsAllowedOrigin(origin, {origin}));
    return 0;
  }
  FUZZ_CHECK(quillon::OriginOf(origin) == origin);
  FUZZ_CHECK(quillon::OriginOf(origin + "/path?q#f") == origin);
  FUZZ_CHECK(quillon::IsAllowedOrigin(origin, {"x", origin}));
  const std::string blob = quillon::OriginOf("blob:" + url);
  FUZZ_CHECK(blob == origin || blob.empty());
  return 0;
}
