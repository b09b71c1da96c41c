/*
 * Picks one sentence for a download's state; the finished states are tested before progress, so an
 * item flagged both complete and in progress reads as completed.
 */
#include "DownloadText.h"

#include "TextFormat.h"

namespace quillon {

std::optional<std::string> DownloadStatusText(const TDownloadItemState& item, TTranslator tr) {
  const char* path = item.FullPath.c_str();
  if (item.Complete) return FormatText(tr("%s completed"), path);
  if (item.Canceled) return FormatText(tr("%s canceled"), path);
  if (item.Failed) return FormatText(tr("%s failed"), path);
  if (item.InProgress) {
    // A negative Percent selects the byte count instead.
    if (item.Percent >= 0) return FormatText(tr("%s : %d%%"), path, item.Percent);
    return FormatText(tr("%s : %lld bytes received"), path, static_cast<long long>(item.Received));
  }
  return std::nullopt;
}

}  // namespace quillon
