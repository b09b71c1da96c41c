#pragma once
// Where the engine keeps web data: everything below the "Cache" folder beside the program,
// the HTTP cache and other disposable data below "Cache/Cache". Cookies stay in memory and
// credentials are never handed to the user's keyring.
#include <webkit2/webkit2.h>

#include <filesystem>

#include "GObjectRef.h"

namespace quillon {

// The disposable part of the cache folder, purged when the program ends.
std::filesystem::path DisposableCacheFolder(const std::filesystem::path& cacheFolder);

GRef<WebKitWebsiteDataManager> CreateWebsiteDataManager(const std::filesystem::path& cacheFolder);

}  // namespace quillon
