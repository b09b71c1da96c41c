#include "BridgeSilence.h"

#include <fstream>

namespace quillon {

namespace {

constexpr const char* kSetting = "[Service] AllowedOrigins in Deployment.ini";

}  // namespace

std::optional<std::string> TBridgeSilence::OriginRefused(std::string_view origin) {
  if (FRefusedOrigins.size() >= kMaxOrigins || FRefusedOrigins.count(origin) != 0)
    return std::nullopt;
  FRefusedOrigins.emplace(origin);
  if (origin.empty() || origin == "null") {
    return "Page bridge: a call from a page without an http or https origin was refused; only "
           "origins listed in " +
           std::string(kSetting) + " may use it";
  }
  return "Page bridge: a call from " + std::string(origin) +
         " was refused; that origin is not allowed (add it to " + kSetting + ")";
}

std::optional<std::string> TBridgeSilence::NoHello(const std::filesystem::path& extension,
                                                   const std::optional<std::string>& refusal) {
  if (FNoHelloTold) return std::nullopt;
  FNoHelloTold = true;
  return "Page bridge not running, pole display and login memory are off: " +
         ExtensionLoadFailure(extension, refusal);
}

std::string ExtensionLoadFailure(const std::filesystem::path& extension,
                                 const std::optional<std::string>& refusal) {
  if (refusal) return "the page extension refused to register (\"" + *refusal + "\")";
  const std::string file = extension.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(extension, ec))
    return "the page extension " + file + " is missing";
  std::ifstream in(extension, std::ios::binary);
  if (!in) return "the page extension " + file + " cannot be read";
  constexpr std::string_view kElfMagic = "\177ELF";
  char magic[4] = {};
  if (!in.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kElfMagic)
    return "the page extension " + file + " is not a shared library";
  return "the web process could not load the page extension " + file +
         " (its reason is on the program's error output)";
}

}  // namespace quillon
