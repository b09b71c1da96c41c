// Rules of the operator tools in the window-free layer: page-command texts, what each use
// sets on the save dialog, download status texts and the header capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DownloadFolder.h"
#include "DownloadText.h"
#include "HeaderCapture.h"
#include "PageCommandTexts.h"
#include "SaveDialogUses.h"
#include "TempFolder.h"

using namespace quillon;

// The line end follows the last entry too, so the number of CRLFs equals the number of frames and
// an empty list gives an empty text. The third identifier does not fit in 32 bits.
TEST(PageCommandTexts, FrameListsEndEveryLineWithCrLf) {
  EXPECT_EQ(FrameIdsText({1, -5, 1234567890123}), "1\r\n-5\r\n1234567890123\r\n");
  // The lowest 64-bit value has no positive counterpart, so formatting it by negating first would
  // overflow.
  EXPECT_EQ(FrameIdsText({INT64_MIN}), "-9223372036854775808\r\n");
  EXPECT_EQ(FrameIdsText({}), "");
  // A frame without a name still takes a line, which keeps the names in step with the identifiers.
  EXPECT_EQ(FrameNamesText({"", "menu", "main frame"}), "\r\nmenu\r\nmain frame\r\n");
}

// An item with a blank, comma or quote is put in quotes and its inner quotes are doubled, so e"f
// becomes "e""f". A semicolon needs none, so g;h stays bare.
TEST(PageCommandTexts, CommaTextQuotesOnlyBlanksCommasAndQuotes) {
  struct TCase {
    std::vector<std::string> Items;
    std::string Text;
  } cases[] = {
      {{}, ""},
      {{"127.0.0.1"}, "127.0.0.1"},
      {{"127.0.0.1", "::1"}, "127.0.0.1,::1"},
      {{"a b", "c,d", "e\"f", "g;h"}, "\"a b\",\"c,d\",\"e\"\"f\",g;h"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommaText(c.Items), c.Text);
}

TEST(PageCommandTexts, ResultMessages) {
  EXPECT_EQ(ResolveHostResultText(0, {"127.0.0.1", "::1"}), "Resolved IPs : 127.0.0.1,::1");
  // Success is decided by the code, not by the list: zero with no addresses still gives the
  // success text, with nothing after the colon.
  EXPECT_EQ(ResolveHostResultText(0, {}), "Resolved IPs : ");
  EXPECT_EQ(ResolveHostResultText(-105, {}),
            "There was a problem resolving the host.\r\nError code : -105");
  EXPECT_EQ(PdfResultText(true), "The PDF file was generated successfully");
  EXPECT_EQ(PdfResultText(false), "There was a problem generating the PDF file.");
  EXPECT_EQ(PreferencesResultText(true), "The preferences file was generated successfully");
  EXPECT_EQ(PreferencesResultText(false), "There was a problem generating the preferences file.");
}

TEST(PageCommandTexts, ErrorBoxAddsAFullStopOnce) {
  EXPECT_EQ(ErrorBoxText("'' is not a valid integer value"), "'' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  // An empty message has no last character to look at, so this case must not read one; it becomes
  // a lone full stop.
  EXPECT_EQ(ErrorBoxText(""), ".");
}

TEST(SaveDialogUses, EachUseSetsOnlyItsOwnFields) {
  // One dialog serves all the uses in turn, so whatever a use does not set is left from the one
  // before.
  TFileDialog dialog;
  PrepareDownloadSave(dialog, "report.XLS");
  dialog.FileName = "/home/op/report.XLS";  // the operator's choice
  PrepareSnapshotSave(dialog);
  // The title and the chosen name come through from the download, while the filter and default
  // extension are the snapshot's own.
  EXPECT_EQ(dialog.Title, "下载文件");
  EXPECT_EQ(dialog.FileName, "/home/op/report.XLS");
  EXPECT_EQ(dialog.Filter, "Bitmap files (*.bmp)|*.BMP");
  EXPECT_EQ(dialog.DefaultExt, "bmp");
  PreparePdfSave(dialog);
  EXPECT_EQ(dialog.Filter, "PDF files (*.pdf)|*.PDF");
  PreparePreferencesSave(dialog);
  EXPECT_EQ(dialog.Filter, "Text files (*.txt)|*.TXT");
  EXPECT_EQ(dialog.DefaultExt, "txt");
  EXPECT_EQ(dialog.Title, "下载文件");
}

// The extension is what follows the last dot, so archive.tar.gz gives .gz. Its case is ignored
// when choosing the Excel filter but kept in DefaultExt. The match is on the whole extension:
// .xlsx does not count as .xls. An empty suggestion gets a fixed name and no extension.
TEST(SaveDialogUses, DownloadSetUpFollowsTheSuggestedName) {
  struct TCase {
    std::string Suggested, Filter, Ext, Name;
  } cases[] = {
      {"", "所有文件(*.*)|*.*", "", "DownloadedFile"},
      {"report.XLS", "Excel文件(*.xls)|*.xls", ".XLS", "report.XLS"},
      {"report.xls", "Excel文件(*.xls)|*.xls", ".xls", "report.xls"},
      {"report.xlsx", "所有文件(*.*)|*.*", ".xlsx", "report.xlsx"},
      {"archive.tar.gz", "所有文件(*.*)|*.*", ".gz", "archive.tar.gz"},
  };
  for (const auto& c : cases) {
    // A new dialog for each row, so a field the call failed to set shows up as empty instead of
    // keeping the last row's value.
    TFileDialog dialog;
    PrepareDownloadSave(dialog, c.Suggested);
    EXPECT_EQ(dialog.Title, "下载文件");
    EXPECT_EQ(dialog.Filter, c.Filter) << c.Suggested;
    EXPECT_EQ(dialog.DefaultExt, c.Ext) << c.Suggested;
    EXPECT_EQ(dialog.FileName, c.Name) << c.Suggested;
  }
}

// The save dialog starts in the desktop's download folder when it exists, else in the home
// folder: never in the working folder of the process.
TEST(SaveDialogUses, TheDialogStartsInTheDownloadFolderElseTheHomeFolder) {
  quillon::test::TTempFolder home;
  const auto config = home / ".config";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(home / "Téléchargements");
  std::filesystem::create_directories(home / "elsewhere" / "dl");
  const std::string absolute = (home / "elsewhere" / "dl").string();
  struct TCase {
    const char* Name;
    std::string UserDirs;  // "" for no user-dirs.dirs
    std::filesystem::path Folder;
  } cases[] = {
      {"under home",
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       home / "Téléchargements"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"" + absolute + "\"\n", absolute},
      {"missing folder", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home.Path()},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", home.Path()},
      {"relative", "XDG_DOWNLOAD_DIR=\"Téléchargements\"\n", home.Path()},
      {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", home.Path()},
      {"no file", "", home.Path()},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(config / "user-dirs.dirs");
    if (!c.UserDirs.empty()) std::ofstream(config / "user-dirs.dirs") << c.UserDirs;
    EXPECT_EQ(DownloadFolder(home.Path(), config), c.Folder) << c.Name;
  }
  // Each use of the dialog starts there, as this process's environment names it.
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  const char* oldHome = getenv("HOME");
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", home.Path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  for (void (*prepare)(TFileDialog&) : {PreparePreferencesSave, PrepareSnapshotSave, PreparePdfSave,
                                        +[](TFileDialog& d) { PrepareDownloadSave(d, "a.txt"); }}) {
    TFileDialog dialog;
    dialog.InitialDir = "/";
    prepare(dialog);
    EXPECT_EQ(dialog.InitialDir, (home / "Téléchargements").string());
  }
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

TEST(DownloadText, StatusTextsByStateInOrderOfPrecedence) {
  // Sets the flags independently, which allows combinations such as complete and canceled
  // together; those are what show the order of precedence.
  auto item = [](bool inProgress, bool complete, bool canceled, bool failed, int percent,
                 int64_t received) {
    TDownloadItemState s;
    s.InProgress = inProgress;
    s.Complete = complete;
    s.Canceled = canceled;
    s.Failed = failed;
    s.Percent = percent;
    s.Received = received;
    s.FullPath = "/tmp/a b.xls";
    return s;
  };
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, 50, 10)), "/tmp/a b.xls : 50%");
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, 0, 0)), "/tmp/a b.xls : 0%");
  // A percentage of -1 means the total is not known, so the text falls back to the bytes received.
  // Zero is a real percentage, as the line before shows.
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, -1, 12345)),
            "/tmp/a b.xls : 12345 bytes received");
  EXPECT_EQ(DownloadStatusText(item(false, true, false, false, 100, 9)), "/tmp/a b.xls completed");
  // Complete wins over canceled, and canceled wins over in progress in the next check.
  EXPECT_EQ(DownloadStatusText(item(false, true, true, false, 100, 9)), "/tmp/a b.xls completed");
  EXPECT_EQ(DownloadStatusText(item(true, false, true, false, 5, 9)), "/tmp/a b.xls canceled");
  EXPECT_EQ(DownloadStatusText(item(false, false, false, true, 5, 9)), "/tmp/a b.xls failed");
  // With no flag set there is nothing to report. The result is no value at all, which a caller can
  // tell from an empty text.
  EXPECT_EQ(DownloadStatusText(item(false, false, false, false, 5, 9)), std::nullopt);
}

