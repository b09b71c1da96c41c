#pragma once
// The line rules of profile (INI) text, on text already in memory. Both UTF-8 text
// (char) and UTF-16 text (char16_t) are handled by the same rules, code unit by
// code unit, so an edit never re-encodes a line it does not change.
//
// Lines end at CR LF, LF or a lone CR. A line, less leading blanks, is a section header when it
// starts with '[' and holds a ']' (the name is what lies between '[' and the last ']', less
// blanks), a comment when it starts with ';', a key when it holds '=' (name and value are the
// trimmed texts before and after the first '='), and otherwise ignored. Lines
// before the first header belong to no named section. Names match without regard
// to ASCII case; of two equal sections or keys the first one counts.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

// The value of [section] key with one pair of enclosing quotes (" or ') dropped,
// or nothing when the section or the key is missing.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);
std::optional<std::u16string> FindProfileValue(std::u16string_view text,
                                               std::u16string_view section,
                                               std::u16string_view key);

// The keys of [section] in file order with their values as FindProfileValue gives
// them; a repeated key name is listed once, with its first value.
std::vector<std::pair<std::string, std::string>> ProfileSectionEntries(std::string_view text,
                                                                       std::string_view section);
std::vector<std::pair<std::u16string, std::u16string>> ProfileSectionEntries(
    std::u16string_view text, std::u16string_view section);

// The text with [section] key set to value: the key's line is rewritten as
// "name=value", a missing key is added after the last key of its section, a
// missing section is added at the end. Every other line stays as it was; added
// lines end like the text's first line (CR LF, LF or CR). Nothing when the names or the value
// cannot be stored on one line (empty or multi-line names, a key starting with '[' or ';' or
// holding '=', a value holding a line break).
std::optional<std::string> SetProfileValue(std::string_view text, std::string_view section,
                                           std::string_view key, std::string_view value);
std::optional<std::u16string> SetProfileValue(std::u16string_view text, std::u16string_view section,
                                              std::u16string_view key, std::u16string_view value);

}  // namespace quillon
