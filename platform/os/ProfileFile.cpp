#include "ProfileFile.h"

#include <optional>

#include "AtomicFile.h"
#include "ProfileText.h"
#include "Utf16.h"

namespace quillon {
namespace {

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

// A profile file split into its byte-order mark, its text and, for UTF-16, an odd
// last byte that is no code unit (kept so that a write does not drop it).
struct Decoded {
  Encoding encoding = Encoding::kUtf8;
  std::string bom;
  std::string utf8;
  std::u16string utf16;
  std::string odd_tail;
};

Decoded Decode(const std::string& bytes) {
  Decoded d;
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    d.encoding = bytes[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    d.bom = bytes.substr(0, 2);
    const size_t units = (bytes.size() - 2) / 2;
    d.utf16.resize(units);
    for (size_t i = 0; i < units; ++i) {
      const auto b0 = static_cast<unsigned char>(bytes[2 + 2 * i]);
      const auto b1 = static_cast<unsigned char>(bytes[3 + 2 * i]);
      d.utf16[i] =
          d.encoding == Encoding::kUtf16Le ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    }
    d.odd_tail = bytes.substr(2 + 2 * units);
  } else if (starts("\xEF\xBB\xBF")) {
    d.bom = bytes.substr(0, 3);
    d.utf8 = bytes.substr(3);
  } else {
    d.utf8 = bytes;
  }
  return d;
}

std::string EncodeUtf16(const Decoded& d, std::u16string_view text) {
  std::string bytes = d.bom;
  bytes.reserve(d.bom.size() + text.size() * 2 + d.odd_tail.size());
  for (const char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    if (d.encoding == Encoding::kUtf16Le) {
      bytes += lo;
      bytes += hi;
    } else {
      bytes += hi;
      bytes += lo;
    }
  }
  return bytes + d.odd_tail;
}

// The text as a C string would carry it: up to its first NUL.
std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

std::u16string CutToMax(std::u16string value) {
  if (value.size() > kProfileValueMax) {
    value.resize(kProfileValueMax);
    // Half a surrogate pair would only become a replacement character.
    if (value.back() >= 0xD800 && value.back() <= 0xDBFF) value.pop_back();
  }
  return value;
}

std::string CutToMax(std::string value) {
  // UTF-8 never takes fewer bytes than UTF-16 takes code units.
  if (value.size() <= kProfileValueMax) return value;
  const std::u16string units = Utf8ToUtf16(value);
  if (units.size() <= kProfileValueMax) return value;
  return Utf16ToUtf8(CutToMax(units));
}

// The file decoded for reading, or nothing when it cannot be read.
std::optional<Decoded> ReadDecoded(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) return std::nullopt;
  return Decode(*bytes);
}

bool IsUtf8(std::string_view s) {
  return Utf16ToUtf8(Utf8ToUtf16(s)) == s;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::filesystem::path& file) {
  section = UpToNul(section);
  key = UpToNul(key);
  // A UTF-16 file is searched as UTF-16, as a write searches it, so both find the same line.
  if (const auto d = ReadDecoded(file)) {
    if (d->encoding == Encoding::kUtf8) {
      if (auto value = FindProfileValue(d->utf8, section, key)) return CutToMax(std::move(*value));
    } else if (auto value = FindProfileValue(d->utf16, Utf8ToUtf16(section), Utf8ToUtf16(key))) {
      return Utf16ToUtf8(CutToMax(std::move(*value)));
    }
  }
  def = UpToNul(def);
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return CutToMax(std::string(def));
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(
    std::string_view section, const std::filesystem::path& file) {
  std::vector<std::pair<std::string, std::string>> entries;
  const auto d = ReadDecoded(file);
  if (!d) return entries;
  section = UpToNul(section);
  if (d->encoding == Encoding::kUtf8) {
    entries = ProfileSectionEntries(d->utf8, section);
    for (auto& entry : entries) entry.second = CutToMax(std::move(entry.second));
  } else {
    for (auto& [name, value] : ProfileSectionEntries(d->utf16, Utf8ToUtf16(section))) {
      entries.emplace_back(Utf16ToUtf8(name), Utf16ToUtf8(CutToMax(std::move(value))));
    }
  }
  return entries;
}

std::string_view RefusalCause(ProfileWriteRefusal refusal, TTranslator tr) {
  switch (refusal) {
    case ProfileWriteRefusal::kFile:
      return tr("the file cannot be written");
    case ProfileWriteRefusal::kFolderNotWritable:
      return tr("the folder is not writable");
    case ProfileWriteRefusal::kNotRegularFile:
      return OpenRefusalCause(TOpenRefusal::NotRegularFile, tr);
    case ProfileWriteRefusal::kTooLarge:
      return OpenRefusalCause(TOpenRefusal::TooLarge, tr);
    case ProfileWriteRefusal::kLinkNotFollowed:
      return OpenRefusalCause(TOpenRefusal::LinkNotFollowed, tr);
    case ProfileWriteRefusal::kName:
      return tr("the section or key name cannot be stored");
    case ProfileWriteRefusal::kValueNul:
      return tr("the value holds U+0000, which the file cannot hold");
    case ProfileWriteRefusal::kValueLineBreak:
      return tr("the value holds a line break, which the file cannot hold");
    case ProfileWriteRefusal::kValueNotText:
      return tr("the value is not valid UTF-8 text");
  }
  return "unknown";
}

std::optional<ProfileWriteRefusal> WriteProfileStrings(
    std::string_view section,
    const std::vector<std::pair<std::string_view, std::string_view>>& entries,
    const std::filesystem::path& file) {
  if (HasLineBreakOrNul(section)) return ProfileWriteRefusal::kName;
  for (const auto& [key, value] : entries) {
    if (HasLineBreakOrNul(key)) return ProfileWriteRefusal::kName;
    if (value.find('\0') != std::string_view::npos) return ProfileWriteRefusal::kValueNul;
    if (HasLineBreakOrNul(value)) return ProfileWriteRefusal::kValueLineBreak;
  }

  std::optional<ProfileWriteRefusal> refusal;
  RewriteFailure failure = RewriteFailure::None;
  const bool written = RewriteFileAtomically(
      file,
      [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        // A new file is UTF-8 text with "\n" line ends.
        const Decoded d = Decode(current.value_or(std::string()));
        if (d.encoding == Encoding::kUtf8) {
          std::string text = d.utf8;
          for (const auto& [key, value] : entries) {
            auto changed = SetProfileValue(text, section, key, value);
            if (!changed) {
              refusal = ProfileWriteRefusal::kName;
              return std::nullopt;
            }
            text = std::move(*changed);
          }
          return d.bom + text;
        }
        if (!IsUtf8(section)) {
          refusal = ProfileWriteRefusal::kName;
          return std::nullopt;
        }
        std::u16string text = d.utf16;
        for (const auto& [key, value] : entries) {
          if (!IsUtf8(key)) {
            refusal = ProfileWriteRefusal::kName;
            return std::nullopt;
          }
          if (!IsUtf8(value)) {
            refusal = ProfileWriteRefusal::kValueNotText;
            return std::nullopt;
          }
          auto changed =
              SetProfileValue(text, Utf8ToUtf16(section), Utf8ToUtf16(key), Utf8ToUtf16(value));
          if (!changed) {
            refusal = ProfileWriteRefusal::kName;
            return std::nullopt;
          }
          text = std::move(*changed);
        }
        return EncodeUtf16(d, text);
      },
      &failure);
  if (written) return std::nullopt;
  switch (failure) {
    case RewriteFailure::FolderNotWritable:
      return ProfileWriteRefusal::kFolderNotWritable;
    case RewriteFailure::NotRegularFile:
      return ProfileWriteRefusal::kNotRegularFile;
    case RewriteFailure::TooLarge:
      return ProfileWriteRefusal::kTooLarge;
    case RewriteFailure::LinkNotFollowed:
      return ProfileWriteRefusal::kLinkNotFollowed;
    default:
      break;
  }
  return refusal.value_or(ProfileWriteRefusal::kFile);
}

std::optional<ProfileWriteRefusal> WriteProfileString(std::string_view section,
                                                      std::string_view key, std::string_view value,
                                                      const std::filesystem::path& file) {
  return WriteProfileStrings(section, {{key, value}}, file);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file) {
  return !WriteProfileString(section, key, value, file).has_value();
}

}  // namespace quillon
