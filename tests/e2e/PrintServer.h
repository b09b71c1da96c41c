#pragma once
// A print server of the test's own: a private cupsd (its configuration, spool and socket in a
// temporary folder; CUPS_SERVER points this process and its children there) with one queue
// whose jobs cups-pdf writes as PDF files into a folder the test owns. cups-pdf reads its
// settings from /etc/cups only: the queue's own instance file there is removed again.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace quillon::test {

class TPrintServer {
 public:
  // Why no print server can run here, "" when one can: the backend runs as root only.
  static std::string Unavailable();

  explicit TPrintServer(const std::string& queue);
  ~TPrintServer();
  TPrintServer(const TPrintServer&) = delete;
  TPrintServer& operator=(const TPrintServer&) = delete;

  // Whether the server runs and has the queue; otherwise why not in Error.
  bool Ok() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  const std::string& Queue() const { return FQueue; }
  // Adds a queue writing into the same folder; false when lpadmin refuses.
  bool AddQueue(const std::string& queue);
  // Runs a client command (cupsdisable, cupsenable, lpadmin, …) against this server.
  bool Admin(const std::vector<std::string>& argv);
  // The PDF files written so far, oldest first.
  std::vector<std::filesystem::path> Pdfs() const;
  // The share of inked pixels in the top and bottom halves of a PDF's first page.
  struct TInk {
    double Top = 0;
    double Bottom = 0;
    bool Read = false;
  };
  static TInk Ink(const std::filesystem::path& pdf);

 private:
  std::string FQueue;
  std::string FError;
  std::unique_ptr<TTempFolder> FFolder;
  std::string FInstance;
  std::filesystem::path FInstanceFile;
  pid_t FPid = -1;
};

}  // namespace quillon::test
