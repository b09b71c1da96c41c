#pragma once
// Reads the members of a JSON object text as text, for bridge messages.
//
// Only the first complete JSON value of the text is read; whatever follows it
// is ignored. A string member gives its characters (UTF-8, U+0000 kept); a
// member of another type gives its compact JSON text (integers with their own
// digits however long, other numbers as the shortest text that reads back, true,
// false, objects with their members sorted by name); null or a missing member gives empty text. A
// value that is not an object, and a text that cannot be read (bad syntax, invalid UTF-8, nesting
// deeper than kMaxDepth), have no members. Reading never throws on bad input.
#include <map>
#include <string>
#include <string_view>

namespace quillon {

class TJsonMembers {
 public:
  // Deeper nesting is refused, so no later step recurses without bound.
  static constexpr size_t kMaxDepth = 512;

  explicit TJsonMembers(std::string_view text);

  // Whether the first value is an object (false for a text that was refused).
  bool IsObject() const { return FIsObject; }
  // The member's text by exact, case-sensitive name; empty when missing or null.
  std::string Text(std::string_view name) const;

 private:
  bool FIsObject = false;
  std::map<std::string, std::string, std::less<>> FMembers;
};

}  // namespace quillon
