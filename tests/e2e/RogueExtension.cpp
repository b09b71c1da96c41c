// A test-only page extension loaded beside the real one: it stands for a compromised web
// process. Page script gets `rogue`, which does what such a process could do over the page's
// own connection to the program:
//   rogue.hello()                  asks for a channel as the real extension does (its answer
//                                  comes later: rogue.answers() counts them);
//   rogue.arm()                    the next main-frame document's hello is the rogue's, sent
//                                  before the real extension's (from an emission hook, which
//                                  runs before every handler);
//   rogue.channels()               how many channels the program has handed it so far;
//   rogue.forge(name, origin, text) writes a bridge message claiming the main frame's origin
//                                  on every channel it holds; how many writes succeeded.
// The channels are kept for the process's life, whatever the page shows next.
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "BridgeProtocol.h"
#include "ChannelMessage.h"

namespace {

namespace bp = quillon::bridge;

std::vector<int> Channels;
int Answers = 0;
bool Armed = false;
WebKitWebPage* CurrentPage = nullptr;

void HelloAnswered(GObject* source, GAsyncResult* result, gpointer) {
  ++Answers;
  WebKitUserMessage* answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (answer == nullptr) return;
  GVariant* params = webkit_user_message_get_parameters(answer);
  GUnixFDList* fds = webkit_user_message_get_fd_list(answer);
  if (params != nullptr && fds != nullptr &&
      g_variant_is_of_type(params, G_VARIANT_TYPE(bp::kHelloReplyType))) {
    gint32 index = -1;
    g_variant_get(params, "(h)", &index);
    if (index >= 0 && index < g_unix_fd_list_get_length(fds)) {
      const int fd = g_unix_fd_list_get(fds, index, nullptr);
      if (fd >= 0) Channels.push_back(fd);
    }
  }
  g_object_unref(answer);
}

void Hello(WebKitWebPage* page) {
  if (page == nullptr) return;
  GVariant* params =
      g_variant_new(bp::kHelloParamsType, static_cast<guint64>(webkit_web_page_get_id(page)),
                    static_cast<guint32>(bp::kProtocolVersion));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(bp::kMsgHello, params),
                                       nullptr, HelloAnswered, nullptr);
}

// Runs before every handler of window-object-cleared, the real extension's included.
gboolean FirstHello(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (!Armed || count < 3) return TRUE;
  auto* page = WEBKIT_WEB_PAGE(g_value_get_object(&params[1]));
  auto* frame = WEBKIT_FRAME(g_value_get_object(&params[2]));
  if (!webkit_frame_is_main_frame(frame)) return TRUE;
  Armed = false;
  Hello(page);
  return TRUE;
}

// Writes one packet, waiting a while when the channel is full, as a determined process would.
bool SendPacket(int fd, const std::string& packet) {
  for (int tries = 0; tries < 100; ++tries) {
    const ssize_t sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(packet.size())) return true;
    if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd writable{fd, POLLOUT, 0};
    poll(&writable, 1, 20);
  }
  return false;
}

int Forge(const char* name, const char* origin, const char* text) {
  GVariant* entry = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, strlen(text), 1);
  GVariant* params = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, &entry, 1));
  int written = 0;
  for (int fd : Channels) {
    bool whole = true;
    for (const std::string& packet :
         quillon::ChannelPackets(name, origin, g_variant_ref(params), nullptr))
      whole = whole && SendPacket(fd, packet);
    written += whole;
  }
  g_variant_unref(params);
  return written;
}

JSCValue* CallHello(gpointer) {
  Hello(CurrentPage);
  return nullptr;
}

JSCValue* CallArm(gpointer) {
  Armed = true;
  return nullptr;
}

JSCValue* Count(int* value) {
  return jsc_value_new_number(jsc_context_get_current(), *value);
}

JSCValue* ChannelCount(gpointer) {
  return jsc_value_new_number(jsc_context_get_current(), static_cast<double>(Channels.size()));
}

JSCValue* CallForge(char* name, char* origin, char* text, gpointer) {
  return jsc_value_new_number(jsc_context_get_current(), Forge(name, origin, text));
}

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  CurrentPage = page;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* rogue = jsc_value_new_object(context, nullptr, nullptr);
  auto set = [&](const char* name, JSCValue* function) {
    jsc_value_object_set_property(rogue, name, function);
    g_object_unref(function);
  };
  set("hello", jsc_value_new_function(context, "hello", G_CALLBACK(CallHello), nullptr, nullptr,
                                      JSC_TYPE_VALUE, 0));
  set("arm", jsc_value_new_function(context, "arm", G_CALLBACK(CallArm), nullptr, nullptr,
                                    JSC_TYPE_VALUE, 0));
  set("answers", jsc_value_new_function(context, "answers", G_CALLBACK(Count), &Answers, nullptr,
                                        JSC_TYPE_VALUE, 0));
  set("channels", jsc_value_new_function(context, "channels", G_CALLBACK(ChannelCount), nullptr,
                                         nullptr, JSC_TYPE_VALUE, 0));
  set("forge",
      jsc_value_new_function(context, "forge", G_CALLBACK(CallForge), nullptr, nullptr,
                             JSC_TYPE_VALUE, 3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING));
  jsc_context_set_value(context, "rogue", rogue);
  g_object_unref(rogue);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  g_signal_add_emission_hook(g_signal_lookup("window-object-cleared", WEBKIT_TYPE_SCRIPT_WORLD), 0,
                             FirstHello, nullptr, nullptr);
}
