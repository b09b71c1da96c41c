/*
 * Decides whether a cause of bridge silence still has to be told, and words it. The class methods
 * keep only what was already told and leave the wording to the free functions, which hold no state
 * and so give the same text again for another translator. That memory has no lock, so calls on one
 * object must not overlap.
 */
#include "BridgeSilence.h"

#include <fstream>

#include "TextFormat.h"

namespace quillon {

namespace {

constexpr const char* kSetting = "[Service] AllowedOrigins in Deployment.ini";

}  // namespace

std::optional<std::string> TBridgeSilence::OriginRefused(std::string_view origin) {
  // The set never shrinks: the 32nd different origin is still told, the 33rd is not.
  if (FRefusedOrigins.size() >= kMaxOrigins || FRefusedOrigins.count(origin) != 0)
    return std::nullopt;
  FRefusedOrigins.emplace(origin);
  return OriginRefusedText(origin, Translate);
}

std::optional<std::string> TBridgeSilence::NoHello(const std::filesystem::path& extension,
                                                   const std::optional<std::string>& refusal) {
  if (FNoHelloTold) return std::nullopt;
  FNoHelloTold = true;
  return NoHelloText(extension, refusal, Translate);
}

std::string OriginRefusedText(std::string_view origin, TTranslator tr) {
  if (origin.empty() || origin == "null") {
    return FormatText(tr("Page bridge: a call from a page without an http or https origin was "
                         "refused; only origins listed in %s may use it"),
                      kSetting);
  }
  // The view need not end in a null character, so a temporary string supplies one for %s and lives
  // until the call returns.
  return FormatText(tr("Page bridge: a call from %s was refused; that origin is not allowed (add "
                       "it to %s)"),
                    std::string(origin).c_str(), kSetting);
}

std::string NoHelloText(const std::filesystem::path& extension,
                        const std::optional<std::string>& refusal, TTranslator tr) {
  return FormatText(tr("Page bridge not running, pole display and login memory are off: %s"),
                    ExtensionLoadFailure(extension, refusal, tr).c_str());
}

std::string ExtensionLoadFailure(const std::filesystem::path& extension,
                                 const std::optional<std::string>& refusal, TTranslator tr) {
  // A refusal settles the cause, so the file is not examined.
  if (refusal)
    return FormatText(tr("the page extension refused to register (\"%s\")"), refusal->c_str());
  const std::string file = extension.string();
  std::error_code ec;
  // With ec a failed lookup does not throw; it counts as missing, as does a directory.
  if (!std::filesystem::is_regular_file(extension, ec))
    return FormatText(tr("the page extension %s is missing"), file.c_str());
  std::ifstream in(extension, std::ios::binary);
  if (!in) return FormatText(tr("the page extension %s cannot be read"), file.c_str());
  constexpr std::string_view kElfMagic = "\177ELF";
  char magic[4] = {};
  // A file shorter than four bytes fails the read and lands here too.
  if (!in.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kElfMagic)
    return FormatText(tr("the page extension %s is not a shared library"), file.c_str());
  return FormatText(tr("the web process could not load the page extension %s (its reason is on "
                       "the program's error output)"),
                    file.c_str());
}

}  // namespace quillon
