/*
 * Holds what the web process knows about one page: its custom header, the capture switch, the
 * frames seen and the origins refused. Attach hangs this state on the page and connects two
 * signals. Through user messages the program asks for frame ids and names or changes the settings;
 * the request handler applies those settings, adding the header and reporting the request while
 * capture is on. The latest header is also kept for the whole process, so that pages attached
 * later start with it.
 */
#include "PageState.h"

#include <algorithm>

#include "BridgeProtocol.h"
#include "FrameInspector.h"
#include "HeaderRules.h"

namespace quillon::bridge {

namespace {

constexpr const char* kStateKey = "quillon-bridge-page-state";

void FreeState(gpointer state) {
  delete static_cast<TPageState*>(state);
}

// GVariant strings must be valid UTF-8, while header text may hold other bytes; invalid ones are
// replaced, and null becomes empty.
std::string ValidUtf8(const char* text) {
  if (text == nullptr) return {};
  const GCharPtr valid(g_utf8_make_valid(text, -1));
  return valid.get();
}

}  // namespace

namespace {
// Web process wide; only the web process's main thread touches it.
std::string gProcessHeaderName;
std::string gProcessHeaderValue;
}  // namespace

// Pages already attached keep their own copies; only a later Attach reads these values.
void TPageState::SetProcessHeader(const std::string& name, const std::string& value) {
  gProcessHeaderName = name;
  gProcessHeaderValue = value;
}

void TPageState::Attach(WebKitWebPage* page) {
  auto* state = new TPageState(page);
  state->FHeaderName = gProcessHeaderName;
  state->FHeaderValue = gProcessHeaderValue;
  // The page owns the state, so the bare pointer given to the handlers below stays valid as long
  // as the page can emit signals.
  g_object_set_data_full(G_OBJECT(page), kStateKey, state, FreeState);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), state);
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), state);
}

TPageState* TPageState::Of(WebKitWebPage* page) {
  return static_cast<TPageState*>(g_object_get_data(G_OBJECT(page), kStateKey));
}

TPageState::~TPageState() {
  for (GWeakRef* ref : FFrames) {
    g_weak_ref_clear(ref);
    delete ref;
  }
}

// One pass both drops dead frames and looks for this one: with a dead entry and A in the list,
// remembering A leaves just A.
void TPageState::RememberFrame(WebKitFrame* frame) {
  bool known = false;
  std::erase_if(FFrames, [&](GWeakRef* ref) {
    const auto live = GRef<GObject>::Adopt(static_cast<GObject*>(g_weak_ref_get(ref)));
    if (!live) {
      g_weak_ref_clear(ref);
      delete ref;
      return true;
    }
    known = known || live.get() == G_OBJECT(frame);
    return false;
  });
  if (known) return;
  // Allocated singly because GObject records the address of a GWeakRef, which must not move when
  // the vector grows.
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, frame);
  FFrames.push_back(ref);
}

// Returns strong references, so no frame can vanish while a reply is being built from the list.
std::vector<GRef<WebKitFrame>> TPageState::LiveFrames() {
  std::vector<GRef<WebKitFrame>> live;
  for (GWeakRef* ref : FFrames)
    if (auto frame = GRef<WebKitFrame>::Adopt(static_cast<WebKitFrame*>(g_weak_ref_get(ref))))
      live.push_back(std::move(frame));
  // Puts the main frame first and keeps the others in the order they were remembered: A, main, B
  // becomes main, A, B.
  std::stable_partition(live.begin(), live.end(), [](const GRef<WebKitFrame>& f) {
    return webkit_frame_is_main_frame(f.get());
  });
  return live;
}

// True once per origin: a, b, a gives true, true, false. When the set is full even a new origin
// gives false, which bounds its memory.
bool TPageState::FirstRefusal(const std::string& origin) {
  if (FRefusedOrigins.size() >= kMaxRefusedOrigins) return false;
  return FRefusedOrigins.insert(origin).second;
}

void TPageState::ReplyFrameIds(WebKitUserMessage* message) {
  GVariantBuilder ids;
  g_variant_builder_init(&ids, G_VARIANT_TYPE(kFrameIdsReplyType));
  for (const GRef<WebKitFrame>& frame : LiveFrames())
    g_variant_builder_add(&ids, "t", static_cast<guint64>(webkit_frame_get_id(frame.get())));
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kMsgFrameIds, g_variant_builder_end(&ids)));
}

// An unnamed frame still adds an empty string, so positions follow LiveFrames just as in
// ReplyFrameIds.
void TPageState::ReplyFrameNames(WebKitUserMessage* message) {
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE(kFrameNamesReplyType));
  for (const GRef<WebKitFrame>& frame : LiveFrames())
    g_variant_builder_add(&names, "s", FrameName(frame.get()).c_str());
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kMsgFrameNames, g_variant_builder_end(&names)));
}

// TRUE marks the message as handled; FALSE leaves unknown ones to other handlers.
gboolean TPageState::OnUserMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer self) {
  auto* state = static_cast<TPageState*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (name == nullptr) return FALSE;

  if (IsMessage(name, kMsgFrameIds)) {
    state->ReplyFrameIds(message);
    return TRUE;
  }
  if (IsMessage(name, kMsgFrameNames)) {
    state->ReplyFrameNames(message);
    return TRUE;
  }
  if (IsMessage(name, kMsgSetCustomHeader)) {
    const char* headerName = "";
    const char* headerValue = "";
    // Parameters of another type leave both strings empty, which switches the header off, since
    // IsUsableCustomHeader refuses empty parts.
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(kSetCustomHeaderType)))
      g_variant_get(params, "(&s&s)", &headerName, &headerValue);
    // The strings still point into the message's parameters, so they are copied here.
    state->FHeaderName = headerName;
    state->FHeaderValue = headerValue;
    SetProcessHeader(headerName, headerValue);
    return TRUE;
  }
  if (IsMessage(name, kMsgCaptureRequests)) {
    // Must be a gboolean: "(b)" writes a full int, more than a C++ bool holds. Malformed
    // parameters switch capture off.
    gboolean on = FALSE;
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(kCaptureRequestsType)))
      g_variant_get(params, "(b)", &on);
    state->FCapture = on;
    return TRUE;
  }
  return FALSE;
}

gboolean TPageState::OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*,
                                   gpointer self) {
  auto* state = static_cast<TPageState*>(self);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  // Checked at each request, so an unusable pair may be stored but is not sent. The headers are
  // null for a request that is not HTTP.
  if (headers != nullptr && IsUsableCustomHeader(state->FHeaderName, state->FHeaderValue))
    soup_message_headers_append(headers, state->FHeaderName.c_str(), state->FHeaderValue.c_str());
  // Comes after the append, so the report includes the custom header.
  if (state->FCapture) state->ReportRequest(request);
  return FALSE;  // never cancel a request
}

void TPageState::ReportRequest(WebKitURIRequest* request) {
  GVariantBuilder lines;
  g_variant_builder_init(&lines, G_VARIANT_TYPE("a(ss)"));
  // Without headers the request is still reported, with an empty list.
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      g_variant_builder_add(&lines, "(ss)", ValidUtf8(name).c_str(), ValidUtf8(value).c_str());
  }
  // g_variant_new ends and consumes the builder behind &lines, so it needs no clearing.
  GVariant* params =
      g_variant_new("(sa(ss))", ValidUtf8(webkit_uri_request_get_uri(request)).c_str(), &lines);
  webkit_web_page_send_message_to_view(FPage, webkit_user_message_new(kMsgRequestHeaders, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace quillon::bridge
