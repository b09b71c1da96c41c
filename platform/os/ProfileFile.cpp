/*
 * Reads and writes profile files in the encoding their byte-order mark tells. Decode splits the
 * bytes once; after that, lookups and edits work on the text in its own encoding, and only names
 * and values are converted from and to the program's UTF-8. Reads go through a TProfileSnapshot,
 * which answers from memory. Writes check their input first, then edit the decoded text inside
 * RewriteFileAtomically's callback, so an entry that is refused leaves the file alone.
 */
#include "ProfileFile.h"

#include <optional>

#include "AtomicFile.h"
#include "ProfileText.h"
#include "Utf16.h"

namespace quillon {
namespace {

enum class TEncoding { Utf8, Utf16Le, Utf16Be };

// A profile file split into its byte-order mark, its text and, for UTF-16, an odd
// last byte that is no code unit (kept so that a write does not drop it).
struct TDecoded {
  // Encoding tells which text is filled, Utf8 or Utf16; the other stays empty. Bom keeps the
  // mark's own bytes, so a write puts back exactly what was there, or nothing.
  TEncoding Encoding = TEncoding::Utf8;
  std::string Bom;
  std::string Utf8;
  std::u16string Utf16;
  std::string OddTail;
};

// Never fails: bytes without a known mark are taken as UTF-8 without a check, and empty input
// gives empty UTF-8 text.
TDecoded Decode(const std::string& bytes) {
  TDecoded d;
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    d.Encoding = bytes[0] == '\xFF' ? TEncoding::Utf16Le : TEncoding::Utf16Be;
    d.Bom = bytes.substr(0, 2);
    // The division rounds down: a file of 7 bytes has 5 after the mark, so 2 units, and the byte
    // at offset 6 becomes OddTail.
    const size_t units = (bytes.size() - 2) / 2;
    d.Utf16.resize(units);
    for (size_t i = 0; i < units; ++i) {
      // The cast keeps a byte from 0x80 on from turning negative where char is signed, which would
      // spoil the other half of the unit.
      const auto b0 = static_cast<unsigned char>(bytes[2 + 2 * i]);
      const auto b1 = static_cast<unsigned char>(bytes[3 + 2 * i]);
      d.Utf16[i] =
          d.Encoding == TEncoding::Utf16Le ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    }
    d.OddTail = bytes.substr(2 + 2 * units);
  } else if (starts("\xEF\xBB\xBF")) {
    d.Bom = bytes.substr(0, 3);
    d.Utf8 = bytes.substr(3);
  } else {
    d.Utf8 = bytes;
  }
  return d;
}

// The reverse of Decode: the mark, the units in the file's byte order, then the odd byte, so
// unchanged text gives back the same bytes.
std::string EncodeUtf16(const TDecoded& d, std::u16string_view text) {
  std::string bytes = d.Bom;
  bytes.reserve(d.Bom.size() + text.size() * 2 + d.OddTail.size());
  for (const char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    if (d.Encoding == TEncoding::Utf16Le) {
      bytes += lo;
      bytes += hi;
    } else {
      bytes += hi;
      bytes += lo;
    }
  }
  return bytes + d.OddTail;
}

// The text as a C string would carry it: up to its first NUL.
std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// A value of 2048 units or more keeps its first 2047, or 2046 when the last one kept would be the
// first half of a pair.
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
  // More than 2047 bytes may still fit: 1500 two-byte characters take 3000 bytes but 1500 units,
  // and are returned uncut. The original bytes are returned then, not a converted copy.
  const std::u16string units = Utf8ToUtf16(value);
  if (units.size() <= kProfileValueMax) return value;
  return Utf16ToUtf8(CutToMax(units));
}

