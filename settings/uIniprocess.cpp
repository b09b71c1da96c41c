#include "uIniprocess.h"

#include "IniInteger.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "Utf16.h"

namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kClientShow = "ClientShow";

std::filesystem::path Absolute(std::filesystem::path file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return ec ? file : absolute;
}

// The profile reader drops the blanks around a value and one pair of enclosing
// quotes. A value that would lose characters that way is stored inside one more
// pair of quotes, so every text reads back exactly as it was written.
std::string StorableValue(const std::string& value) {
  if (value.empty()) return value;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  const bool padded = blank(value.front()) || blank(value.back());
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
  const auto refuse = [&](std::string_view cause) {
    throw EIniValueException("Unable to store " + std::string(key) + " in " + FIniFile.string() +
                             ": " + std::string(cause));
  };
  // A longer value would be stored, but read back cut.
  if (value.size() > quillon::kProfileValueMax &&
      quillon::Utf8ToUtf16(value).size() > quillon::kProfileValueMax) {
    refuse("the value is longer than " + std::to_string(quillon::kProfileValueMax) + " characters");
  }
  const auto refusal = quillon::WriteProfileString(section, key, StorableValue(value), FIniFile);
  if (refusal == quillon::ProfileWriteRefusal::kFile) {
    throw EIniFileException("Unable to write to " + FIniFile.string());
  }
  if (refusal == quillon::ProfileWriteRefusal::kFolderNotWritable) {
    throw EIniFileException("Unable to write to " + FIniFile.string() + " (the folder " +
                            FIniFile.parent_path().string() + " is not writable)");
  }
  if (refusal) refuse(quillon::RefusalCause(*refusal));
}

int TIniprocess::ReadInteger(const char* section, const char* key, int def) const {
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
