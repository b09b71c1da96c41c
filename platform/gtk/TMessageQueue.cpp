#include "TMessageQueue.h"

namespace quillon {

TMessageQueue::TMessageQueue()
    : FWindowThread(std::this_thread::get_id()), FContext(g_main_context_default()) {}

TMessageQueue::~TMessageQueue() {
  std::lock_guard lock(FLock);
  if (FSource) g_source_destroy(FSource.get());
  FSource.reset();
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
  if (FSource) return;
  // One idle source drains the queue; it is created when the queue stops being empty.
  FSource.reset(g_idle_source_new());
  g_source_set_priority(FSource.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(FSource.get(), &TMessageQueue::DispatchSome, this, nullptr);
  g_source_attach(FSource.get(), FContext);
}

gboolean TMessageQueue::DispatchSome(gpointer self) {
  auto* queue = static_cast<TMessageQueue*>(self);
  // Items posted while these run wait for the next round, so a handler that posts again
  // cannot starve the rest of the main loop.
  std::size_t count;
  {
    std::lock_guard lock(queue->FLock);
    count = queue->FItems.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    TItem item;
    {
      std::lock_guard lock(queue->FLock);
      if (queue->FItems.empty()) break;
      item = std::move(queue->FItems.front());
      queue->FItems.pop_front();
    }
    queue->Run(item);
  }
  std::lock_guard lock(queue->FLock);
  if (!queue->FItems.empty()) return G_SOURCE_CONTINUE;
  queue->FSource.reset();
  return G_SOURCE_REMOVE;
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
