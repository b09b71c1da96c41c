#include "BridgeChannels.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <utility>

#include "BridgeProtocol.h"
#include "ChannelMessage.h"
#include "Origin.h"
#include "ThreadSlice.h"

namespace quillon {

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kReaderThreadName = "bridge-channels";

// Packets read from one channel before the reader looks at the others again.
constexpr int kPacketsPerTurn = 64;

// The message being put together from one channel's packets.
struct TAssembly {
  std::string Bytes;
  bool Broken = false;  // a part was lost: the message is dropped at its last packet

  // Takes one packet (size: its full length, which may exceed what was read); returns the
  // message's bytes when the packet completes a message that can be read.
  std::optional<std::string> Take(const char* data, std::size_t read, std::size_t size) {
    if (size == 0) return std::nullopt;
    const auto flag = static_cast<unsigned char>(data[0]);
    if (flag != bridge::kChunkMore && flag != bridge::kChunkLast) {
      // Not a packet of this format: it and the message it interrupts are dropped.
      Reset();
      return std::nullopt;
    }
    if (size > read || Bytes.size() + (size - 1) > bridge::kChannelMaxMessageBytes) {
      Broken = true;
      Bytes.clear();
    } else if (!Broken) {
      Bytes.append(data + 1, size - 1);
    }
    if (flag == bridge::kChunkMore) return std::nullopt;
    std::optional<std::string> whole;
    if (!Broken) whole = std::move(Bytes);
    Reset();
    return whole;
  }
  void Reset() {
    Bytes.clear();
    Broken = false;
  }
};

struct THeld {
  TChannelMessage Message;
  TClock::time_point Due;
};

}  // namespace

// The reader thread's own state: the channels it polls and the messages it holds back.
class TBridgeChannels::TReader {
 public:
  // The channels themselves are closed by Forget, or by Stop once the reader has ended.
  explicit TReader(TBridgeChannels& owner) : FOwner(owner) {}

  void Run() {
    std::vector<pollfd> polled;
    std::vector<std::pair<TViewKey, int>> current;
    for (;;) {
      std::vector<TRetired> retired;
      current.clear();
      {
        std::lock_guard lock(FOwner.FLock);
        if (FOwner.FStopping) return;
        retired.swap(FOwner.FRetired);
        for (const auto& [view, state] : FOwner.FViews)
          if (state.Fd >= 0) current.emplace_back(view, state.Fd);
      }
      // A replaced channel is read out before anything of the view's new one.
      for (const TRetired& old : retired) {
        ReadOut(old.View, old.Fd, -1);
        Forget(old.Fd);
      }
      for (const auto& [view, fd] : current) FChannels.try_emplace(fd, TChannel{view, {}});
      ReleaseHeld();

      polled.assign(1, pollfd{FOwner.FWake, POLLIN, 0});
      for (const auto& [view, fd] : current) polled.push_back(pollfd{fd, POLLIN, 0});
      if (poll(polled.data(), polled.size(), HoldTimeout()) < 0 && errno != EINTR) return;
      if (polled[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(FOwner.FWake, &count, sizeof count);
      }
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        const auto [view, fd] = current[i - 1];
        if (!ReadOut(view, fd, kPacketsPerTurn)) Hangup(view, fd);
      }
    }
  }

 private:
  struct TChannel {
    TViewKey View;
    TAssembly Assembly;
  };

  // Reads up to `limit` packets (all that are waiting for -1) of one channel and passes their
  // messages on. False when the channel has ended (closed by the page, or broken).
  bool ReadOut(TViewKey view, int fd, int limit) {
    TChannel& channel = FChannels.try_emplace(fd, TChannel{view, {}}).first->second;
    for (int n = 0; limit < 0 || n < limit; ++n) {
      const ssize_t size = recv(fd, FBuffer, sizeof FBuffer, MSG_DONTWAIT | MSG_TRUNC);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (size == 0) return false;  // the page's end is closed
      const auto length = static_cast<std::size_t>(size);
      if (auto bytes = channel.Assembly.Take(FBuffer, std::min(length, sizeof FBuffer), length))
        if (auto message = ReadChannelMessage(*bytes))
          Received(view, std::move(*message), MoreWaiting(fd));
    }
    return true;
  }

  // True when the channel holds further packets already.
  static bool MoreWaiting(int fd) {
    int waiting = 0;
    return ioctl(fd, SIOCINQ, &waiting) == 0 && waiting > 0;
  }

  void Received(TViewKey view, TChannelMessage message, bool moreWaiting) {
    std::deque<THeld>& held = FHeld[view];
    held.push_back({std::move(message), TClock::now() + FOwner.FHoldLimit});
    Release(view, held, moreWaiting);
  }

