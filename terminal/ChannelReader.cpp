#include "ChannelReader.h"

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
#include <set>
#include <utility>

#include "BridgeProtocol.h"
#include "ChannelMessage.h"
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
  std::size_t Bytes;
  TClock::time_point Due;
  // The verdict, once known: at once for a message read after the channel's first commit,
  // else by that commit.
  std::optional<TBridgeJudgement> Judgement;
};

enum class TReadEnd { Empty, Paused, Ended };

}  // namespace

// The reader thread's own state: the channels it reads and the messages they hold back.
class TChannelReader::TReader {
 public:
  explicit TReader(TChannelReader& owner) : FOwner(owner) {}

  void Run() {
    std::vector<pollfd> polled;
    std::vector<int> polledFds;
    for (;;) {
      if (!TakeOwnersChannels()) return;
      ReadOutRetired();
      ReleaseHeld();

      polled.assign(1, pollfd{FOwner.FWake, POLLIN, 0});
      polledFds.clear();
      for (auto& [fd, channel] : FChannels) {
        if (channel.Retired || !MayRead(channel)) continue;
        polled.push_back(pollfd{fd, POLLIN, 0});
        polledFds.push_back(fd);
      }
      if (poll(polled.data(), polled.size(), HoldTimeout()) < 0 && errno != EINTR) return;
      if (polled[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(FOwner.FWake, &count, sizeof count);
      }
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        auto it = FChannels.find(polledFds[i - 1]);
        if (it == FChannels.end()) continue;
        if (ReadOut(it->second, kPacketsPerTurn) == TReadEnd::Ended) Hangup(it->second);
      }
    }
  }

  ~TReader() {
    // Messages still held are dropped with the reader: nothing acts after Stop. Replaced
    // channels are the reader's own to close; Stop closes the others.
    for (auto& [fd, channel] : FChannels) {
      for (const THeld& held : channel.Held) FOwner.FBacklog.Done(channel.View, held.Bytes);
      if (channel.Retired) close(fd);
    }
  }

 private:
  struct TChannel {
    TViewKey View = 0;
    int Fd = -1;
    bool Retired = false;
    // A retired channel's first and last commits, frozen when it was replaced.
    std::optional<std::string> RetiredFirstCommit;
    std::optional<std::string> RetiredLastCommit;
    TAssembly Assembly;
    std::deque<THeld> Held;
  };

  // Takes over replaced channels and new ones; false when stopping.
  bool TakeOwnersChannels() {
    std::vector<TRetired> retired;
    std::vector<std::pair<TViewKey, int>> current;
    {
      std::lock_guard lock(FOwner.FLock);
      if (FOwner.FStopping) return false;
      retired.swap(FOwner.FRetired);
      for (const auto& [view, state] : FOwner.FViews)
        if (state.Fd >= 0) current.emplace_back(view, state.Fd);
    }
    for (TRetired& old : retired) {
      TChannel& channel = Track(old.View, old.State.Fd);
      channel.Retired = true;
      channel.RetiredFirstCommit = std::move(old.State.FirstCommit);
      channel.RetiredLastCommit = std::move(old.State.LastCommit);
    }
    for (const auto& [view, fd] : current) Track(view, fd);
    return true;
  }

  TChannel& Track(TViewKey view, int fd) {
    auto [it, added] = FChannels.try_emplace(fd);
    if (added) {
      it->second.View = view;
      it->second.Fd = fd;
    }
    return it->second;
  }

  // A view's new channel is read only once its replaced ones are read out, and no channel
  // while its view's backlog is full.
  bool MayRead(const TChannel& channel) const {
    if (FOwner.FBacklog.Full(channel.View)) return false;
    if (channel.Retired) return true;
    for (const auto& [fd, other] : FChannels)
      if (other.Retired && other.View == channel.View) return false;
    return true;
  }

