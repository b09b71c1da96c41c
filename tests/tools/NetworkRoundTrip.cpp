#include "NetworkRoundTrip.h"

#include <memory>

namespace quillon::test {

bool AwaitNetworkRoundTrip(WebKitWebsiteDataManager* manager) {
  // Shared with the callback, which may come after a timed-out wait has returned.
  auto answered = std::make_shared<bool>(false);
  webkit_website_data_manager_fetch(
      manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
        GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                                result, nullptr);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **flag = true;
      },
      new std::shared_ptr<bool>(answered));
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  // A ticking source keeps the blocking iteration from sleeping past the limit.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!*answered && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return *answered;
}

}  // namespace quillon::test