  // Passes on the view's held messages, oldest first, as far as the origin rule lets them go.
  // moreWaiting: the view's channel holds further packets.
  void Release(TViewKey view, std::deque<THeld>& held, bool moreWaiting = false) {
    std::string uri;
    bool tracked = false;
    {
      std::lock_guard lock(FOwner.FLock);
      if (auto it = FOwner.FViews.find(view); it != FOwner.FViews.end()) {
        uri = it->second.Uri;
        tracked = true;
      }
    }
    const bool viewAllowed = IsAllowedOrigin(OriginOf(uri), FOwner.FAllowedOrigins);
    const auto now = TClock::now();
    while (!held.empty()) {
      THeld& first = held.front();
      const bool more = moreWaiting || held.size() > 1;
      if (!IsAllowedOrigin(first.Message.MainOrigin, FOwner.FAllowedOrigins)) {
        FOwner.FDeliver(view, std::move(first.Message.Message), first.Message.MainOrigin, more);
      } else if (viewAllowed) {
        FOwner.FDeliver(view, std::move(first.Message.Message), uri, more);
      } else if (!tracked) {
        // The view's page went away: nothing will show it at an allowed origin any more.
      } else if (first.Due <= now) {
        FOwner.FDeliver(view, std::move(first.Message.Message), uri, more);
      } else {
        break;
      }
      held.pop_front();
    }
  }

  void ReleaseHeld() {
    for (auto it = FHeld.begin(); it != FHeld.end();) {
      Release(it->first, it->second);
      it = it->second.empty() ? FHeld.erase(it) : std::next(it);
    }
  }

  // Until the first held message is due; -1 (no limit) when none is held.
  int HoldTimeout() const {
    std::optional<TClock::time_point> due;
    for (const auto& [view, held] : FHeld)
      if (!held.empty() && (!due || held.front().Due < *due)) due = held.front().Due;
    if (!due) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*due - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
  }

  // The page closed its end: the view has no channel until its next hello. A channel replaced
  // meanwhile is closed when the retired ones are read out.
  void Hangup(TViewKey view, int fd) {
    {
      std::lock_guard lock(FOwner.FLock);
      auto it = FOwner.FViews.find(view);
      if (it == FOwner.FViews.end() || it->second.Fd != fd) return;
      FOwner.FViews.erase(it);
    }
    Forget(fd);
  }

  void Forget(int fd) {
    FChannels.erase(fd);
    close(fd);
  }

  TBridgeChannels& FOwner;
  std::map<int, TChannel> FChannels;
  std::map<TViewKey, std::deque<THeld>> FHeld;
  char FBuffer[bridge::kChannelChunkBytes + 1];
};

TBridgeChannels::TBridgeChannels(std::vector<std::string> allowedOrigins, TDeliver deliver,
                                 std::chrono::milliseconds holdLimit)
    : FAllowedOrigins(std::move(allowedOrigins)),
      FDeliver(std::move(deliver)),
      FHoldLimit(holdLimit),
      FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      FThread([this] {
        // Named so that traces (bench/bridge_latency/stages.py) tell it from the others.
        pthread_setname_np(pthread_self(), kReaderThreadName);
        // It wakes for each page call and, while the bridge thread is idle, writes the display
        // itself: it must run when woken, not after the page's script has used up its slice.
        RequestShortSlice();
        if (FWake < 0) return;
        TReader(*this).Run();
      }) {}

TBridgeChannels::~TBridgeChannels() {
  Stop();
  if (FWake >= 0) close(FWake);
}

int TBridgeChannels::Open(TViewKey view, std::string committedUri) {
  int ends[2] = {-1, -1};
  std::lock_guard lock(FLock);
  if (FStopping || FWake < 0) return -1;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  TView& state = FViews[view];
  if (state.Fd >= 0) FRetired.push_back({view, state.Fd});
  state.Fd = ends[0];
  state.Uri = std::move(committedUri);
  Wake();
  return ends[1];
}

void TBridgeChannels::Committed(TViewKey view, std::string uri) {
  {
    std::lock_guard lock(FLock);
    auto it = FViews.find(view);
    if (it == FViews.end()) return;
    it->second.Uri = std::move(uri);
  }
  Wake();
}

void TBridgeChannels::Stop() {
  std::lock_guard stopLock(FStopLock);
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  Wake();
  FThread.join();
  std::lock_guard lock(FLock);
  for (auto& [view, state] : FViews)
    if (state.Fd >= 0) close(state.Fd);
  for (const TRetired& old : FRetired) close(old.Fd);
  FViews.clear();
  FRetired.clear();
}

std::size_t TBridgeChannels::ChannelCount() const {
  std::lock_guard lock(FLock);
  return FViews.size();
}

void TBridgeChannels::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

}  // namespace quillon