// Relies on the round trip: bytes that are not valid UTF-8 do not survive the conversion to UTF-16
// and back, so the result differs from s.
bool IsUtf8(std::string_view s) {
  return Utf16ToUtf8(Utf8ToUtf16(s)) == s;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The length 3 is given because a view made from the literal alone would end before its NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// When the read fails both texts stay empty and FRefusal holds the cause, which String and Section
// test first. The mark and odd byte are dropped, as a snapshot is never written back.
TProfileSnapshot::TProfileSnapshot(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadWholeFile(file, &FRefusal);
  if (!bytes) return;
  TDecoded d = Decode(*bytes);
  FUtf16 = d.Encoding != TEncoding::Utf8;
  FUtf8Text = std::move(d.Utf8);
  FUtf16Text = std::move(d.Utf16);
}

std::string TProfileSnapshot::String(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  section = UpToNul(section);
  key = UpToNul(key);
  // A UTF-16 file is searched as UTF-16, as a write searches it, so both find the same line.
  if (FRefusal == TOpenRefusal::None) {
    // A key that is present but empty still counts as found and returns "", not def.
    if (!FUtf16) {
      if (auto value = FindProfileValue(FUtf8Text, section, key))
        return CutToMax(std::move(*value));
    } else if (auto value = FindProfileValue(FUtf16Text, Utf8ToUtf16(section), Utf8ToUtf16(key))) {
      return Utf16ToUtf8(CutToMax(std::move(*value)));
    }
  }
  // The default follows the rules of a stored value as to NUL and length, but loses only spaces at
  // its end: "  ab  " becomes "  ab".
  def = UpToNul(def);
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return CutToMax(std::string(def));
}

std::vector<std::pair<std::string, std::string>> TProfileSnapshot::Section(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (FRefusal != TOpenRefusal::None) return entries;
  section = UpToNul(section);
  if (!FUtf16) {
    entries = ProfileSectionEntries(FUtf8Text, section);
    for (auto& entry : entries) entry.second = CutToMax(std::move(entry.second));
  } else {
    // Only values are cut to the maximum; names are returned at full length.
    for (auto& [name, value] : ProfileSectionEntries(FUtf16Text, Utf8ToUtf16(section))) {
      entries.emplace_back(Utf16ToUtf8(name), Utf16ToUtf8(CutToMax(std::move(value))));
    }
  }
  return entries;
}

// Opens and decodes the file at each call; for many keys, one TProfileSnapshot saves the repeated
// reads.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::filesystem::path& file) {
  return TProfileSnapshot(file).String(section, key, def);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(
    std::string_view section, const std::filesystem::path& file) {
  return TProfileSnapshot(file).Section(section);
}

std::string_view RefusalCause(TProfileWriteRefusal refusal, TTranslator tr) {
  switch (refusal) {
    case TProfileWriteRefusal::File:
      return tr("the file cannot be written");
    case TProfileWriteRefusal::FolderNotWritable:
      return tr("the folder is not writable");
    case TProfileWriteRefusal::NotRegularFile:
      return OpenRefusalCause(TOpenRefusal::NotRegularFile, tr);
    case TProfileWriteRefusal::TooLarge:
      return OpenRefusalCause(TOpenRefusal::TooLarge, tr);
    case TProfileWriteRefusal::LinkNotFollowed:
      return OpenRefusalCause(TOpenRefusal::LinkNotFollowed, tr);
    case TProfileWriteRefusal::Name:
      return tr("the section or key name cannot be stored");
    case TProfileWriteRefusal::ValueNul:
      return tr("the value holds U+0000, which the file cannot hold");
    case TProfileWriteRefusal::ValueLineBreak:
      return tr("the value holds a line break, which the file cannot hold");
    case TProfileWriteRefusal::ValueNotText:
      return tr("the value is not valid UTF-8 text");
  }
  // Reached only by a number that is no enumerator, since each case above returns.
  return "unknown";
}

std::optional<TProfileWriteRefusal> WriteProfileStrings(
    std::string_view section,
    const std::vector<std::pair<std::string_view, std::string_view>>& entries,
    const std::filesystem::path& file) {
  if (HasLineBreakOrNul(section)) return TProfileWriteRefusal::Name;
  for (const auto& [key, value] : entries) {
    if (HasLineBreakOrNul(key)) return TProfileWriteRefusal::Name;
    // The NUL test comes first because HasLineBreakOrNul matches both; the other way round a NUL
    // would be reported as a line break.
    if (value.find('\0') != std::string_view::npos) return TProfileWriteRefusal::ValueNul;
    if (HasLineBreakOrNul(value)) return TProfileWriteRefusal::ValueLineBreak;
  }

  // Set by the callback when an entry stops the rewrite. The callback can only return nothing, so
  // the cause leaves it through this variable.
  std::optional<TProfileWriteRefusal> refusal;
  TRewriteFailure failure = TRewriteFailure::None;
  const bool written = RewriteFileAtomically(
      file,
      [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        // A new file is UTF-8 text with "\n" line ends.
        const TDecoded d = Decode(current.value_or(std::string()));
        // Values go into a UTF-8 file as the bytes they are, without the IsUtf8 test that the
        // UTF-16 branch needs before it converts.
        if (d.Encoding == TEncoding::Utf8) {
          std::string text = d.Utf8;
          for (const auto& [key, value] : entries) {
            auto changed = SetProfileValue(text, section, key, value);
            if (!changed) {
              refusal = TProfileWriteRefusal::Name;
              return std::nullopt;
            }
            // Each entry edits the result of the one before, so with {a, 1} and {a, 2} the file
            // ends up with a=2. Nothing is handed back until all have succeeded.
            text = std::move(*changed);
          }
          return d.Bom + text;
        }
        // Tested before the conversion, which would otherwise store a changed name. The same holds
        // for each key and value below.
        if (!IsUtf8(section)) {
          refusal = TProfileWriteRefusal::Name;
          return std::nullopt;
        }
        std::u16string text = d.Utf16;
        for (const auto& [key, value] : entries) {
          if (!IsUtf8(key)) {
            refusal = TProfileWriteRefusal::Name;
            return std::nullopt;
          }
          if (!IsUtf8(value)) {
            refusal = TProfileWriteRefusal::ValueNotText;
            return std::nullopt;
          }
          auto changed =
              SetProfileValue(text, Utf8ToUtf16(section), Utf8ToUtf16(key), Utf8ToUtf16(value));
          if (!changed) {
            refusal = TProfileWriteRefusal::Name;
            return std::nullopt;
          }
          text = std::move(*changed);
        }
        return EncodeUtf16(d, text);
      },
      &failure);
  if (written) return std::nullopt;
  // A cause named by the rewrite itself goes before the callback's; when neither names one, the
  // answer is File.
  switch (failure) {
    case TRewriteFailure::FolderNotWritable:
      return TProfileWriteRefusal::FolderNotWritable;
    case TRewriteFailure::NotRegularFile:
      return TProfileWriteRefusal::NotRegularFile;
    case TRewriteFailure::TooLarge:
      return TProfileWriteRefusal::TooLarge;
    case TRewriteFailure::LinkNotFollowed:
      return TProfileWriteRefusal::LinkNotFollowed;
    default:
      break;
  }
  return refusal.value_or(TProfileWriteRefusal::File);
}

std::optional<TProfileWriteRefusal> WriteProfileString(std::string_view section,
                                                       std::string_view key, std::string_view value,
                                                       const std::filesystem::path& file) {
  return WriteProfileStrings(section, {{key, value}}, file);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file) {
  return !WriteProfileString(section, key, value, file).has_value();
}

}  // namespace quillon
