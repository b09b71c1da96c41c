// The pages' channels over real socket pairs: messages of a view keep their order (across a
// replaced channel too), what cannot be read is dropped without harm to what follows, the
// origin rule judges each message by the view's committed address and the page's main frame,
// and a stop releases a page that waits to write.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeChannels.h"
#include "ChannelMessage.h"
#include "Gate.h"
#include "Origin.h"

namespace {

using namespace std::chrono_literals;
using quillon::TBridgeChannels;
using quillon::TBridgeMessage;
using quillon::TViewKey;

const std::string kGood = "http://good.test";
const std::string kEvil = "http://evil.test";

struct TDelivered {
  TViewKey View;
  std::string Name;
  std::string Text;
  std::string Uri;
  bool More = false;
};

// Collects what the reader passes on; a test may make it wait at a gate at a given message.
class Sink {
 public:
  TBridgeChannels::TDeliver Deliver() {
    return [this](TViewKey view, TBridgeMessage message, std::string uri, bool more) {
      std::unique_lock lock(mutex_);
      const bool stop = gate_ != nullptr && delivered_.size() == gateAt_;
      delivered_.push_back(
          {view, message.Name, message.Text.value_or("<none>"), std::move(uri), more});
      changed_.notify_all();
      if (stop) {
        Gate* gate = gate_;
        lock.unlock();
        gate->Wait();
      }
    };
  }
  void StopAt(std::size_t index, Gate& gate) {
    gateAt_ = index;
    gate_ = &gate;
  }
  // Waits until count messages have come (or a long time has passed) and returns them.
  std::vector<TDelivered> WaitFor(std::size_t count, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return delivered_.size() >= count; });
    return delivered_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return delivered_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TDelivered> delivered_;
  Gate* gate_ = nullptr;
  std::size_t gateAt_ = 0;
};

GVariant* Arguments(const std::string& text) {
  GVariant* entry = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
  return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, &entry, 1);
}

// Writes one packet as the page does: waits while the channel is full; false once it broke.
bool WritePacket(int fd, const std::string& packet) {
  for (;;) {
    const ssize_t sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(packet.size())) return true;
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    return false;
  }
}

bool Send(int fd, const std::string& text, const std::string& mainOrigin = kGood,
          const char* name = "JSGETPAYMONEY") {
  for (const std::string& packet : quillon::ChannelPackets(name, mainOrigin, Arguments(text)))
    if (!WritePacket(fd, packet)) return false;
  return true;
}

std::vector<std::string> Texts(const std::vector<TDelivered>& delivered) {
  std::vector<std::string> texts;
  for (const auto& d : delivered) texts.push_back(d.Text);
  return texts;
}

std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i) texts.push_back(std::to_string(i));
  return texts;
}

