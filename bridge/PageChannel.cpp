#include "PageChannel.h"

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "ChannelMessage.h"

namespace quillon::bridge {

namespace {

constexpr const char* kChannelKey = "quillon-bridge-channel";
// The program's support-log domain: the web process's lines reach the same log.
constexpr const char* kLogDomain = "quillon";

void FreeChannel(gpointer channel) {
  delete static_cast<TPageChannel*>(channel);
}

// GObject keeps the address of a GWeakRef while its object lives, so it must be cleared before the
// memory is freed.
void FreeWeakRef(GWeakRef* ref) {
  g_weak_ref_clear(ref);
  delete ref;
}

// A hello on its way: the page, and which of its documents said it.
struct THello {
  GWeakRef Page;
  std::uint64_t Generation;
};

void FreeHello(THello* hello) {
  g_weak_ref_clear(&hello->Page);
  delete hello;
}

// The channel's file descriptor in a hello's answer, or -1.
int ChannelOf(WebKitUserMessage* answer) {
  if (answer == nullptr) return -1;
  GVariant* params = webkit_user_message_get_parameters(answer);
  GUnixFDList* fds = webkit_user_message_get_fd_list(answer);
  if (params == nullptr || fds == nullptr ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE(kHelloReplyType)))
    return -1;
  gint32 index = -1;
  g_variant_get(params, "(h)", &index);
  // The handle in the message is only an index into the descriptor list, so it is checked against
  // the list's length.
  if (index < 0 || index >= g_unix_fd_list_get_length(fds)) return -1;
  GError* error = nullptr;
  const int fd = g_unix_fd_list_get(fds, index, &error);  // a duplicate of our own
  if (error != nullptr) g_error_free(error);
  int type = 0;
  socklen_t length = sizeof type;
  // Write relies on a packet going out whole or not at all, which a stream socket would not give;
  // any other type counts as no channel.
  if (fd >= 0 &&
      (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void TPageChannel::Attach(WebKitWebPage* page) {
  auto* channel = new TPageChannel(page);
  g_object_set_data_full(G_OBJECT(page), kChannelKey, channel, FreeChannel);
}

TPageChannel* TPageChannel::Of(WebKitWebPage* page) {
  return static_cast<TPageChannel*>(g_object_get_data(G_OBJECT(page), kChannelKey));
}

TPageChannel::~TPageChannel() {
  if (FFd >= 0) close(FFd);
}

void TPageChannel::DocumentShown(JSCContext* document) {
  if (document == nullptr || document == FDocument.get()) return;
  const std::size_t dropped = FPending.size() + FWaitingForAnswers.size();
  if (dropped > 0)
    g_log(kLogDomain, G_LOG_LEVEL_WARNING,
          "page bridge: %zu calls of a page that was left before the program took them were "
          "dropped",
          dropped);
  FPending.clear();
  FWaitingForAnswers.clear();
  if (FFd >= 0) close(std::exchange(FFd, -1));
  FState = TState::Waiting;
  FDocument = GRef<JSCContext>::Retain(document);
  ++FGeneration;
  Greet();
}

void TPageChannel::Greet() {
  GVariant* params =
      g_variant_new(kHelloParamsType, static_cast<guint64>(webkit_web_page_get_id(FPage)),
                    static_cast<guint32>(kProtocolVersion));
  // The answer may come after the page is gone: it finds the page through a weak reference.
  auto* hello = new THello{{}, FGeneration};
  g_weak_ref_init(&hello->Page, FPage);
  webkit_web_page_send_message_to_view(FPage, webkit_user_message_new(kMsgHello, params), nullptr,
                                       &TPageChannel::HelloAnswered, hello);
}

void TPageChannel::HelloAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<THello, decltype(&FreeHello)> hello(static_cast<THello*>(data), FreeHello);
  GError* error = nullptr;
  const auto answer = GRef<WebKitUserMessage>::Adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  if (error != nullptr) g_error_free(error);
  const auto page =
      GRef<WebKitWebPage>::Adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&hello->Page)));
  TPageChannel* channel = page ? Of(page.get()) : nullptr;
  const int fd = ChannelOf(answer.get());
  if (channel == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  channel->Answered(fd, hello->Generation);
}

void TPageChannel::Answered(int fd, std::uint64_t generation) {
  // The answer to an earlier document's hello: that channel belongs to nobody shown.
  if (FState != TState::Waiting || generation != FGeneration) {
    if (fd >= 0) close(fd);
    return;
  }
  FFd = fd;
  FState = fd >= 0 ? TState::Channel : TState::UserMessages;
  std::deque<TPending> pending = std::exchange(FPending, {});
  for (TPending& call : pending) Deliver(call.Name, std::move(call.Params), call.MainOrigin);
}

void TPageChannel::Send(const TCommand& command, GVariant* params, const std::string& mainOrigin,
                        JSCContext* document) {
  GVariantRef owned(params);
  DocumentShown(document);
  if (FState == TState::Waiting) {
    FPending.push_back({command.Message, std::move(owned), mainOrigin});
    return;
  }
  Deliver(command.Message, std::move(owned), mainOrigin);
}

void TPageChannel::Deliver(const char* name, GVariantRef params, const std::string& mainOrigin) {
  std::size_t bytes = 0;
  // Passes a reference of its own, because params is still needed if the call has to go as a user
  // message.
  const std::vector<std::string> packets =
      ChannelPackets(name, mainOrigin, g_variant_ref(params.get()), &bytes);
  if (bytes > kChannelMaxMessageBytes) {
    TooLong(name, bytes);
    return;
  }
  // When Write fails, the whole call goes as a user message, even if some of its packets were
  // already sent.
  if (FState == TState::Channel && !packets.empty() && Write(packets)) return;
  SendAsUserMessage(name, std::move(params));
}

void TPageChannel::TooLong(const char* name, std::size_t bytes) {
  // The size and the cause, never the text.
  g_log(kLogDomain, G_LOG_LEVEL_WARNING,
        "page bridge: a %s call of %zu bytes was not sent: the bridge carries at most %zu bytes "
        "per call",
        name, bytes, kChannelMaxMessageBytes);
  // Sent without a callback, so this report takes no place among the unanswered calls.
  webkit_web_page_send_message_to_view(
      FPage,
      webkit_user_message_new(kMsgTooLong,
                              g_variant_new(kTooLongParamsType, name, static_cast<guint64>(bytes))),
      nullptr, nullptr, nullptr);
}

bool TPageChannel::Write(const std::vector<std::string>& packets) {
  for (const std::string& packet : packets) {
    for (;;) {
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the web
      // process; MSG_DONTWAIT leaves the waiting to poll below.
      const ssize_t sent = send(FFd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent == static_cast<ssize_t>(packet.size())) break;
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Full: wait until the program has read enough, or has closed its end.
        pollfd writable{FFd, POLLOUT, 0};
        // A hangup wakes poll too; the next send then fails with another error and the loop ends
        // below.
        if (poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // Reset to -1 so the destructor does not close a number that may by then belong to another
      // descriptor.
      close(std::exchange(FFd, -1));
      FState = TState::UserMessages;
      return false;
    }
  }
  return true;
}

void TPageChannel::SendAsUserMessage(const char* name, GVariantRef params) {
  // The queue is checked as well as the count, so a new call cannot overtake those already
  // waiting. The origin stays empty in the entry, as user messages go without it.
  if (FUnanswered >= kMaxUnansweredCalls || !FWaitingForAnswers.empty()) {
    FWaitingForAnswers.push_back({name, std::move(params), {}});
    return;
  }
  SendUserMessageNow(name, std::move(params));
}

void TPageChannel::SendUserMessageNow(const char* name, GVariantRef params) {
  ++FUnanswered;
  // The answer may come after the page is gone: it finds the page through a weak reference.
  auto* page = new GWeakRef;
  g_weak_ref_init(page, FPage);
  webkit_web_page_send_message_to_view(FPage, webkit_user_message_new(name, params.get()), nullptr,
                                       &TPageChannel::UserMessageAnswered, page);
}

void TPageChannel::UserMessageAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<GWeakRef, decltype(&FreeWeakRef)> ref(static_cast<GWeakRef*>(data), FreeWeakRef);
  GError* error = nullptr;
  // Any answer, an error included (the program gone, or not answering), frees the place.
  GRef<WebKitUserMessage>::Adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  if (error != nullptr) g_error_free(error);
  const auto page =
      GRef<WebKitWebPage>::Adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(ref.get())));
  // With the page gone its count and queue are gone too, so there is nothing to update.
  if (TPageChannel* channel = page ? Of(page.get()) : nullptr) channel->Answered();
}

void TPageChannel::Answered() {
  if (FUnanswered > 0) --FUnanswered;
  // With the limit reached and three calls waiting, one answer sends the oldest and leaves two.
  while (FUnanswered < kMaxUnansweredCalls && !FWaitingForAnswers.empty()) {
    TPending next = std::move(FWaitingForAnswers.front());
    FWaitingForAnswers.pop_front();
    SendUserMessageNow(next.Name, std::move(next.Params));
  }
}

}  // namespace quillon::bridge
