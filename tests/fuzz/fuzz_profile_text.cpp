// Profile text rules on text in memory (UTF-8 and UTF-16). Input: text, section, key and
// value, separated by 0x1E. A value set reads back as set, a second identical set changes
// nothing, and the other keys of the section keep their values.
#include "FuzzSupport.h"
#include "ProfileText.h"
#include "Utf16.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Whether a read gives the value back unchanged: no blanks around it, no enclosing quotes.
bool ReadsBackWhole(std::string_view v) {
  if (!v.empty() && (IsBlank(v.front()) || IsBlank(v.back()))) return false;
  return !(v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillon;
  const auto f = fuzz::Fields(data, size, 4);
  const std::string &text = f[0], &section = f[1], &key = f[2], &value = f[3];

  static_cast<void>(FindProfileValue(text, section, key));
  const auto before = ProfileSectionEntries(text, section);
  const auto set = SetProfileValue(text, section, key, value);
  if (set) {
    if (ReadsBackWhole(value)) FUZZ_CHECK(FindProfileValue(*set, section, key) == value);
    FUZZ_CHECK(SetProfileValue(*set, section, key, value) == set);
    const auto after = ProfileSectionEntries(*set, section);
    for (const auto& [name, old_value] : before) {
      if (Lower(name) == Lower(Trimmed(key))) continue;
      bool kept = false;
      for (const auto& [n, v] : after) kept = kept || (n == name && v == old_value);
      FUZZ_CHECK(kept);
    }
  }

  // The same rules on UTF-16 text give the same answers for the same (valid) text.
  const std::u16string wide = Utf8ToUtf16(text);
  if (Utf16ToUtf8(wide) == text) {
    const auto found = FindProfileValue(wide, Utf8ToUtf16(section), Utf8ToUtf16(key));
    const auto narrow = FindProfileValue(text, section, key);
    if (Utf16ToUtf8(Utf8ToUtf16(section)) == section && Utf16ToUtf8(Utf8ToUtf16(key)) == key) {
      FUZZ_CHECK(found.has_value() == narrow.has_value());
      if (found) FUZZ_CHECK(Utf16ToUtf8(*found) == *narrow);
    }
    const auto set16 =
        SetProfileValue(wide, Utf8ToUtf16(section), Utf8ToUtf16(key), Utf8ToUtf16(value));
    FUZZ_CHECK(set16.has_value() == set.has_value());
  }
  static_cast<void>(ProfileSectionEntries(fuzz::Units(text), fuzz::Units(section)));
  return 0;
}
