/*
 * Parses and edits INI text through templates over the code unit type, which the public overloads
 * at the end instantiate for char and char16_t. ParseLine classifies one line, ForEachKey walks
 * the lines up to the end of the wanted section, and Find, Entries and Set differ in what they do
 * at each key. Parsed lines are views and offsets into the caller's text, while results are new
 * strings. Set never changes the text in place: it copies the parts around the edit into a new
 * one.
 */
#include "ProfileText.h"

#include <set>

namespace quillon {
namespace {

template <typename C>
using View = std::basic_string_view<C>;
template <typename C>
using Text = std::basic_string<C>;

// The closing 0 ends the array as a C string for find_first_of, so it is not searched for; NUL is
// not a line break here.
template <typename C>
constexpr C kLineBreaks[] = {C('\r'), C('\n'), C(0)};

template <typename C>
bool IsBlank(C c) {
  return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\v') || c == C('\f');
}

template <typename C>
View<C> Trim(View<C> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

template <typename C>
C AsciiLower(C c) {
  return (c >= C('A') && c <= C('Z')) ? C(c - C('A') + C('a')) : c;
}

template <typename C>
bool SameName(View<C> a, View<C> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

template <typename C>
View<C> DropQuotes(View<C> v) {
  // The size test keeps a lone quote from pairing with itself. Blanks inside the quotes survive,
  // as no trim follows: " a " gives a with its two blanks.
  if (v.size() >= 2 && (v.front() == C('"') || v.front() == C('\'')) && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

enum class TLineKind { Other, Comment, Section, Key };

// Name and Value point into the parsed text and are valid only while it lives. For "a=1\r\nb" the
// first line has Begin 0, End 3 and Next 5.
template <typename C>
struct TLine {
  size_t Begin = 0;  // first code unit of the line
  size_t End = 0;    // end of its content: before "\r\n", "\n" or "\r"
  size_t Next = 0;   // first code unit of the next line
  TLineKind Kind = TLineKind::Other;
  View<C> Name;
  View<C> Value;
};

template <typename C>
TLine<C> ParseLine(View<C> text, size_t begin) {
  TLine<C> line;
  line.Begin = begin;
  // A line ends at CR LF, LF or a lone CR (files saved with old Mac line ends).
  const size_t eol = text.find_first_of(kLineBreaks<C>, begin);
  line.End = eol == View<C>::npos ? text.size() : eol;
  line.Next = eol == View<C>::npos ? text.size() : eol + 1;
  // Without this step the LF of a CR LF pair would count as an empty line of its own.
  if (eol != View<C>::npos && text[eol] == C('\r') && eol + 1 < text.size() &&
      text[eol + 1] == C('\n')) {
    ++line.Next;
  }

  View<C> s = Trim(text.substr(begin, line.End - begin));
  if (s.empty()) return line;
  if (s.front() == C('[')) {
    // The last ']' closes the name, so "[a]b]" names a]b. Without any ']' the line goes on to the
    // tests below, and "[a=1" is a key named [a.
    const size_t close = s.rfind(C(']'));
    if (close != View<C>::npos) {
      line.Kind = TLineKind::Section;
      line.Name = Trim(s.substr(1, close - 1));
      return line;
    }
  }
  if (s.front() == C(';')) {
    line.Kind = TLineKind::Comment;
    return line;
  }
  const size_t eq = s.find(C('='));
  if (eq != View<C>::npos) {
    line.Kind = TLineKind::Key;
    line.Name = Trim(s.substr(0, eq));
    line.Value = Trim(s.substr(eq + 1));
  }
  return line;
}

// Calls visit(line) for every key line of the first section named `section`, in
// order, until visit returns false. Returns the section's header line, if any.
template <typename C, typename Visit>
std::optional<TLine<C>> ForEachKey(View<C> text, View<C> section, Visit visit) {
  std::optional<TLine<C>> header;
  for (size_t pos = 0; pos < text.size();) {
    const TLine<C> line = ParseLine(text, pos);
    pos = line.Next;
    if (line.Kind == TLineKind::Section) {
      // A set header also marks that the walk is inside the section, so any later header ends it,
      // even one of the same name.
      if (header) break;
      if (SameName(line.Name, section)) header = line;
    } else if (header && line.Kind == TLineKind::Key) {
      if (!visit(line)) break;
    }
  }
  return header;
}

template <typename C>
std::optional<Text<C>> Find(View<C> text, View<C> section, View<C> key) {
  section = Trim(section);
  key = Trim(key);
  std::optional<Text<C>> found;
  ForEachKey<C>(text, section, [&](const TLine<C>& line) {
    if (!SameName(line.Name, key)) return true;
    found = Text<C>(DropQuotes(line.Value));
    return false;
  });
  return found;
}

template <typename C>
std::vector<std::pair<Text<C>, Text<C>>> Entries(View<C> text, View<C> section) {
  std::vector<std::pair<Text<C>, Text<C>>> entries;
  std::set<Text<C>> seen;  // names in lower case
  ForEachKey<C>(text, Trim(section), [&](const TLine<C>& line) {
    Text<C> lower(line.Name);
    for (C& c : lower) c = AsciiLower(c);
    // insert reports false for a name already seen: "Key=1" then "KEY=2" lists only Key with 1, in
    // the spelling of the file.
    if (seen.insert(std::move(lower)).second)
      entries.emplace_back(line.Name, DropQuotes(line.Value));
    return true;
  });
  return entries;
}

template <typename C>
bool HasLineBreak(View<C> s) {
  return s.find_first_of(kLineBreaks<C>) != View<C>::npos;
}

// The line end of the text's first line ("\r\n", "\n" or "\r"); "\n" for a text of one line.
template <typename C>
Text<C> LineEndOf(View<C> text) {
  const size_t eol = text.find_first_of(kLineBreaks<C>);
  if (eol == View<C>::npos || text[eol] == C('\n')) return Text<C>{C('\n')};
  if (eol + 1 < text.size() && text[eol + 1] == C('\n')) return Text<C>{C('\r'), C('\n')};
  return Text<C>{C('\r')};
}

template <typename C>
std::optional<Text<C>> Set(View<C> text, View<C> section, View<C> key, View<C> value) {
  section = Trim(section);
  key = Trim(key);
  // The empty tests come first because front() needs a unit. The other key forms are refused
  // because ParseLine could read the new line back as a header, a comment or a key split at the
  // wrong '='.
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || key.find(C('=')) != View<C>::npos || key.front() == C('[') ||
      key.front() == C(';')) {
    return std::nullopt;
  }

  const Text<C> eol = LineEndOf(text);

  std::optional<TLine<C>> existing;
  std::optional<size_t> afterLastKey;
  const std::optional<TLine<C>> header = ForEachKey<C>(text, section, [&](const TLine<C>& line) {
    if (SameName(line.Name, key)) {
      existing = line;
      return false;
    }
    // Ends up behind the section's last key, so comments and empty lines after that key stay below
    // an added one.
    afterLastKey = line.Next;
    return true;
  });

  Text<C> out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
  if (existing) {
    out.append(text.substr(0, existing->Begin));
    // The file's spelling of the name is kept, but blanks around it go: "  Key = 1" set to 2
    // becomes "Key=2", with its old line end copied from End on.
    out.append(existing->Name);
    out.push_back(C('='));
    out.append(value);
    out.append(text.substr(existing->End));
    return out;
  }
  const size_t insertAt = header ? afterLastKey.value_or(header->Next) : text.size();

  out.append(text.substr(0, insertAt));
  // A last line without a line end must get one first: "[a]\nx=1" plus y=2 would otherwise run on
  // as x=1y=2.
  if (insertAt > 0 && text[insertAt - 1] != C('\n') && text[insertAt - 1] != C('\r')) {
    out.append(eol);
  }
  if (!header) {
    out.push_back(C('['));
    out.append(section);
    out.push_back(C(']'));
    out.append(eol);
  }
  out.append(key);
  out.push_back(C('='));
  out.append(value);
  out.append(eol);
  out.append(text.substr(insertAt));
  return out;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  return Find<char>(text, section, key);
}

std::optional<std::u16string> FindProfileValue(std::u16string_view text,
                                               std::u16string_view section,
                                               std::u16string_view key) {
  return Find<char16_t>(text, section, key);
}

std::vector<std::pair<std::string, std::string>> ProfileSectionEntries(std::string_view text,
                                                                       std::string_view section) {
  return Entries<char>(text, section);
}

std::vector<std::pair<std::u16string, std::u16string>> ProfileSectionEntries(
    std::u16string_view text, std::u16string_view section) {
  return Entries<char16_t>(text, section);
}

std::optional<std::string> SetProfileValue(std::string_view text, std::string_view section,
                                           std::string_view key, std::string_view value) {
  return Set<char>(text, section, key, value);
}

std::optional<std::u16string> SetProfileValue(std::u16string_view text, std::u16string_view section,
                                              std::u16string_view key, std::u16string_view value) {
  return Set<char16_t>(text, section, key, value);
}

}  // namespace quillon
