/*
 * Runs a WebKitGTK view for tests and turns its asynchronous messages into data that a test can
 * wait for and compare. The signal handlers append to the message lists while the main loop runs;
 * WaitForBridgeCalls and AskPage run that loop until their condition holds. Bridge calls are
 * answered on arrival or kept for AnswerHeldCalls, and hellos can be answered with a file
 * descriptor. BridgeCalls decodes the stored messages only on request.
 */
#include "WebHarness.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "BridgeProtocol.h"

namespace quillon::test {

// The reference is sunk, so a floating value becomes owned here and an already owned one gains a
// second reference; the destructor drops ours.
TWebHarness::TWebHarness(const std::string& extensionsDir, GVariant* userData)
    : FExtensionsDir(extensionsDir), FUserData(g_variant_ref_sink(userData)) {
  FContext = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(FContext, TRUE);
  webkit_web_context_add_path_to_sandbox(FContext, FExtensionsDir.c_str(), TRUE);
  // Connected before the view exists, because the signal fires as a web process is about to start
  // and that process gets its extension folder and user data from the handler.
  g_signal_connect(FContext, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions),
                   this);
  g_signal_connect(FContext, "user-message-received", G_CALLBACK(OnContextMessage), this);

  FView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(FContext));
  g_signal_connect(FView, "user-message-received", G_CALLBACK(OnViewMessage), this);
  FWindow = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(FWindow), 800, 600);
  gtk_container_add(GTK_CONTAINER(FWindow), GTK_WIDGET(FView));
  gtk_widget_show_all(FWindow);
}

TWebHarness::~TWebHarness() {
  // Calls still held are released here without the harness answering them.
  for (WebKitUserMessage* message : FHeldAnswers) g_object_unref(message);
  // Destroying the window also destroys the view it contains, so FView needs no release of its
  // own.
  gtk_widget_destroy(FWindow);
  g_object_unref(FContext);
  g_variant_unref(FUserData);
}

void TWebHarness::OnInitializeWebExtensions(WebKitWebContext* context, gpointer self) {
  auto* h = static_cast<TWebHarness*>(self);
  webkit_web_context_set_web_extensions_directory(context, h->FExtensionsDir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, h->FUserData);
}

gboolean TWebHarness::OnViewMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* h = static_cast<TWebHarness*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  h->FPageMessages.emplace_back(name, params);
  for (const bridge::TCommand& command : bridge::kCommands) {
    if (!bridge::IsMessage(name, command.Message)) continue;
    // The extra reference keeps the message alive after this handler returns, so that it can still
    // be answered later.
    if (h->FHoldAnswers)
      h->FHeldAnswers.push_back(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    else
      webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
  }
  if (bridge::IsMessage(name, bridge::kMsgHello)) {
    // Stored a second time, because ClearMessages empties FPageMessages and would lose it.
    h->FHellos.emplace_back(name, params);
    if (h->FHelloAnswer) {
      const int fd = h->FHelloAnswer();
      GUnixFDList* fds = g_unix_fd_list_new();
      // The list stores a duplicate of the descriptor, so ours is still open and is closed below.
      // The index, 0 for this single entry, is what the reply carries; on -1 the reply goes out
      // without parameters.
      const gint index = fd >= 0 ? g_unix_fd_list_append(fds, fd, nullptr) : -1;
      webkit_user_message_send_reply(
          message, index >= 0
                       ? webkit_user_message_new_with_fd_list(
                             bridge::kMsgHello, g_variant_new(bridge::kHelloReplyType, index), fds)
                       : webkit_user_message_new(bridge::kMsgHello, nullptr));
      g_object_unref(fds);
      if (fd >= 0) close(fd);
    }
  }
  // TRUE marks the message as handled, which also permits an answer after the handler has
  // returned.
  return TRUE;
}

// Replies in order of arrival. Holding stays switched on, so later calls are collected again until
// HoldAnswers(false).
size_t TWebHarness::AnswerHeldCalls() {
  const size_t count = FHeldAnswers.size();
  for (WebKitUserMessage* message : FHeldAnswers) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(webkit_user_message_get_name(message), nullptr));
    g_object_unref(message);
  }
  FHeldAnswers.clear();
  return count;
}

gboolean TWebHarness::OnContextMessage(WebKitWebContext*, WebKitUserMessage* message,
                                       gpointer self) {
  static_cast<TWebHarness*>(self)->FContextMessages.emplace_back(
      webkit_user_message_get_name(message), webkit_user_message_get_parameters(message));
  return TRUE;
}

