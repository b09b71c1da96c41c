/*
 * Cuts the host out of a URL and looks it up with GLib's default resolver without blocking. The
 * callback travels as a heap copy through the C user-data pointer; the idle source's destroy
 * function or Resolved deletes it after its run.
 */
#include "HostResolver.h"

#include <gio/gio.h>

#include <memory>

#include "GObjectRef.h"

namespace quillon {
namespace {

// GError codes are numbered per domain, so the domain is tested first; an error of another domain,
// such as an I/O error, becomes ErrFailed.
int CodeFor(const GError* error) {
  if (error->domain != G_RESOLVER_ERROR) return ErrFailed;
  switch (error->code) {
    case G_RESOLVER_ERROR_NOT_FOUND:
    case G_RESOLVER_ERROR_TEMPORARY_FAILURE:
      return ErrNameNotResolved;
    case G_RESOLVER_ERROR_INTERNAL:
      return ErrNameResolutionFailed;
    default:
      return ErrFailed;
  }
}

void Resolved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ResolveHostDone> done(static_cast<ResolveHostDone*>(data));
  GError* raw = nullptr;
  const GOwned<GList, g_resolver_free_addresses> list(
      g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &raw));
  // Takes ownership only after the finish call above has filled raw; wrapped earlier, it would
  // hold null.
  const GErrorPtr error(raw);
  if (error) {
    (*done)(CodeFor(error.get()), {});
    return;
  }
  std::vector<std::string> addresses;
  for (GList* l = list.get(); l; l = l->next) {
    const GCharPtr text(g_inet_address_to_string(G_INET_ADDRESS(l->data)));
    addresses.emplace_back(text.get());
  }
  (*done)(ResolveOk, std::move(addresses));
}

}  // namespace

void ResolveHost(const std::string& url, ResolveHostDone done) {
  if (url.empty()) return;
  std::string host;
  // g_uri_parse accepts only absolute URIs, so "example.org" without a scheme yields null, leaves
  // host empty and ends as ErrInvalidUrl.
  if (const GOwned<GUri, g_uri_unref> uri{g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)}) {
    if (const char* h = g_uri_get_host(uri.get())) host = h;
  }
  if (host.empty()) {
    // Reported like a lookup result: later, never from inside the call.
    auto* pending = new ResolveHostDone(std::move(done));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<ResolveHostDone*>(data))(ErrInvalidUrl, {});
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<ResolveHostDone*>(data); });
    return;
  }
  // g_resolver_get_default returns a reference the caller owns, hence Adopt; the running lookup
  // keeps its own.
  const auto resolver = GRef<GResolver>::Adopt(g_resolver_get_default());
  g_resolver_lookup_by_name_async(resolver.get(), host.c_str(), nullptr, Resolved,
                                  new ResolveHostDone(std::move(done)));
}

}  // namespace quillon
