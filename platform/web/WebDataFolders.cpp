#include "WebDataFolders.h"

namespace quillon {

std::filesystem::path DisposableCacheFolder(const std::filesystem::path& cacheFolder) {
  return cacheFolder / "Cache";
}

GRef<WebKitWebsiteDataManager> CreateWebsiteDataManager(const std::filesystem::path& cacheFolder) {
  const std::string data = cacheFolder.string();
  const std::string disposable = DisposableCacheFolder(cacheFolder).string();
  auto manager = GRef<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", disposable.c_str(), nullptr));
  // The default cookie storage of a data manager is in memory; nothing here makes it
  // persistent.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(manager.get(), FALSE);
  webkit_website_data_manager_set_itp_enabled(manager.get(), FALSE);
  return manager;
}

}  // namespace quillon
