#pragma once
// The window's private message queue: the counterpart of posting a numbered message to a
// window. PostMessage and PostTask may be called from any thread; the items run on the thread
// that owns the default GLib main context (the window thread), one after another in posting
// order. Messages without a handler are dropped.
#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "GObjectRef.h"

namespace quillon {

struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

class TMessageQueue {
 public:
  using THandler = std::function<void(const TMessage&)>;

  // Must be created on the window thread.
  TMessageQueue();
  ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // The message table; window thread only. A later handler for the same number replaces the
  // earlier one.
  void SetHandler(unsigned msg, THandler handler);

  void PostMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  void PostTask(std::function<void()> task);

  bool IsWindowThread() const { return std::this_thread::get_id() == FWindowThread; }

 private:
  using TItem = std::variant<TMessage, std::function<void()>>;
  void Push(TItem item);
  static gboolean DispatchSome(gpointer self);
  void Run(TItem& item);

  const std::thread::id FWindowThread;
  GMainContext* const FContext;
  std::map<unsigned, THandler> FHandlers;
  std::mutex FLock;
  std::deque<TItem> FItems;
  // The source that drains the queue: due (ready time 0) while items wait, recursive so that
  // nested main loops drain it too.
  GOwned<GSource, g_source_unref> FSource;
};

}  // namespace quillon
