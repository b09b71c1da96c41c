#pragma once
// Why the page bridge is silent, in words for the operator and support. Without it a bridge
// that never loaded, or a page at an origin the deployment does not allow, drops every call
// without a trace. Each cause is told once per run; the window shows the text on stderr and
// in the status bar. The texts name origins, files and the extension's own refusal text,
// never anything a page sent. The status bar shows them in the operator's language; the
// support log gets the same words as written (the *Text functions with SourceText).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Translation.h"

namespace quillon {

class TBridgeSilence {
 public:
  // A bridge call from a page at origin (serialized, "" or "null" for a page without an http
  // or https origin) was refused because the origin is not allowed. The text the first time
  // this origin is refused; nothing after, nor beyond kMaxOrigins different origins.
  std::optional<std::string> OriginRefused(std::string_view origin);

  // The main view finished loading a page at an allowed origin and its web process never said
  // hello. extension is the page extension's file; refusal the text of a registration
  // refusal a web process sent, if one came. The text the first time; nothing after.
  std::optional<std::string> NoHello(const std::filesystem::path& extension,
                                     const std::optional<std::string>& refusal);

  static constexpr std::size_t kMaxOrigins = 32;

 private:
  std::set<std::string, std::less<>> FRefusedOrigins;
  bool FNoHelloTold = false;
};

// Why the page extension did not load, as far as the program can tell from outside the web
// process: a refusal it sent, a missing file, a file that is not a shared library, or else
// that the web process could not load it.
std::string ExtensionLoadFailure(const std::filesystem::path& extension,
                                 const std::optional<std::string>& refusal,
                                 TTranslator tr = Translate);

// The texts the two causes above are told with, in tr's language.
std::string OriginRefusedText(std::string_view origin, TTranslator tr);
std::string NoHelloText(const std::filesystem::path& extension,
                        const std::optional<std::string>& refusal, TTranslator tr);

}  // namespace quillon
