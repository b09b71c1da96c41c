#pragma once
// The program's own texts in the operator's language. Catalogues live in the program folder
// (locale/<language>/LC_MESSAGES/quillon.mo), so the folder stays relocatable. The language
// follows the desktop's environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); in the C and English
// locales every text is the source text, except the few given in Chinese (the download
// dialog's title and filters): on any desktop that is not Chinese and has no catalogue of its
// own for them, they take their form of the English catalogue (po/en.po). Until
// StartTranslation runs every text is the source text too: test programs see the texts as
// written unless a test asks for a language.
#include <filesystem>

namespace quillon {

inline constexpr const char* kTextDomain = "quillon";

// Selects the environment's locale and binds the catalogue folder. Called once at start, before
// any text is shown; tests call it to switch languages.
void StartTranslation(const std::filesystem::path& localeFolder);
bool TranslationStarted();

// The text in the operator's language, or the text itself when there is no translation.
[[gnu::format_arg(1)]] const char* Translate(const char* text);
// The text as written, for the support log, which stays in one language for support.
[[gnu::format_arg(1)]] const char* SourceText(const char* text);

// Either of the two above: text builders take one to make the operator's or the log's words.
using TTranslator = const char* (*)(const char*);

}  // namespace quillon

// Marks a text for the catalogue and translates it where it is used.
#define _(text) ::quillon::Translate(text)
// Marks a text for the catalogue only (tables of texts translated later with Translate).
#define N_(text) text