  // What a replaced channel still holds is read before anything of its view's new one; then
  // it is closed. Its held messages can see no commit any more.
  void ReadOutRetired() {
    std::vector<int> done;
    for (auto& [fd, channel] : FChannels) {
      if (!channel.Retired || FOwner.FBacklog.Full(channel.View)) continue;
      if (ReadOut(channel, -1) == TReadEnd::Paused) continue;
      while (!channel.Held.empty()) Deliver(channel, Judged(channel, true));
      done.push_back(fd);
    }
    for (int fd : done) Forget(fd);
  }

  // Reads up to `limit` packets (all that are waiting for -1) of one channel and passes their
  // messages on, until the view's backlog is full.
  TReadEnd ReadOut(TChannel& channel, int limit) {
    for (int n = 0; limit < 0 || n < limit; ++n) {
      if (FOwner.FBacklog.Full(channel.View)) return TReadEnd::Paused;
      const ssize_t size = recv(channel.Fd, FBuffer, sizeof FBuffer, MSG_DONTWAIT | MSG_TRUNC);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? TReadEnd::Empty : TReadEnd::Ended;
      if (size == 0) return TReadEnd::Ended;  // the page's end is closed
      const auto length = static_cast<std::size_t>(size);
      if (auto bytes = channel.Assembly.Take(FBuffer, std::min(length, sizeof FBuffer), length))
        if (auto message = ReadChannelMessage(*bytes)) {
          const std::size_t counted = bytes->size();
          FOwner.FBacklog.Add(channel.View, counted);
          std::optional<TBridgeJudgement> judgement = JudgeByLastCommit(channel, *message);
          channel.Held.push_back({std::move(*message), counted, TClock::now() + FOwner.FHoldLimit,
                                  std::move(judgement)});
          Release(channel, MoreWaiting(channel.Fd));
        }
    }
    return TReadEnd::Paused;
  }

  // True when the channel holds further packets already.
  static bool MoreWaiting(int fd) {
    int waiting = 0;
    return ioctl(fd, SIOCINQ, &waiting) == 0 && waiting > 0;
  }

  // The channel's first and last commits, as the window reported them.
  std::pair<std::optional<std::string>, std::optional<std::string>> CommitsOf(
      const TChannel& channel) const {
    if (channel.Retired) return {channel.RetiredFirstCommit, channel.RetiredLastCommit};
    std::lock_guard lock(FOwner.FLock);
    auto it = FOwner.FViews.find(channel.View);
    if (it != FOwner.FViews.end() && it->second.Fd == channel.Fd)
      return {it->second.FirstCommit, it->second.LastCommit};
    // Replaced, and not yet taken over as such.
    for (const TRetired& old : FOwner.FRetired)
      if (old.State.Fd == channel.Fd) return {old.State.FirstCommit, old.State.LastCommit};
    return {};
  }

  // A message just read: judged by the channel's latest commit, or nothing while the channel
  // has seen none.
  std::optional<TBridgeJudgement> JudgeByLastCommit(const TChannel& channel,
                                                    const TChannelMessage& message) const {
    TBridgeJudgement judgement =
        JudgeBridgeMessage(CommitsOf(channel).second, message.MainOrigin, FOwner.FAllowedOrigins);
    if (judgement.Verdict == TBridgeVerdict::Wait) return std::nullopt;
    return judgement;
  }

  // The verdict on the channel's oldest held message. One read before any commit is judged by
  // the channel's first commit; a wait turns into a refusal once nothing can end it any more
  // (expired is true, or the channel is gone).
  TBridgeJudgement Judged(const TChannel& channel, bool expired) const {
    const THeld& first = channel.Held.front();
    if (first.Judgement) return *first.Judgement;
    TBridgeJudgement judgement = JudgeBridgeMessage(
        CommitsOf(channel).first, first.Message.MainOrigin, FOwner.FAllowedOrigins);
    if (judgement.Verdict == TBridgeVerdict::Wait && expired)
      judgement.Verdict = TBridgeVerdict::Refuse;
    return judgement;
  }

