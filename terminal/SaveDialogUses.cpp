#include "SaveDialogUses.h"

#include <algorithm>
#include <cctype>

#include "DownloadFolder.h"
#include "Translation.h"

namespace quillon {

namespace {

void StartInDownloadFolder(TFileDialog& dialog) {
  dialog.InitialDir = DownloadFolder().string();
}

}  // namespace

void PreparePreferencesSave(TFileDialog& dialog) {
  StartInDownloadFolder(dialog);
  dialog.DefaultExt = "txt";
  dialog.Filter = _("Text files (*.txt)|*.TXT");
}

void PrepareSnapshotSave(TFileDialog& dialog) {
  StartInDownloadFolder(dialog);
  dialog.DefaultExt = "bmp";
  dialog.Filter = _("Bitmap files (*.bmp)|*.BMP");
}

void PreparePdfSave(TFileDialog& dialog) {
  StartInDownloadFolder(dialog);
  dialog.DefaultExt = "pdf";
  dialog.Filter = _("PDF files (*.pdf)|*.PDF");
}

std::string ExtractFileExt(std::string_view name) {
  const std::size_t dot = name.find_last_of("./\\:");
  if (dot == std::string_view::npos || name[dot] != '.') return {};
  return std::string(name.substr(dot));
}

void PrepareDownloadSave(TFileDialog& dialog, std::string_view suggestedName) {
  StartInDownloadFolder(dialog);
  const std::string name(suggestedName.empty() ? kDefaultDownloadName : suggestedName);
  // TRANSLATORS: the download save dialog's title, "Download file"; its source text is Chinese.
  dialog.Title = _("下载文件");
  const std::string ext = ExtractFileExt(name);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // TRANSLATORS: file-type choices "Excel files" and "All files" of the download dialog, written
  // in Chinese; keep "|" and the pattern after it.
  dialog.Filter = lower == ".xls" ? _("Excel文件(*.xls)|*.xls") : _("所有文件(*.*)|*.*");
  dialog.DefaultExt = ext;
  dialog.FileName = name;
}

}  // namespace quillon
