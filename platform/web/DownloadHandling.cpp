/*
 * Turns responses the engine will not show into downloads and follows each download through its
 * signals. When one starts, handlers are attached to it: the destination request goes to the owner
 * as a TPendingDownload to be answered later, and progress and the end are reported as state
 * snapshots. The outcome is kept as marks on the download object itself, which the snapshot reads,
 * so a mark has to be set before the state is reported.
 */
#include "DownloadHandling.h"

namespace quillon {
namespace {

// Per-download marks kept on the download object.
constexpr const char* kFailedKey = "quillon-download-failed";
constexpr const char* kCanceledKey = "quillon-download-canceled";
constexpr const char* kDoneKey = "quillon-download-done";

bool Mark(WebKitDownload* d, const char* key) {
  return g_object_get_data(G_OBJECT(d), key);
}
void SetMark(WebKitDownload* d, const char* key) {
  // Any non-null pointer serves as the mark; a key that was never set reads as null.
  g_object_set_data(G_OBJECT(d), key, GINT_TO_POINTER(1));
}

std::string PathOf(const char* destination) {
  if (!destination) return {};
  if (g_str_has_prefix(destination, "file:")) {
    // A URI that cannot be turned into a local path is returned unchanged.
    const GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
    return path ? path.get() : destination;
  }
  return destination;
}

// The engine ends a download whose connection closed early as if it were complete;
// fewer bytes than the announced length means it failed.
bool Truncated(WebKitDownload* d) {
  WebKitURIResponse* response = webkit_download_get_response(d);
  const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  // A total of 0 means no length was announced, so such a download is never judged truncated.
  return total > 0 && webkit_download_get_received_data_length(d) < total;
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  char* disposition = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
    return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// Returning FALSE leaves the decision to the engine, TRUE says it has been made here. An
// attachment is downloaded even when the engine could display its type.
gboolean DecideResponse(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!IsAttachment(webkit_response_policy_decision_get_response(response)) &&
      webkit_response_policy_decision_is_mime_type_supported(response))
    return FALSE;  // the engine shows it
  // The engine's own choice for a type it cannot show is to drop the response silently.
  webkit_policy_decision_download(decision);
  return TRUE;
}

// Passes on a fresh snapshot, but only for a download that still has a view, and one the owner
// recognises as its own; otherwise nothing is reported.
void Report(WebKitDownload* download, const TDownloadEvents* events) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view || !events->IsOwnView || !events->IsOwnView(view) || !events->Updated) return;
  events->Updated(DownloadStateOf(download));
}

}  // namespace

// Holds its own reference, because the answer may come long after the signal handler has returned.
TPendingDownload::TPendingDownload(WebKitDownload* download)
    : FDownload(GRef<WebKitDownload>::Retain(download)) {}

// Dropping the object without an answer cancels the download, which would otherwise go on waiting
// for a destination.
TPendingDownload::~TPendingDownload() {
  if (!FAnswered) webkit_download_cancel(FDownload.get());
}

void TPendingDownload::Continue(const std::string& path) {
  // Only the first answer counts: a later Continue or Cancel does nothing, and neither does the
  // destructor.
  if (FAnswered) return;
  FAnswered = true;
  // The operator chose this file in the save dialog, so an existing one is replaced.
  webkit_download_set_allow_overwrite(FDownload.get(), TRUE);
  webkit_download_set_destination(FDownload.get(), path.c_str());
}

void TPendingDownload::Cancel() {
  if (FAnswered) return;
  FAnswered = true;
  webkit_download_cancel(FDownload.get());
}

WebKitWebView* TPendingDownload::View() const {
  return webkit_download_get_web_view(FDownload.get());
}

void DownloadUnshownResponses(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(DecideResponse), nullptr);
}

TDownloadItemState DownloadStateOf(WebKitDownload* download) {
  TDownloadItemState s;
  s.FullPath = PathOf(webkit_download_get_destination(download));
  s.Received = static_cast<int64_t>(webkit_download_get_received_data_length(download));
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  if (total > 0) {
    const guint64 got = static_cast<guint64>(s.Received);
    // Capped at the announced total, so 512 of 2048 bytes gives 25 and surplus bytes still give
    // 100. Without an announced length Percent keeps its initial value.
    s.Percent = static_cast<int>((got >= total ? total : got) * 100 / total);
  }
  // Exactly one of the four flags ends up true; cancelled outranks failed, and failed outranks
  // done.
  s.Canceled = Mark(download, kCanceledKey);
  s.Failed = !s.Canceled && Mark(download, kFailedKey);
  s.Complete = !s.Canceled && !s.Failed && Mark(download, kDoneKey);
  s.InProgress = !s.Canceled && !s.Failed && !s.Complete;
  return s;
}

void WatchDownloads(WebKitWebContext* context, TDownloadEvents events) {
  // This copy belongs to the "download-started" connection, whose destroy notifier deletes it; the
  // handlers on each download only borrow the pointer.
  auto* shared = new TDownloadEvents(std::move(events));
  g_signal_connect_data(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        g_signal_connect(
            download, "decide-destination",
            G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
              auto* ev = static_cast<TDownloadEvents*>(data);
              WebKitWebView* view = webkit_download_get_web_view(d);
              // A download that no own view started, or that nobody is there to answer for, is
              // cancelled instead of being saved to a default place.
              if (!view || !ev->IsOwnView || !ev->IsOwnView(view) || !ev->BeforeDownload) {
                webkit_download_cancel(d);
                return TRUE;
              }
              // The callback may keep the shared pointer until the operator has chosen; if it
              // keeps no copy and gives no answer, the download is cancelled on return.
              ev->BeforeDownload(std::make_shared<TPendingDownload>(d), suggested ? suggested : "");
              return TRUE;  // the destination follows later
            }),
            data);
        g_signal_connect(download, "received-data",
                         G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer data) {
                           Report(d, static_cast<TDownloadEvents*>(data));
                         }),
                         data);
        g_signal_connect(
            download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
              const bool byUser = error && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                                  error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
              // Only the mark is set here; the report follows from the "finished" handler.
              SetMark(d, byUser ? kCanceledKey : kFailedKey);
            }),
            nullptr);
        // "finished" also follows "failed"; the marks tell the two apart.
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                           // An earlier mark is kept, so a cancelled download cannot turn into a
                           // failed or completed one. With no mark, 600 bytes received of 1000
                           // announced counts as failed.
                           if (!Mark(d, kFailedKey) && !Mark(d, kCanceledKey))
                             SetMark(d, Truncated(d) ? kFailedKey : kDoneKey);
                           Report(d, static_cast<TDownloadEvents*>(data));
                         }),
                         data);
      }),
      shared, [](gpointer data, GClosure*) { delete static_cast<TDownloadEvents*>(data); },
      GConnectFlags(0));
}

}  // namespace quillon
