/*
 * Asks the data manager for its cookie records and runs the main loop until the reply's callback
 * sets a flag that both sides share.
 */
#include "NetworkRoundTrip.h"

#include <memory>

#include "MainLoop.h"

namespace quillon::test {

bool AwaitNetworkRoundTrip(WebKitWebsiteDataManager* manager) {
  // Shared with the callback, which may come after a timed-out wait has returned.
  auto answered = std::make_shared<bool>(false);
  webkit_website_data_manager_fetch(
      manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap-allocated shared_ptr passed as user data, so the callback's share of
        // the flag ends when it returns.
        std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
        GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                                result, nullptr);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **flag = true;
      },
      new std::shared_ptr<bool>(answered));
  return RunUntil([answered] { return *answered; }, std::chrono::seconds(30));
}

}  // namespace quillon::test
