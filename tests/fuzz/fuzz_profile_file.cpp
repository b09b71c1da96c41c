// Profile files on disk, UTF-8 or UTF-16. Input: file bytes, section, key and value,
// separated by 0x1E. A write either stores the value so that a read gives it back (less
// the blanks and quotes a read drops, cut to the read limit) or is refused and leaves the
// file byte for byte as it was.
#include "FuzzSupport.h"
#include "ProfileFile.h"
#include "Utf16.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// What a read of the stored value gives, when it is short enough not to be cut.
std::string AsRead(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillon;
  const auto f = fuzz::Fields(data, size, 4);
  const std::string &bytes = f[0], &section = f[1], &key = f[2], &value = f[3];
  const std::filesystem::path file = fuzz::TempFolder() / "profile.ini";
  fuzz::WriteBytes(file, bytes);

  static_cast<void>(GetPrivateProfileString(section, key, "def", file));
  static_cast<void>(ReadProfileSection(section, file));

  const auto refusal = WriteProfileString(section, key, value, file);
  if (refusal) {
    FUZZ_CHECK(fuzz::ReadBytes(file) == bytes);
    FUZZ_CHECK(!RefusalCause(*refusal).empty());
    return 0;
  }
  const std::string expected = AsRead(value);
  if (Utf8ToUtf16(expected).size() <= kProfileValueMax && section.find('\0') == std::string::npos &&
      key.find('\0') == std::string::npos) {
    FUZZ_CHECK(GetPrivateProfileString(section, key, "def", file) == expected);
  }
  return 0;
}
