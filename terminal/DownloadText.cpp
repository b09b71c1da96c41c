#include "DownloadText.h"

#include "TextFormat.h"

namespace quillon {

std::optional<std::string> DownloadStatusText(const DownloadItemState& item, TTranslator tr) {
  const char* path = item.fullPath.c_str();
  if (item.complete) return FormatText(tr("%s completed"), path);
  if (item.canceled) return FormatText(tr("%s canceled"), path);
  if (item.failed) return FormatText(tr("%s failed"), path);
  if (item.inProgress) {
    if (item.percent >= 0) return FormatText(tr("%s : %d%%"), path, item.percent);
    return FormatText(tr("%s : %lld bytes received"), path, static_cast<long long>(item.received));
  }
  return std::nullopt;
}

}  // namespace quillon