std::vector<TBridgeCall> TWebHarness::BridgeCalls() const {
  std::vector<TBridgeCall> calls;
  for (const TUserMessage& m : FPageMessages) {
    // Matches the prefix at position 0 only; hellos and other messages in the same list are
    // skipped. WaitForBridgeCalls counts with the same test, and the two must agree.
    if (m.Name.rfind("JS", 0) != 0) continue;
    TBridgeCall call{m.Name, {}};
    if (m.Params != nullptr && g_variant_is_of_type(m.Params, G_VARIANT_TYPE("aay"))) {
      for (gsize i = 0; i < g_variant_n_children(m.Params); ++i) {
        GVariant* entry = g_variant_get_child_value(m.Params, i);
        gsize len = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(entry, &len, 1));
        // Built from pointer and length, so zero bytes inside a text survive: "a\0b" stays 3 bytes
        // long. An empty entry may come with a null pointer, hence the "".
        call.Args.emplace_back(data ? data : "", len);
        g_variant_unref(entry);
      }
    } else if (m.Params != nullptr) {
      // Parameters of another type become a visible placeholder argument, so a comparison fails
      // and shows the type instead of passing as a call without arguments.
      call.Args.emplace_back("<parameters of type " +
                             std::string(g_variant_get_type_string(m.Params)) + ">");
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<TBridgeCall> TWebHarness::WaitForBridgeCalls(size_t count) {
  // Counted without decoding: a burst of calls is looked at after every message.
  RunUntil([&] {
    return std::count_if(FPageMessages.begin(), FPageMessages.end(), [](const TUserMessage& m) {
             return m.Name.rfind("JS", 0) == 0;
           }) >= static_cast<std::ptrdiff_t>(count);
  });
  // Returns all calls stored since the last ClearMessages, which can be more than count.
  return BridgeCalls();
}

GVariant* TWebHarness::AskPage(const char* name, GVariant* params) {
  struct TWait {
    bool Done = false;
    GVariant* Reply = nullptr;
  } wait;
  webkit_web_view_send_message_to_page(
      FView, webkit_user_message_new(name, params), nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // The callback is a plain C function pointer and cannot capture, so the wait state travels
        // through the data pointer.
        auto* w = static_cast<TWait*>(data);
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (reply != nullptr) {
          // The parameters belong to the reply, so they get their own reference before the reply
          // is released. The caller must unref them.
          if (GVariant* p = webkit_user_message_get_parameters(reply)) w->Reply = g_variant_ref(p);
          g_object_unref(reply);
        }
        // Set on failure too, so a message that could not be delivered ends the wait with a null
        // result.
        w->Done = true;
      },
      &wait);
  RunUntil([&] { return wait.Done; });
  return wait.Reply;
}

void TWebHarness::TellPage(const char* name, GVariant* params) {
  // Without a callback, a failed delivery goes unnoticed here.
  webkit_web_view_send_message_to_page(FView, webkit_user_message_new(name, params), nullptr,
                                       nullptr, nullptr);
}

void PrintTo(const TBridgeCall& call, std::ostream* out) {
  *out << call.Name << "(";
  for (size_t i = 0; i < call.Args.size(); ++i) {
    const std::string& a = call.Args[i];
    *out << (i ? ", " : "") << "\"";
    for (size_t k = 0; k < a.size() && k < 80; ++k) {
      // Unsigned, so bytes from 0x80 up give valid indexes into hex: 0xEF becomes \xEF. The
      // backslash is escaped as well, as \x5C, to keep it apart from the escapes themselves.
      const auto c = static_cast<unsigned char>(a[k]);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        *out << a[k];
      } else {
        static const char* hex = "0123456789ABCDEF";
        *out << "\\x" << hex[c >> 4] << hex[c & 15];
      }
    }
    // A text of 100003 bytes shows its first 80 and then "...(100003 bytes)".
    if (a.size() > 80) *out << "...(" << a.size() << " bytes)";
    *out << "\"";
  }
  *out << ")";
}

GVariant* MakeUserData(guint32 version, const std::vector<std::string>& allowedOrigins) {
  GVariantBuilder origins;
  // The explicit array type lets an empty origin list still build a valid value.
  g_variant_builder_init(&origins, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& o : allowedOrigins) g_variant_builder_add(&origins, "s", o.c_str());
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE(bridge::kUserDataType));
  g_variant_builder_add(&data, "{sv}", bridge::kKeyProtocolVersion, g_variant_new_uint32(version));
  g_variant_builder_add(&data, "{sv}", bridge::kKeyAllowedOrigins, g_variant_builder_end(&origins));
  // The result is floating; TWebHarness takes ownership by sinking it.
  return g_variant_builder_end(&data);
}

}  // namespace quillon::test