TEST(HeaderCapture, ViewerLinesHaveTheHeadingsEvenWhenEmpty) {
  const std::string rule(26, '-');
  // Null stands for headers that were not captured. The headings, the rules and the blank line
  // between the two parts stay, so the viewer's layout does not depend on the data.
  EXPECT_EQ(HeaderViewerLines(nullptr, nullptr),
            (HeaderLines{rule, "Request headers : ", rule, "", rule, "Response headers : ", rule}));
  const HeaderLines request{"Host=127.0.0.1", "X-Test=1"}, response{"A=b=c"};
  EXPECT_EQ(HeaderViewerLines(&request, &response),
            (HeaderLines{rule, "Request headers : ", rule, "Host=127.0.0.1", "X-Test=1", "", rule,
                         "Response headers : ", rule, "A=b=c"}));
}

// Every line of a capture carries the same generation number. A reader that saw a capture half
// replaced would find two numbers, or a size other than 8.
TEST(HeaderCapture, ReadersAlwaysSeeOneWholeCapture) {
  THeaderCapture capture;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int gen = 0; gen < 20000; ++gen) {
      HeaderLines lines;
      for (int i = 0; i < 8; ++i)
        lines.push_back("H" + std::to_string(i) + "=" + std::to_string(gen));
      capture.Replace(std::move(lines));
    }
    // Set after the last Replace, so the reader keeps overlapping with the writer for as long as
    // there are replacements.
    stop = true;
  });
  int reads = 0;
  // The second condition forces at least one read even if the writer has finished before this loop
  // starts.
  while (!stop || reads == 0) {
    // The pointer holds on to one capture while the writer goes on replacing; the checks below
    // rely on its lines not changing under them.
    const auto lines = capture.Lines();
    ++reads;
    // Before the first Replace the capture is empty, which is a valid state and has no generation
    // to compare.
    if (lines->empty()) continue;
    ASSERT_EQ(lines->size(), 8u);
    // Skips the three characters of "H0=". The index is one digit, as i stays below 8, so the same
    // offset fits every line.
    const std::string gen = lines->front().substr(3);
    for (const auto& line : *lines) ASSERT_EQ(line.substr(3), gen);
  }
  // Joined first, so that the last generation, 19999, is certain to be in place for the final
  // check.
  writer.join();
  EXPECT_EQ(capture.Lines()->back(), "H7=19999");
}
