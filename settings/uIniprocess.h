#pragma once
// The settings accessor over "Softconfig.ini" in the program folder: one typed
// property per key. Every read and every write goes to the file at once; nothing
// is cached, so two reads of one property are two file reads.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LocalError.h"

// Raised by every settings write that cannot be stored; the message is
// "Unable to write to <full path>", followed by " (the folder <folder> is not writable)"
// when the folder refuses the replacement file, or ": <cause>" when something other than a
// regular file of at most 1 MiB, or a symbolic link that is not followed, is in the file's
// place (GuardedOpen.h). The file is left as it was.
// Shown() gives the same in the operator's language.
class EIniFileException : public quillon::ELocalError {
 public:
  using quillon::ELocalError::ELocalError;
};

// Raised instead of storing a value that the settings file cannot hold whole (one
// holding U+0000 or a line break, or longer than a read returns); the message is
// "Unable to store <key> in <full path>: <cause>". The file is left as it was.
class EIniValueException : public EIniFileException {
 public:
  using EIniFileException::EIniFileException;
};

// The authorisation code offered when none is stored; the same in every installation.
inline constexpr const char* kDefaultAuthCode = "100";

class TIniprocess {
 public:
  // Binds to ProgramFolder()/"Softconfig.ini". Nothing is read or written here.
  TIniprocess();
  // Binds to another settings file (made absolute against the current directory).
  explicit TIniprocess(std::filesystem::path file);

  // [Config] AuthCode, default kDefaultAuthCode.
  std::string AuthCode() const;
  void SetAuthCode(const std::string& value);
  // [Config] UserCode, default "boss".
  std::string UserCode() const;
  void SetUserCode(const std::string& value);
  // [Config] Pass: the enciphered password in hexadecimal form, default empty.
  std::string UserPass() const;
  void SetUserPass(const std::string& value);
  // The whole login in one replacement of the file, so a failed write never leaves one
  // operator's code beside another's: UserCode and AuthCode when not empty, and Pass.
  void SetLogin(const std::string& userCode, const std::string& authCode, const std::string& pass);
  // [Config] PayMoney, default "0".
  std::string PayMoney() const;
  void SetPayMoney(const std::string& value);

  // [ClientShow] Com: serial port number of the customer display, 0 = none; default 2.
  int Showcomi() const;
  // [ClientShow] baud, default 2400.
  int ShowcomBaud() const;

  const std::filesystem::path& FileName() const { return FIniFile; }

 private:
  std::string ReadText(const char* section, const char* key, const char* def) const;
  // Throws EIniValueException for a value the file cannot hold whole, and
  // EIniFileException when the file cannot be written.
  void WriteText(const char* section, const char* key, const std::string& value);
  void WriteTexts(const char* section,
                  const std::vector<std::pair<const char*, std::string>>& entries);
  int ReadInteger(const char* section, const char* key, int def) const;

  std::filesystem::path FIniFile;
};
