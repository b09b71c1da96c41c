#include "DownloadText.h"

namespace quillon {

std::optional<std::string> DownloadStatusText(const DownloadItemState& item) {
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