  void Deliver(TChannel& channel, TBridgeJudgement judgement, bool more = false) {
    THeld first = std::move(channel.Held.front());
    channel.Held.pop_front();
    FOwner.FDeliver(channel.View, std::move(first.Message.Message), std::move(judgement),
                    first.Bytes, more || !channel.Held.empty());
  }

  // Passes on the channel's held messages, oldest first, as far as their verdicts allow.
  void Release(TChannel& channel, bool moreWaiting = false) {
    while (!channel.Held.empty()) {
      const bool expired = channel.Held.front().Due <= TClock::now();
      TBridgeJudgement judgement = Judged(channel, expired || channel.Retired);
      if (judgement.Verdict == TBridgeVerdict::Wait) return;
      Deliver(channel, std::move(judgement), moreWaiting);
    }
  }

  void ReleaseHeld() {
    for (auto& [fd, channel] : FChannels)
      if (!channel.Held.empty()) Release(channel);
  }

  // Until the first held message is due; -1 (no limit) when none is held.
  int HoldTimeout() const {
    std::optional<TClock::time_point> due;
    for (const auto& [fd, channel] : FChannels)
      if (!channel.Held.empty() && (!due || channel.Held.front().Due < *due))
        due = channel.Held.front().Due;
    if (!due) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*due - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
  }

  // The page closed its end: the view has no channel until its next hello.
  void Hangup(TChannel& channel) {
    const int fd = channel.Fd;
    {
      std::lock_guard lock(FOwner.FLock);
      auto it = FOwner.FViews.find(channel.View);
      if (it != FOwner.FViews.end() && it->second.Fd == fd) FOwner.FViews.erase(it);
    }
    // Its held messages can see no commit any more.
    channel.Retired = true;
    while (!channel.Held.empty()) Deliver(channel, Judged(channel, true));
    Forget(fd);
  }

  void Forget(int fd) {
    FChannels.erase(fd);
    close(fd);
  }

  TChannelReader& FOwner;
  std::map<int, TChannel> FChannels;  // by descriptor
  char FBuffer[bridge::kChannelChunkBytes + 1];
};

TChannelReader::TChannelReader(std::vector<std::string> allowedOrigins, TBridgeBacklog& backlog,
                               TDeliver deliver, std::chrono::milliseconds holdLimit)
    : FAllowedOrigins(std::move(allowedOrigins)),
      FBacklog(backlog),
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

TChannelReader::~TChannelReader() {
  Stop();
  if (FWake >= 0) close(FWake);
}

int TChannelReader::Open(TViewKey view) {
  int ends[2] = {-1, -1};
  std::lock_guard lock(FLock);
  if (FStopping || FWake < 0) return -1;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  TChannelState& state = FViews[view];
  if (state.Fd >= 0) FRetired.push_back({view, std::move(state)});
  state = TChannelState{ends[0], std::nullopt, std::nullopt};
  Wake();
  return ends[1];
}

void TChannelReader::Committed(TViewKey view, std::string uri) {
  {
    std::lock_guard lock(FLock);
    auto it = FViews.find(view);
    if (it == FViews.end()) return;
    if (!it->second.FirstCommit) it->second.FirstCommit = uri;
    it->second.LastCommit = std::move(uri);
  }
  Wake();
}

void TChannelReader::Resume() {
  Wake();
}

void TChannelReader::Stop() {
  std::lock_guard stopLock(FStopLock);
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  Wake();
  FThread.join();
  std::lock_guard lock(FLock);
  std::set<int> open;
  for (auto& [view, state] : FViews)
    if (state.Fd >= 0) open.insert(state.Fd);
  for (const TRetired& old : FRetired) open.insert(old.State.Fd);
  for (int fd : open) close(fd);
  FViews.clear();
  FRetired.clear();
}

std::size_t TChannelReader::ChannelCount() const {
  std::lock_guard lock(FLock);
  return FViews.size();
}

void TChannelReader::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

}  // namespace quillon
