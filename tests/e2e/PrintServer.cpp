/*
 * Runs a private cupsd and measures what it prints. The constructor works in a fixed order: check
 * the tools, build the folder, write the configuration, fork the server, wait for its socket, add
 * the queue. The first step found to fail leaves its reason in FError, which Ok tests. Printed
 * jobs arrive as files in the "out" folder, where Pdfs lists them for Ink to examine.
 */
#include "PrintServer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "E2eSupport.h"
#include "MainLoop.h"

namespace quillon::test {
namespace {

const char* kCupsd = "/usr/sbin/cupsd";
const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
const char* kPpd = "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd";

}  // namespace

std::string TPrintServer::Unavailable() {
  if (access(kCupsd, X_OK) != 0) return "cupsd is not installed (scripts/install-deps: cups)";
  if (access(kBackend, F_OK) != 0)
    return "cups-pdf is not installed (scripts/install-deps: printer-driver-cups-pdf)";
  if (access("/usr/bin/pdftoppm", X_OK) != 0)
    return "pdftoppm is not installed (scripts/install-deps: poppler-utils)";
  if (geteuid() != 0) return "the PDF backend runs only under a print server started as root";
  return "";
}

TPrintServer::TPrintServer(const std::string& queue) : FQueue(queue) {
  FError = Unavailable();
  if (!FError.empty()) return;
  FFolder = std::make_unique<TTempFolder>();
  const auto& root = FFolder->Path();
  namespace fs = std::filesystem;
  for (const char* sub : {"conf", "spool", "tmp", "cache", "log", "out", "pdfspool"})
    fs::create_directory(root / sub);
  // The filters run as lp: they pass through the folder and use its temporary folder.
  fs::permissions(root, fs::perms(0755));
  // Set explicitly because the umask limits what create_directory grants. The sticky bit lets
  // every user create files here without being able to delete those of others.
  fs::permissions(root / "tmp", fs::perms(01777));
  std::ofstream(root / "conf" / "cups-files.conf")
      << "ServerRoot " << (root / "conf").string() << "\nRequestRoot " << (root / "spool").string()
      << "\nTempDir " << (root / "tmp").string() << "\nCacheDir " << (root / "cache").string()
      << "\nStateDir " << (root / "conf").string() << "\nAccessLog "
      << (root / "log" / "access_log").string() << "\nErrorLog "
      << (root / "log" / "error_log").string() << "\nPageLog "
      << (root / "log" / "page_log").string() << "\nPrintcap " << (root / "printcap").string()
      << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser lp\nGroup lp\n";
  // A Unix socket path is limited to about 107 characters on Linux, so the temporary folder needs
  // a short path.
  const std::string socket = (root / "cups.sock").string();
  std::ofstream(root / "conf" / "cupsd.conf")
      << "Listen " << socket
      << "\nLogLevel warn\nWebInterface No\nBrowsing Off\nDefaultAuthType None\n"
         "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
         "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
         "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
  // cups-pdf reads /etc/cups/cups-pdf-<instance>.conf for a queue whose device is
  // cups-pdf:/<instance>.
  FInstance = "quillontest" + std::to_string(getpid());
  // The pid keeps test processes running side by side apart: process 4711 uses
  // cups-pdf-quillontest4711.conf and the device cups-pdf:/quillontest4711.
  FInstanceFile = fs::path("/etc/cups") / ("cups-pdf-" + FInstance + ".conf");
  // Out and AnonDirName name the same folder, so a job lands there whether or not cups-pdf treats
  // its user as anonymous.
  std::ofstream(FInstanceFile) << "Out " << (root / "out").string() << "\nAnonDirName "
                               << (root / "out").string() << "\nSpool "
                               << (root / "pdfspool").string() << "\nLabel 0\n";
  // lpadmin and other CUPS clients find the server through this variable, so it must be set before
  // AddQueue runs.
  setenv("CUPS_SERVER", socket.c_str(), 1);
  const std::string conf = (root / "conf" / "cupsd.conf").string();
  const std::string files = (root / "conf" / "cups-files.conf").string();
  FPid = fork();
  if (FPid == 0) {
    // The server ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // -f keeps cupsd in the foreground, so FPid stays the pid of the server itself and the
    // destructor can signal it.
    execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
    _exit(127);
  }
  // The socket's appearance is the sign that cupsd is up. On a timeout FPid stays set, so the
  // destructor still ends the child.
  if (!RunUntil([&] { return fs::exists(root / "cups.sock"); }, std::chrono::seconds(20))) {
    FError = "cupsd did not start";
    return;
  }
  if (!AddQueue(queue)) FError = "lpadmin could not add the queue";
}

bool TPrintServer::AddQueue(const std::string& queue) {
  return Admin({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + FInstance, "-m", kPpd});
}

// Waits for the server to end before its instance file is removed; the folder member is destroyed
// after both. The test on FPid matters: kill with -1 would signal every process it may reach.
TPrintServer::~TPrintServer() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  if (!FInstanceFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(FInstanceFile, ec);
  }
}

// A command that could not start or was killed has status -1 and so counts as refused.
bool TPrintServer::Admin(const std::vector<std::string>& argv) {
  return RunCommand(argv).Status == 0;
}

// The list is empty when the constructor gave up before making the folder, or when the folder
// cannot be read.
std::vector<std::filesystem::path> TPrintServer::Pdfs() const {
  std::vector<std::filesystem::path> files;
  if (!FFolder) return files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder->Path() / "out", ec))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    std::error_code e;
    return std::filesystem::last_write_time(a, e) < std::filesystem::last_write_time(b, e);
  });
  return files;
}

// Renders page one at 30 dpi, where an A4 page is about 248 by 351 pixels, and counts the dark
// ones. Read stays false on any failure, which tells an unreadable page from a blank one.
TPrintServer::TInk TPrintServer::Ink(const std::filesystem::path& pdf) {
  TInk ink;
  const TTempFolder folder;
  const std::string prefix = (folder.Path() / "page").string();
  if (RunCommand({"pdftoppm", "-r", "30", "-gray", "-singlefile", "-f", "1", "-l", "1",
                  pdf.string(), prefix})
          .Status != 0)
    return ink;
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // Exactly one whitespace byte separates the PGM header from the pixels; leaving it would shift
  // the whole image by one.
  in.get();
  // A height of 1 would make the half height zero and the division below meaningless.
  if (magic != "P5" || width <= 0 || height <= 1 || maxValue != 255) return ink;
  std::string pixels(static_cast<std::size_t>(width) * height, '\0');
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  if (!in) return ink;
  long top = 0, bottom = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Without the cast, a signed char would turn light values of 128 and above negative and
      // count them as ink.
      const bool inked =
          static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]) < 128;
      (y < height / 2 ? top : bottom) += inked;
    }
  // For 248 by 350 pixels a half holds 248 * 175 = 43400, so 4340 dark pixels in the top half give
  // Top 0.1.
  const double half = static_cast<double>(width) * (height / 2);
  ink.Top = top / half;
  ink.Bottom = bottom / half;
  ink.Read = true;
  return ink;
}

}  // namespace quillon::test
