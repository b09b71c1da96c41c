#include "GlFreeStart.h"

#include <glib.h>

#include <optional>
#include <system_error>

namespace quillon {

namespace {

constexpr std::string_view kRenderNodePrefix = "renderD";

std::optional<unsigned long> RenderNodeNumber(const std::string& name) {
  if (name.size() <= kRenderNodePrefix.size() || name.rfind(kRenderNodePrefix, 0) != 0)
    return std::nullopt;
  const std::string digits = name.substr(kRenderNodePrefix.size());
  if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoul(digits);
}

}  // namespace

std::string FirstRenderNode(const std::filesystem::path& driFolder) {
  std::error_code error;
  std::filesystem::directory_iterator it(driFolder, error);
  std::optional<unsigned long> lowest;
  std::string found;
  for (const auto end = std::filesystem::directory_iterator(); !error && it != end;
       it.increment(error)) {
    const auto number = RenderNodeNumber(it->path().filename().string());
    if (number && (!lowest || *number < *lowest)) {
      lowest = number;
      found = it->path().string();
    }
  }
  return found;
}

void PrepareGlFreeProcess(const std::filesystem::path& driFolder) {
  // The engine composites nothing here, so it needs no DMA-BUF renderer and no EGL display.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // The toolkit draws the window with cairo; it needs no GL visuals.
  g_setenv("GDK_GL", "disable", FALSE);
  // Named here, the engine does not start EGL in this process to look the node up.
  const std::string node = FirstRenderNode(driFolder);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", node.empty() ? "/dev/null" : node.c_str(), FALSE);
}

}  // namespace quillon
