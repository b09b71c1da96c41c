// File-dialog filters and default extensions. Input: filter text, file name and extension,
// separated by 0x1E. Every description/pattern pair gives one entry with no empty pattern;
// a default extension only ever adds to the name.
#include "FileDialogFilter.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(data, size, 3);
  const auto entries = quillon::ParseFileFilter(f[0]);
  size_t bars = 0;
  for (char c : f[0]) bars += c == '|';
  FUZZ_CHECK(entries.size() == (f[0].empty() ? 0 : (bars + 1) / 2));
  for (const auto& entry : entries) {
    for (const auto& pattern : entry.Patterns) FUZZ_CHECK(!pattern.empty() && pattern != "*.*");
  }
  const std::string named = quillon::WithDefaultExtension(f[1], f[2]);
  FUZZ_CHECK(named.starts_with(f[1]));
  // A name ending in a folder separator is no file name, and an extension holds none.
  if (!f[1].ends_with('/') && f[2].find('/') == std::string::npos)
    FUZZ_CHECK(quillon::WithDefaultExtension(named, f[2]) == named);
  return 0;
}
