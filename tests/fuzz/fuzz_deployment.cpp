// The deployment file. Input: the file's bytes. Loading never fails; allowed origins are
// distinct and in their serialised form; a password key is 8 decimal digits.
#include "Deployment.h"
#include "FuzzSupport.h"
#include "Origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = fuzz::TempFolder() / "Deployment.ini";
  fuzz::WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
  const quillon::TDeployment d = quillon::TDeployment::Load(file);
  for (size_t i = 0; i < d.AllowedOrigins.size(); ++i) {
    const std::string& origin = d.AllowedOrigins[i];
    FUZZ_CHECK(!origin.empty() && quillon::OriginOf(origin) == origin);
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(d.AllowedOrigins[j] != origin);
  }
  if (d.PasswordKey) {
    FUZZ_CHECK(d.PasswordKey->size() == 8);
    for (char c : *d.PasswordKey) FUZZ_CHECK(c >= '0' && c <= '9');
  }
  for (const auto& [n, device] : d.DisplayDevices) {
    FUZZ_CHECK(n > 0 && !device.empty());
    FUZZ_CHECK(d.DisplayDevice(n) == device);
  }
  FUZZ_CHECK(!d.DisplayDevice(0));
  return 0;
}
