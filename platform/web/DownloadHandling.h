#pragma once
// Downloads of a WebKit web context, turned into two events: "where to?" (answered
// later, once the operator has chosen a file) and "progress or end" with the item's
// state. Handles the engine's traps: the destination is decided asynchronously, a
// target the operator confirmed is overwritten, and a failed download ends as failed,
// never as completed.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BrowserTypes.h"
#include "GObjectRef.h"

namespace quillon {

// A download waiting for its target file. Continue or Cancel it once; dropping the
// last reference without either cancels the download.
class TPendingDownload {
 public:
  explicit TPendingDownload(WebKitDownload* download);
  ~TPendingDownload();
  TPendingDownload(const TPendingDownload&) = delete;
  TPendingDownload& operator=(const TPendingDownload&) = delete;

  // Writes to exactly `path` (an absolute file path), replacing an existing file.
  void Continue(const std::string& path);
  void Cancel();
  WebKitWebView* View() const;

 private:
  GRef<WebKitDownload> FDownload;
  bool FAnswered = false;
};

struct TDownloadEvents {
  // Whether the download's view is the one the events are for; others are cancelled
  // without asking. Downloads without a view count as other views'.
  std::function<bool(WebKitWebView*)> IsOwnView;
  // The engine wants a target: the suggested file name (may be empty) and the
  // download to continue or cancel, at any later time.
  std::function<void(std::shared_ptr<TPendingDownload>, std::string suggestedName)> BeforeDownload;
  // After every change of the download's progress or state (own view only).
  std::function<void(const TDownloadItemState&)> Updated;
};

// Connects the events to every download that `context` starts from now on, for the
// context's lifetime.
void WatchDownloads(WebKitWebContext* context, TDownloadEvents events);

// Makes view download every response of its frames it cannot show (an attachment, or a type
// it cannot display) instead of dropping it, however the navigation began (link, address,
// script, redirect); the download then reaches WatchDownloads' events as the view's own.
void DownloadUnshownResponses(WebKitWebView* view);

// The state of `download` from its current data (for tests and first reports).
TDownloadItemState DownloadStateOf(WebKitDownload* download);

}  // namespace quillon
