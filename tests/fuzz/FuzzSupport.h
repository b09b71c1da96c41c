#pragma once
// Helpers of the fuzz targets: splitting an input into fields, a private temporary folder,
// and a property check that stops the run with a message.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Fields of an input are separated by the byte 0x1E; missing fields are empty.
inline constexpr char kFieldSeparator = '\x1E';

inline std::vector<std::string> Fields(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> fields(count);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (size_t i = 0; i < count && start <= in.size(); ++i) {
    const size_t end = i + 1 == count ? in.size() : in.find(kFieldSeparator, start);
    fields[i] = std::string(in.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// Bytes taken two at a time as little-endian UTF-16 code units.
inline std::u16string Units(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                   (static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return units;
}

// One folder for the whole run, removed at exit; in memory where possible, so that the
// flushes of every settings write cost little.
inline const std::filesystem::path& TempFolder() {
  static const std::filesystem::path kFolder = [] {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quillon-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    static const std::string kKeep = pattern;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kKeep, ec);
    });
    return std::filesystem::path(pattern);
  }();
  return kFolder;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "PROPERTY FAILED %s:%d: %s\n", file, line, what);
  abort();
}

}  // namespace fuzz

// A property of the unit under test; a failure stops the run like a crash.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : fuzz::Fail(__FILE__, __LINE__, #condition))
