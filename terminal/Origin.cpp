/*
 * Reduces an address to its web origin (scheme, host and non-default port in one canonical
 * spelling), so that origins can be compared as plain strings. OriginOf cleans the input, then
 * OriginOfClean cuts out scheme, authority and port and hands the host to ParseHost, which
 * normalises names, IPv4 numbers and bracketed IPv6. The parsing is lenient in the way browsers
 * are, so different spellings of one place give the same text. An empty result means no origin,
 * and IsAllowedOrigin refuses it.
 */
#include "Origin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "OneLine.h"

namespace quillon {
namespace {

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading and trailing controls and spaces go, and tabs and line breaks anywhere.
std::string CleanInput(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string out;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// One part of a dotted numeric host: decimal, octal with a leading 0, or hex with
// 0x. Nothing when the part is not a number; values are capped above 2^32.
std::optional<std::uint64_t> ParseIpv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // "0x" alone leaves no digits and counts as 0; 010 is 8, and 08 is no number because 8 is not an
  // octal digit.
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = radix == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The cap keeps a long row of digits from wrapping round to a small value, and it still lies
    // above the largest limit ParseIpv4 checks, 2^32.
    value = std::min<std::uint64_t>(value * radix + digit, 1ull << 33);
  }
  return value;
}

// Gives at least one part, so callers may use back(); a trailing dot gives an empty last part. The
// parts are views into host and live no longer than its text.
std::vector<std::string_view> SplitDots(std::string_view host) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Whether the host's last label is a number, which makes the host an IPv4 address.
bool EndsInNumber(std::string_view host) {
  std::vector<std::string_view> parts = SplitDots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), IsDigit)) return true;
  return last.starts_with("0x") || last.starts_with("0X") ? ParseIpv4Number(last).has_value()
                                                          : false;
}

std::optional<std::string> ParseIpv4(std::string_view host) {
  std::vector<std::string_view> parts = SplitDots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ParseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t lastLimit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= lastLimit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// piece counts the 16-bit pieces done; compress is the index of the first piece after "::", or -1
// without one. at() gives '\0' beyond the end, so looking ahead needs no bounds check.
std::optional<std::array<std::uint16_t, 8>> ParseIpv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const auto at = [&](size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed below, so one met here is the second of a "::", which
    // may occur once.
    if (at(p) == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && HexValue(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(HexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits were read as hex above; step back and read them again as decimal.
      p -= static_cast<size_t>(length);
      int numbersSeen = 0;
      while (p < in.size()) {
        if (numbersSeen > 0) {
          if (at(p) != '.' || numbersSeen >= 4) return std::nullopt;
          ++p;
        }
        if (!IsDigit(at(p))) return std::nullopt;
        int v4 = -1;
        while (IsDigit(at(p))) {
          const int digit = at(p) - '0';
          // A digit after a leading 0 is refused, although ParseIpv4 would take 01 as octal.
          if (v4 == 0) return std::nullopt;
          v4 = v4 < 0 ? digit : v4 * 10 + digit;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one piece: 192 and 168 give 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++piece;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    int swaps = piece - compress;
    // Moves the pieces after "::" to the end and leaves zeros in the gap: for ::1, piece is 2 and
    // compress 1, so address[1] changes places with address[7].
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) {
      std::swap(address[i], address[compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string SerializeIpv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLen) best = i, bestLen = j - i;
    i = j == i ? i + 1 : j;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before already ended in ':', so one more completes the "::", as in
      // [2001:db8::1]; at the start both are needed.
      out += i == 0 ? "::" : ":";
      i += bestLen - 1;
      continue;
    }
    std::string piece;
    for (unsigned v = address[i];; v >>= 4) {
      piece.insert(piece.begin(), kHex[v & 15]);
      if (v < 16) break;
    }
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// Decodes one layer only. A '%' left over, from %2525 or from a broken escape, makes ParseHost
// refuse the host.
std::string PercentDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool IsForbiddenDomainChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

std::optional<std::string> ParseHost(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    const auto address = ParseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return SerializeIpv6(*address);
  }
  // Decoded before the checks, so an escaped slash is refused like a plain one and ex%41mple ends
  // as example.
  std::string domain = PercentDecode(input);
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // would need IDNA
    if (IsForbiddenDomainChar(c)) return std::nullopt;
    c = Lower(c);
  }
  if (domain.empty()) return std::nullopt;
  // A host ending in a number is an IPv4 address or nothing; it does not fall back to a name.
  if (EndsInNumber(domain)) return ParseIpv4(domain);
  return domain;
}

// The origin of an address already cleaned. A blob: address has the origin of the address
// inside it, read once: a blob: address inside a blob: address has no origin.
std::string OriginOfClean(std::string_view url, bool insideBlob) {
  std::string_view rest = url;

  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiAlpha(rest[0])) return {};
  std::string scheme;
  for (char c : rest.substr(0, colon)) {
    if (!IsAsciiAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += Lower(c);
  }
  rest.remove_prefix(colon + 1);
  // Taking off "blob:" can bring spaces to the front, so the rest is cleaned again. The temporary
  // string lives until the call has returned.
  if (scheme == "blob") return insideBlob ? std::string() : OriginOfClean(CleanInput(rest), true);
  if (scheme != "http" && scheme != "https") return {};

  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // The last '@' ends the user part: in a@b@c the host is c.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  // The port starts at the first colon outside brackets.
  size_t portColon = std::string_view::npos;
  bool inBrackets = false;
  for (size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') inBrackets = true;
    if (authority[i] == ']') inBrackets = false;
    if (authority[i] == ':' && !inBrackets) {
      portColon = i;
      break;
    }
  }
  const std::string_view hostText = authority.substr(0, portColon);
  const std::string_view portText =
      portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon + 1);

  unsigned long port = 0;
  for (char c : portText) {
    if (!IsDigit(c)) return {};
    // Capped above 65535, so a long row of digits cannot wrap round to a valid port.
    port = std::min(port * 10 + static_cast<unsigned long>(c - '0'), 100000ul);
  }
  if (port > 65535) return {};

  const std::optional<std::string> host = ParseHost(hostText);
  if (!host) return {};

  std::string origin = scheme + "://" + *host;
  const unsigned long defaultPort = scheme == "http" ? 80 : 443;
  // The port is compared as a number, so :0443 is dropped for https just like :443; a colon with
  // no digits counts as no port.
  if (!portText.empty() && port != defaultPort) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace

std::string OriginOf(std::string_view url) {
  return OriginOfClean(CleanInput(url), false);
}

// Compares exactly, so entries in allowed need the form OriginOf produces: lower case, no trailing
// slash, no default port. An empty origin is refused even if the list holds an empty entry.
bool IsAllowedOrigin(std::string_view origin, const std::vector<std::string>& allowed) {
  return !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

// The text is shown as it stands only when parsing it gives the same text back; a scheme in
// capitals, a default port or a path turns it into a quoted excerpt.
std::string ShownOrigin(std::string_view claimed) {
  if (claimed.empty() || claimed == "null") return std::string(claimed);
  // No host name is longer than 253 characters: a longer "origin" is shown as an excerpt.
  constexpr std::size_t kLongestOrigin = 300;
  if (claimed.size() <= kLongestOrigin && OriginOf(std::string(claimed) + "/") == claimed)
    return std::string(claimed);
  return "(not an origin: \"" + OneLine(claimed, 40) + "\")";
}

}  // namespace quillon
