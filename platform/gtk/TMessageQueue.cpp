#include "TMessageQueue.h"

namespace quillon {

namespace {

// A source that is ready whenever its ready time is due (0: at once; -1: never). The queue
// wakes it from any thread with g_source_set_ready_time.
gboolean DispatchReady(GSource*, GSourceFunc callback, gpointer data) {
  return callback(data);
}

GSourceFuncs kReadySourceFuncs = {nullptr, nullptr, DispatchReady, nullptr, nullptr, nullptr};

}  // namespace

TMessageQueue::TMessageQueue()
    : FWindowThread(std::this_thread::get_id()), FContext(g_main_context_default()) {
  FSource.reset(g_source_new(&kReadySourceFuncs, sizeof(GSource)));
  GSource* source = FSource.get();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // A handler that runs a nested main loop (a modal dialog) must not hold up later items:
  // the nested loop dispatches the queue again, item by item in posting order.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, &TMessageQueue::DispatchSome, this, nullptr);
  g_source_set_ready_time(source, -1);
  g_source_attach(source, FContext);
}

TMessageQueue::~TMessageQueue() {
  g_source_destroy(FSource.get());
}

void TMessageQueue::SetHandler(unsigned msg, THandler handler) {
  FHandlers[msg] = std::move(handler);
}

void TMessageQueue::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  Push(TMessage{msg, wParam, lParam});
}

void TMessageQueue::PostTask(std::function<void()> task) {
  Push(std::move(task));
}

void TMessageQueue::Push(TItem item) {
  std::lock_guard lock(FLock);
  FItems.push_back(std::move(item));
  g_source_set_ready_time(FSource.get(), 0);
}

gboolean TMessageQueue::DispatchSome(gpointer self) {
  auto* queue = static_cast<TMessageQueue*>(self);
  // Items posted while these run wait for the next round, so a handler that posts again
  // cannot starve the rest of the main loop.
  std::size_t count;
  {
    std::lock_guard lock(queue->FLock);
    count = queue->FItems.size();
    g_source_set_ready_time(queue->FSource.get(), -1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    TItem item;
    {
      std::lock_guard lock(queue->FLock);
      if (queue->FItems.empty()) break;
      item = std::move(queue->FItems.front());
      queue->FItems.pop_front();
      // Whatever is left stays due while this item runs, for a nested loop it may start.
      if (!queue->FItems.empty()) g_source_set_ready_time(queue->FSource.get(), 0);
    }
    queue->Run(item);
  }
  std::lock_guard lock(queue->FLock);
  g_source_set_ready_time(queue->FSource.get(), queue->FItems.empty() ? -1 : 0);
  return G_SOURCE_CONTINUE;
}

void TMessageQueue::Run(TItem& item) {
  if (auto* task = std::get_if<std::function<void()>>(&item)) {
    if (*task) (*task)();
    return;
  }
  const TMessage& message = std::get<TMessage>(item);
  auto handler = FHandlers.find(message.Msg);
  if (handler != FHandlers.end() && handler->second) handler->second(message);
}

}  // namespace quillon
