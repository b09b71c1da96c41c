/*
 * Turns a suggested download name into save-dialog settings, and the state of a download into one
 * status line. Both work on plain values and leave showing the result to the caller.
 */
#include "DownloadText.h"

#include <algorithm>
#include <cctype>

namespace quillon {

std::string ExtractFileExt(std::string_view name) {
  // Searching for separators as well keeps a dot in a folder name from counting: "/a.b/c" stops at
  // the last slash and yields nothing, while "a.tar.gz" yields ".gz".
  const std::size_t dot = name.find_last_of("./\\:");
  if (dot == std::string_view::npos || name[dot] != '.') return {};
  return std::string(name.substr(dot));
}

void PrepareDownloadSave(SaveDialogState& state, std::string_view suggestedName) {
  const std::string name(suggestedName.empty() ? kDefaultDownloadName : suggestedName);
  state.Title = "下载文件";
  const std::string ext = ExtractFileExt(name);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  state.Filter = lower == ".xls" ? "Excel文件(*.xls)|*.xls" : "所有文件(*.*)|*.*";
  state.DefaultExt = ext;
  state.FileName = name;
}

std::optional<std::string> DownloadStatusText(const DownloadItemState& item) {
  // The flags are tested in this order, so an end state wins over inProgress.
  if (item.complete) return item.fullPath + " completed";
  if (item.canceled) return item.fullPath + " canceled";
  if (item.failed) return item.fullPath + " failed";
  if (item.inProgress) {
    if (item.percent >= 0) return item.fullPath + " : " + std::to_string(item.percent) + "%";
    return item.fullPath + " : " + std::to_string(item.received) + " bytes received";
  }
  return std::nullopt;
}

}  // namespace quillon
