#include "SaveDialogUses.h"

#include <algorithm>
#include <cctype>

namespace quillon {

void PreparePreferencesSave(TFileDialog& dialog) {
  dialog.DefaultExt = "txt";
  dialog.Filter = "Text files (*.txt)|*.TXT";
}

void PrepareSnapshotSave(TFileDialog& dialog) {
  dialog.DefaultExt = "bmp";
  dialog.Filter = "Bitmap files (*.bmp)|*.BMP";
}

void PreparePdfSave(TFileDialog& dialog) {
  dialog.DefaultExt = "pdf";
  dialog.Filter = "PDF files (*.pdf)|*.PDF";
}

std::string ExtractFileExt(std::string_view name) {
  const std::size_t dot = name.find_last_of("./\\:");
  if (dot == std::string_view::npos || name[dot] != '.') return {};
  return std::string(name.substr(dot));
}

void PrepareDownloadSave(TFileDialog& dialog, std::string_view suggestedName) {
  const std::string name(suggestedName.empty() ? kDefaultDownloadName : suggestedName);
  dialog.Title = "下载文件";
  const std::string ext = ExtractFileExt(name);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  dialog.Filter = lower == ".xls" ? "Excel文件(*.xls)|*.xls" : "所有文件(*.*)|*.*";
  dialog.DefaultExt = ext;
  dialog.FileName = name;
}

}  // namespace quillon
