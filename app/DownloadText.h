#pragma once
// The texts of a download: how the shared save dialog is set up for it, and the
// status-bar text after each change of the download.
#include <optional>
#include <string>
#include <string_view>

#include "DownloadHandling.h"
#include "SaveDialogState.h"

namespace quillon {

// The name offered when the engine suggests none.
inline constexpr std::string_view kDefaultDownloadName = "DownloadedFile";

// The extension as Windows file-name functions give it: from the last "." of the name
// (after any folder separator) to the end, dot included; empty when there is none.
std::string ExtractFileExt(std::string_view name);

// Sets title "下载文件", the ".xls" filter (compared ignoring case) or the all-files
// filter, the default extension (the name's, with its dot and letter case) and the
// initial file name (the suggested name, or "DownloadedFile" when it is empty).
void PrepareDownloadSave(SaveDialogState& state, std::string_view suggestedName);

// Full path + " completed", " canceled", " failed", " : " n "%" or " : " n
// " bytes received"; nothing for an item in none of those states.
std::optional<std::string> DownloadStatusText(const DownloadItemState& item);

}  // namespace quillon
