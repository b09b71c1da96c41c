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
#include <utility>

#include "BridgeProtocol.h"
#include "ChannelMessage.h"
#include "ThreadSlice.h"

namespace quillon {

namespace {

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

enum class TReadEnd { Empty, Paused, Ended };

}  // namespace

// The reader thread's own state: the channels it reads, each with the message it is putting
// together.
class TChannelReader::TReader {
 public:
  explicit TReader(TChannelReader& owner) : FOwner(owner) {}

  void Run() {
    std::vector<pollfd> polled;
    std::vector<int> polledFds;
    for (;;) {
      if (!TakeOwnersChannels()) return;
      polled.assign(1, pollfd{FOwner.FWake, POLLIN, 0});
      polledFds.clear();
      for (auto& [fd, channel] : FChannels) {
        if (!MayRead(channel)) continue;
        polled.push_back(pollfd{fd, POLLIN, 0});
        polledFds.push_back(fd);
      }
      if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
      if (polled[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(FOwner.FWake, &count, sizeof count);
      }
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        auto it = FChannels.find(polledFds[i - 1]);
        if (it == FChannels.end()) continue;
        if (ReadOut(it->second, kPacketsPerTurn) == TReadEnd::Ended) Forget(it->first);
      }
    }
  }

 private:
  struct TChannel {
    int Fd = -1;
    TViewKey View = 0;
    TChannelId Id = 0;
    TChannelBinding Binding;
    TAssembly Assembly;
  };

  // Takes over the channels opened since; false when stopping.
  bool TakeOwnersChannels() {
    std::lock_guard lock(FOwner.FLock);
    if (FOwner.FStopping) return false;
    for (const auto& [fd, state] : FOwner.FChannels) {
      auto [it, added] = FChannels.try_emplace(fd);
      if (!added) continue;
      it->second.Fd = fd;
      it->second.View = state.View;
      it->second.Id = state.Id;
      it->second.Binding = state.Binding;
    }
    return true;
  }

  // A view's channels are read one at a time, oldest first (the older ones are sealed, so each
  // ends), and none while the view's backlog is full.
  bool MayRead(const TChannel& channel) const {
    if (FOwner.FBacklog.Full(channel.View)) return false;
    for (const auto& [fd, other] : FChannels)
      if (other.View == channel.View && other.Id < channel.Id) return false;
    return true;
  }

  // Reads up to `limit` packets of one channel and passes their messages on, until the view's
  // backlog is full.
  TReadEnd ReadOut(TChannel& channel, int limit) {
    for (int n = 0; n < limit; ++n) {
      if (FOwner.FBacklog.Full(channel.View)) return TReadEnd::Paused;
      const ssize_t size = recv(channel.Fd, FBuffer, sizeof FBuffer, MSG_DONTWAIT | MSG_TRUNC);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? TReadEnd::Empty : TReadEnd::Ended;
      // The page's end is closed, or the channel sealed and read out.
      if (size == 0) return TReadEnd::Ended;
      const auto length = static_cast<std::size_t>(size);
      if (auto bytes = channel.Assembly.Take(FBuffer, std::min(length, sizeof FBuffer), length))
        if (auto message = ReadChannelMessage(*bytes)) {
          const std::size_t counted = bytes->size();
          FOwner.FBacklog.Add(channel.View, counted);
          TBridgeJudgement judgement =
              JudgeBridgeMessage(channel.Binding.Uri, message->MainOrigin, FOwner.FAllowedOrigins);
          FOwner.FDeliver(channel.View, channel.Id, std::move(message->Message),
                          std::move(judgement), counted, MoreWaiting(channel.Fd));
        }
    }
    return TReadEnd::Paused;
  }

  // True when the channel holds further packets already.
  static bool MoreWaiting(int fd) {
    int waiting = 0;
    return ioctl(fd, SIOCINQ, &waiting) == 0 && waiting > 0;
  }

  // The channel has ended: closed here, under the owner's lock, so that its descriptor cannot
  // come back with a new channel before the owner has forgotten it.
  void Forget(int fd) {
    FChannels.erase(fd);
    std::lock_guard lock(FOwner.FLock);
    if (FOwner.FChannels.erase(fd) != 0) close(fd);
  }

  TChannelReader& FOwner;
  std::map<int, TChannel> FChannels;  // by descriptor
  char FBuffer[bridge::kChannelChunkBytes + 1];
};

TChannelReader::TChannelReader(std::vector<std::string> allowedOrigins, TBridgeBacklog& backlog,
                               TDeliver deliver)
    : FAllowedOrigins(std::move(allowedOrigins)),
      FBacklog(backlog),
      FDeliver(std::move(deliver)),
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

int TChannelReader::Open(TViewKey view, const TChannelBinding& binding) {
  std::lock_guard lock(FLock);
  if (FStopping || FWake < 0 || binding.Document == 0) return -1;
  // Only the view's latest commit as the window reported it.
  auto shown = FDocuments.find(view);
  if (shown == FDocuments.end() || shown->second != binding.Document) return -1;
  for (const auto& [fd, state] : FChannels)
    if (state.View == view && !state.Sealed && state.Binding.Document == binding.Document)
      return -1;
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  FChannels[ends[0]] = TChannelState{view, ++FLastId, binding, false};
  Wake();
  return ends[1];
}

void TChannelReader::Committed(TViewKey view, std::uint64_t document) {
  std::lock_guard lock(FLock);
  if (document != 0)
    FDocuments[view] = document;
  else
    FDocuments.erase(view);
  if (Seal(view, document)) Wake();
}

bool TChannelReader::Seal(TViewKey view, std::uint64_t document) {
  bool sealed = false;
  for (auto& [fd, state] : FChannels) {
    if (state.View != view || state.Sealed || state.Binding.Document == document) continue;
    // The page's writes fail from now on; what the channel holds stays to be read, then it
    // reads as ended.
    shutdown(fd, SHUT_RD);
    state.Sealed = true;
    sealed = true;
  }
  return sealed;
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
  for (const auto& [fd, state] : FChannels) close(fd);
  FChannels.clear();
  FDocuments.clear();
}

std::size_t TChannelReader::ChannelCount() const {
  std::lock_guard lock(FLock);
  return FChannels.size();
}

void TChannelReader::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

}  // namespace quillon
