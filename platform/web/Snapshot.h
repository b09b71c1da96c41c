#pragma once
// A picture of the visible part of a WebKit view, exactly as large as the view,
// saved as a Windows bitmap (BMP) file.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quillon {

// `taken` false: the view could not be copied and nothing was written. `error`
// non-empty: the picture was taken but writing the file failed, with the reason.
using SnapshotDone = std::function<void(bool taken, std::string error)>;

// Copies the view's visible area (width and height of the view's allocation) and
// writes it to `path` as BMP, replacing an existing file. `done` runs once, later, on
// the window thread.
void SaveSnapshotAsBmp(WebKitWebView* view, const std::string& path, SnapshotDone done);

}  // namespace quillon