TEST(BridgeChannels, ManyMessagesArriveWholeAndInOrder) {
  Sink sink;
  TBridgeChannels channels({kGood}, sink.Deliver());
  const int fd = channels.Open(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  const std::string big = std::string(300000, 'x') + "end";  // ten packets
  std::vector<std::string> expected = Numbers(0, 3000);
  expected.insert(expected.begin() + 1500, big);
  std::thread writer([&] {
    for (const std::string& text : expected) ASSERT_TRUE(Send(fd, text));
  });
  const auto delivered = sink.WaitFor(expected.size());
  writer.join();
  EXPECT_EQ(Texts(delivered), expected);
  for (const auto& d : delivered) {
    EXPECT_EQ(d.View, 1u);
    EXPECT_EQ(d.Name, "JSGETPAYMONEY");
    EXPECT_EQ(d.Uri, kGood + "/pay.html");
  }
  close(fd);
}

// A message read while others of the page already wait is marked, so that it is queued and
// the reader goes on reading; the last of a burst, like a lone one, is not.
TEST(BridgeChannels, MessagesOfABurstSayThatMoreAreWaiting) {
  Sink sink;
  Gate gate;
  sink.StopAt(0, gate);
  TBridgeChannels channels({kGood}, sink.Deliver());
  const int fd = channels.Open(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Send(fd, "lone"));
  ASSERT_TRUE(gate.WaitArrived());
  for (const char* text : {"b1", "b2", "b3"}) ASSERT_TRUE(Send(fd, text));
  gate.Open();
  const auto delivered = sink.WaitFor(4);
  ASSERT_EQ(Texts(delivered), (std::vector<std::string>{"lone", "b1", "b2", "b3"}));
  std::vector<bool> more;
  for (const auto& d : delivered) more.push_back(d.More);
  EXPECT_EQ(more, (std::vector<bool>{false, true, true, false}));
  close(fd);
}

TEST(BridgeChannels, WhatCannotBeReadIsDroppedAndLaterMessagesStillCount) {
  Sink sink;
  TBridgeChannels channels({kGood}, sink.Deliver());
  const int fd = channels.Open(1, kGood + "/");
  ASSERT_GE(fd, 0);
  auto whole = [](GVariant* value) {
    g_variant_ref_sink(value);
    std::string packet(1, static_cast<char>(quillon::bridge::kChunkLast));
    packet.append(static_cast<const char*>(g_variant_get_data(value)), g_variant_get_size(value));
    g_variant_unref(value);
    return packet;
  };
  const std::string last(1, static_cast<char>(quillon::bridge::kChunkLast));
  const std::string more(1, static_cast<char>(quillon::bridge::kChunkMore));
  const std::vector<std::pair<const char*, std::vector<std::string>>> bad = {
      {"unknown first byte",
       {"\x07" + quillon::ChannelPackets("JSGETPAYMONEY", kGood, Arguments("1"))[0].substr(1)}},
      {"garbage", {last + "\xff\xfe garbage"}},
      {"truncated message",
       {quillon::ChannelPackets("JSGETPAYMONEY", kGood, Arguments("12"))[0].substr(0, 6)}},
      {"unknown name", quillon::ChannelPackets("JSSTEALEVERYTHING", kGood, Arguments("1"))},
      {"another type",
       {whole(g_variant_new_variant(g_variant_new("(sss)", "JSGETPAYMONEY", kGood.c_str(), "1")))}},
      {"not a variant",
       {whole(g_variant_new("(ss@aay)", "JSGETPAYMONEY", kGood.c_str(), Arguments("1")))}},
      {"packet longer than a chunk",
       {last + std::string(quillon::bridge::kChannelChunkBytes + 100, 'a')}},
      {"a message cut short by an unknown packet", {more + "abc", "\x09zz"}},
      {"a message longer than the limit",
       std::vector<std::string>(
           quillon::bridge::kChannelMaxMessageBytes / quillon::bridge::kChannelChunkBytes + 2,
           more + std::string(quillon::bridge::kChannelChunkBytes, 'b'))},
  };
  std::vector<std::string> expected;
  for (const auto& [label, packets] : bad) {
    for (const std::string& packet : packets) ASSERT_TRUE(WritePacket(fd, packet)) << label;
    // The long message ends with its last packet, which is dropped with it.
    if (packets.size() > 2) {
      ASSERT_TRUE(WritePacket(fd, last + "end"));
    }
    ASSERT_TRUE(Send(fd, label));
    expected.push_back(label);
  }
  EXPECT_EQ(Texts(sink.WaitFor(expected.size())), expected);
  ASSERT_TRUE(Send(fd, "after"));
  EXPECT_EQ(sink.WaitFor(expected.size() + 1).back().Text, "after");
  EXPECT_EQ(sink.Count(), expected.size() + 1);
  close(fd);
}

TEST(BridgeChannels, EachMessageIsJudgedByTheViewsAddressAndThePagesMainFrame) {
  Sink sink;
  TBridgeChannels channels({kGood}, sink.Deliver(), 300ms);
  const int fd = channels.Open(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  // The view and the page's main frame at an allowed origin: judged by the view's address.
  ASSERT_TRUE(Send(fd, "both allowed"));
  // The page's main frame moved to a foreign page that the window has not seen yet.
  ASSERT_TRUE(Send(fd, "page foreign", kEvil));
  auto delivered = sink.WaitFor(2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].Uri, kGood + "/pay.html");
  EXPECT_EQ(delivered[1].Uri, kEvil);

  // The view shows a foreign page: a message of a page that says it is at an allowed origin
  // waits for the window to see that commit, and those after it wait behind it.
  channels.Committed(1, kEvil + "/x.html");
  ASSERT_TRUE(Send(fd, "early"));
  ASSERT_TRUE(Send(fd, "behind it"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.Count(), 2u) << "passed on while the view showed a foreign page";
  channels.Committed(1, kGood + "/login.html");
  delivered = sink.WaitFor(4);
  ASSERT_EQ(delivered.size(), 4u);
  EXPECT_EQ(delivered[2].Text, "early");
  EXPECT_EQ(delivered[3].Text, "behind it");
  EXPECT_EQ(delivered[2].Uri, kGood + "/login.html");

  // No such commit comes: after the hold limit it is passed on with the foreign address.
  channels.Committed(1, kEvil + "/y.html");
  ASSERT_TRUE(Send(fd, "never seen"));
  delivered = sink.WaitFor(5);
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[4].Uri, kEvil + "/y.html");
  for (const auto& d : delivered)
    EXPECT_EQ(quillon::IsAllowedOrigin(quillon::OriginOf(d.Uri), {kGood}),
              d.Text == "both allowed" || d.Text == "early" || d.Text == "behind it")
        << d.Text;
  close(fd);
}

TEST(BridgeChannels, ANewChannelOfTheViewComesAfterWhatTheOldOneHeld) {
  Sink sink;
  Gate gate;
  sink.StopAt(0, gate);  // the reader waits in the first message until the old channel is full
  TBridgeChannels channels({kGood}, sink.Deliver());
  const int old = channels.Open(1, kGood + "/");
  ASSERT_GE(old, 0);
  for (const std::string& text : Numbers(0, 100)) ASSERT_TRUE(Send(old, text));
  ASSERT_TRUE(gate.WaitArrived());
  const int replacement = channels.Open(1, kGood + "/");
  ASSERT_GE(replacement, 0);
  for (const std::string& text : Numbers(100, 150)) ASSERT_TRUE(Send(replacement, text));
  gate.Open();
  EXPECT_EQ(Texts(sink.WaitFor(150)), Numbers(0, 150));
  EXPECT_EQ(channels.ChannelCount(), 1u);
  // The old channel is closed: the page's next write fails and it goes on without it.
  EXPECT_FALSE(Send(old, "late"));
  close(old);
  // The page of the new one goes away: the view has no channel until its next hello.
  close(replacement);
  for (int i = 0; i < 300 && channels.ChannelCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channels.ChannelCount(), 0u);
}

TEST(BridgeChannels, StopReleasesAPageWaitingOnAFullChannel) {
  Sink sink;
  Gate gate;
  sink.StopAt(0, gate);
  TBridgeChannels channels({kGood}, sink.Deliver());
  const int fd = channels.Open(1, kGood + "/");
  ASSERT_GE(fd, 0);
  std::atomic<int> sent{0};
  auto writer = std::async(std::launch::async, [&] {
    while (Send(fd, std::string(1000, 'z'))) ++sent;
    return errno;
  });
  ASSERT_TRUE(gate.WaitArrived());
  // The channel fills while the reader waits: the page is blocked.
  int before = -1;
  while (before != sent.load()) {
    before = sent.load();
    std::this_thread::sleep_for(200ms);
  }
  auto stopped = std::async(std::launch::async, [&] { channels.Stop(); });
  gate.Open();
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(writer.wait_for(30s), std::future_status::ready);
  // The page sees its channel broken (closed with packets still unread, or closed).
  const int error = writer.get();
  EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << error;
  EXPECT_LT(sink.Count(), static_cast<std::size_t>(sent.load()) + 1);
  EXPECT_EQ(channels.Open(2, kGood + "/"), -1) << "a channel after Stop";
  close(fd);
}

}  // namespace
