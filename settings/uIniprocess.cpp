/*
 * Reads and writes settings as text in the sections of one ini file, whose path FIniFile holds
 * from construction on. Getters go through ReadText, with a default for each key; setters end in
 * WriteTexts, which checks and quotes all values before one WriteProfileStrings call and turns a
 * refusal into an exception. A value that fails these checks therefore stops the whole group
 * before the file is touched.
 */
#include "uIniprocess.h"

#include "IniInteger.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "Utf16.h"

namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kClientShow = "ClientShow";

// A relative path is resolved at construction, so a later change of the current directory does not
// lead to another file. When it cannot be resolved, the path is kept as given.
std::filesystem::path Absolute(std::filesystem::path file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return ec ? file : absolute;
}

// The profile reader drops the blanks around a value and one pair of enclosing
// quotes. A value that would lose characters that way is stored inside one more
// pair of quotes, so every text reads back exactly as it was written.
std::string StorableValue(const std::string& value) {
  // front() and back() below need at least one character.
  if (value.empty()) return value;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  const bool padded = blank(value.front()) || blank(value.back());
  // A lone quote character is no pair, hence the length test. The three characters "a" are stored
  // as ""a"", and the reader's removal of one pair gives back "a" with its quotes.
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return padded || quoted ? '"' + value + '"' : value;
}

}  // namespace

TIniprocess::TIniprocess() : FIniFile(quillon::ProgramFolder() / "Softconfig.ini") {}

TIniprocess::TIniprocess(std::filesystem::path file) : FIniFile(Absolute(std::move(file))) {}

std::string TIniprocess::ReadText(const char* section, const char* key, const char* def) const {
  return quillon::GetPrivateProfileString(section, key, def, FIniFile);
}

void TIniprocess::WriteText(const char* section, const char* key, const std::string& value) {
  WriteTexts(section, {{key, value}});
}

void TIniprocess::WriteTexts(const char* section,
                             const std::vector<std::pair<const char*, std::string>>& entries) {
  // cause(tr) is the cause in tr's language.
  const auto refuse = [&](const char* key, const auto& cause) {
    throw quillon::LocalError<EIniValueException>([&](quillon::TTranslator tr) {
      return quillon::FormatText(tr("Unable to store %s in %s: %s"), key, FIniFile.c_str(),
                                 std::string(cause(tr)).c_str());
    });
  };
  // The inner function copies refusal, because the parameter is gone by the time refuse calls it.
  const auto cause = [](quillon::TProfileWriteRefusal refusal) {
    return [refusal](quillon::TTranslator tr) { return quillon::RefusalCause(refusal, tr); };
  };
  std::vector<std::string> stored;
  stored.reserve(entries.size());
  // Length is counted in UTF-16 units. Their number never exceeds that of the UTF-8 bytes, so the
  // conversion is made only for a value whose byte count is already over the limit.
  for (const auto& [key, value] : entries) {
    // A longer value would be stored, but read back cut.
    if (value.size() > quillon::kProfileValueMax &&
        quillon::Utf8ToUtf16(value).size() > quillon::kProfileValueMax) {
      refuse(key, [](quillon::TTranslator tr) {
        return quillon::FormatText(tr("the value is longer than %zu characters"),
                                   quillon::kProfileValueMax);
      });
    }
    // Checked here, one value at a time, so the refusal names its key.
    if (value.find('\0') != std::string::npos) {
      refuse(key, cause(quillon::TProfileWriteRefusal::ValueNul));
    }
    if (value.find_first_of("\r\n") != std::string::npos) {
      refuse(key, cause(quillon::TProfileWriteRefusal::ValueLineBreak));
    }
    stored.push_back(StorableValue(value));
  }
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  // The views point into stored and entries, so neither may change until WriteProfileStrings
  // returns.
  for (std::size_t i = 0; i < entries.size(); ++i) lines.emplace_back(entries[i].first, stored[i]);
  const auto refusal = quillon::WriteProfileStrings(section, lines, FIniFile);
  if (refusal == quillon::TProfileWriteRefusal::File) {
    throw quillon::LocalError<EIniFileException>([&](quillon::TTranslator tr) {
      return quillon::FormatText(tr("Unable to write to %s"), FIniFile.c_str());
    });
  }
  if (refusal == quillon::TProfileWriteRefusal::FolderNotWritable) {
    throw quillon::LocalError<EIniFileException>([&](quillon::TTranslator tr) {
      return quillon::FormatText(tr("Unable to write to %s (the folder %s is not writable)"),
                                 FIniFile.c_str(), FIniFile.parent_path().c_str());
    });
  }
  if (refusal == quillon::TProfileWriteRefusal::NotRegularFile ||
      refusal == quillon::TProfileWriteRefusal::TooLarge ||
      refusal == quillon::TProfileWriteRefusal::LinkNotFollowed) {
    throw quillon::LocalError<EIniFileException>([&](quillon::TTranslator tr) {
      return quillon::FormatText(tr("Unable to write to %s: %s"), FIniFile.c_str(),
                                 std::string(quillon::RefusalCause(*refusal, tr)).c_str());
    });
  }
  // A refusal that gets this far is reported under the first entry's key, since the result names
  // no entry. front() needs a non-empty list: WriteText passes one entry and SetLogin always adds
  // Pass.
  if (refusal) refuse(entries.front().first, cause(*refusal));
}

int TIniprocess::ReadInteger(const char* section, const char* key, int def) const {
  // The empty default leaves def to one place: it is returned when ParseIniInteger gives no number
  // for the text read.
  return quillon::ParseIniInteger(ReadText(section, key, "")).value_or(def);
}

std::string TIniprocess::AuthCode() const {
  return ReadText(kConfig, "AuthCode", kDefaultAuthCode);
}
void TIniprocess::SetAuthCode(const std::string& value) {
  WriteText(kConfig, "AuthCode", value);
}

std::string TIniprocess::UserCode() const {
  return ReadText(kConfig, "UserCode", "boss");
}
void TIniprocess::SetUserCode(const std::string& value) {
  WriteText(kConfig, "UserCode", value);
}

std::string TIniprocess::UserPass() const {
  return ReadText(kConfig, "Pass", "");
}
void TIniprocess::SetUserPass(const std::string& value) {
  WriteText(kConfig, "Pass", value);
}

void TIniprocess::SetLogin(const std::string& userCode, const std::string& authCode,
                           const std::string& pass) {
  std::vector<std::pair<const char*, std::string>> entries;
  if (!userCode.empty()) entries.emplace_back("UserCode", userCode);
  if (!authCode.empty()) entries.emplace_back("AuthCode", authCode);
  // Pass is written even when empty, so an old password does not stay beside a new user code. With
  // user code "07" and the other two empty, UserCode becomes 07, Pass is emptied and AuthCode
  // keeps its stored value.
  entries.emplace_back("Pass", pass);
  WriteTexts(kConfig, entries);
}

std::string TIniprocess::PayMoney() const {
  return ReadText(kConfig, "PayMoney", "0");
}
void TIniprocess::SetPayMoney(const std::string& value) {
  WriteText(kConfig, "PayMoney", value);
}

int TIniprocess::Showcomi() const {
  return ReadInteger(kClientShow, "Com", 2);
}
int TIniprocess::ShowcomBaud() const {
  return ReadInteger(kClientShow, "baud", 2400);
}
