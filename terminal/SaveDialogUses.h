#pragma once
// What each command sets on the main window's one shared save dialog before showing it.
// Every use sets only these fields, and the folder it starts in (the account's download
// folder, DownloadFolder.h); title and file name otherwise stay as the previous use left them
// (after a download the dialog keeps the download's title and file).
#include <string>
#include <string_view>

#include "DialogTypes.h"

namespace quillon {

void PreparePreferencesSave(TFileDialog& dialog);  // "txt", text files
void PrepareSnapshotSave(TFileDialog& dialog);     // "bmp", bitmap files
void PreparePdfSave(TFileDialog& dialog);          // "pdf", PDF files

// The name offered when the engine suggests none.
inline constexpr std::string_view kDefaultDownloadName = "DownloadedFile";

// The extension as Windows file-name functions give it: from the last "." of the name
// (after any folder separator) to the end, dot included; empty when there is none.
std::string ExtractFileExt(std::string_view name);

// Title "下载文件"; the ".xls" filter when the name's extension is ".xls" in any letter
// case, else the all-files filter; the default extension is the name's extension with
// its dot and letter case (a dialog adding it must skip that dot); the initial file
// name is the suggested name, or "DownloadedFile" when it is empty.
void PrepareDownloadSave(TFileDialog& dialog, std::string_view suggestedName);

}  // namespace quillon
