// The pages' channels over real socket pairs: messages of a view keep their order (across a
// replaced channel too), what cannot be read is dropped without harm to what follows, each
// message is judged by the commit its channel had seen when it was read, a full backlog
// stops the reading, and a stop releases a page that waits to write.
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

#include "ChannelMessage.h"
#include "ChannelReader.h"
#include "ChannelWriter.h"
#include "Gate.h"
#include "Origin.h"

namespace {

using namespace std::chrono_literals;
using quillon::TBridgeBacklog;
using quillon::TBridgeMessage;
using quillon::TBridgeVerdict;
using quillon::TChannelReader;
using quillon::TViewKey;

const std::string kGood = "http://good.test";
const std::string kEvil = "http://evil.test";

struct TDelivered {
  TViewKey View;
  std::string Name;
  std::string Text;
  TBridgeVerdict Verdict;
  std::string Origin;
  bool More = false;
};

// Collects what the reader passes on, finishing each message at once unless told to keep
// them; a test may make it wait at a gate at a given message.
class TSink {
 public:
  explicit TSink(TBridgeBacklog& backlog) : FBacklog(backlog) {}
  TChannelReader::TDeliver Deliver() {
    return [this](TViewKey view, TBridgeMessage message, quillon::TBridgeJudgement judgement,
                  std::size_t bytes, bool more) {
      std::unique_lock lock(FMutex);
      const bool stop = FGate != nullptr && FDelivered.size() == FGateAt;
      FDelivered.push_back({view, message.Name, message.Text.value_or("<none>"), judgement.Verdict,
                            std::move(judgement.Origin), more});
      if (FKeep)
        FKept.push_back({view, bytes});
      else
        FBacklog.Done(view, bytes);
      FChanged.notify_all();
      if (stop) {
        TGate* gate = FGate;
        lock.unlock();
        gate->Wait();
      }
    };
  }
  void StopAt(std::size_t index, TGate& gate) {
    FGateAt = index;
    FGate = &gate;
  }
  // Waits until count messages have come (or a long time has passed) and returns them.
  std::vector<TDelivered> WaitFor(std::size_t count, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(FMutex);
    FChanged.wait_for(lock, limit, [&] { return FDelivered.size() >= count; });
    return FDelivered;
  }
  std::size_t Count() {
    std::lock_guard lock(FMutex);
    return FDelivered.size();
  }
  // Messages stay in the backlog until Release.
  void Keep() {
    std::lock_guard lock(FMutex);
    FKeep = true;
  }
  // Finishes the kept messages; true when that gave the backlog room again.
  bool Release() {
    std::lock_guard lock(FMutex);
    bool room = false;
    for (const auto& [view, bytes] : FKept) room = FBacklog.Done(view, bytes) || room;
    FKept.clear();
    FKeep = false;
    return room;
  }

 private:
  TBridgeBacklog& FBacklog;
  bool FKeep = false;
  std::vector<std::pair<TViewKey, std::size_t>> FKept;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TDelivered> FDelivered;
  TGate* FGate = nullptr;
  std::size_t FGateAt = 0;
};

using quillon::test::WritePacket;

GVariant* Arguments(const std::string& text) {
  return quillon::test::ChannelArguments(text);
}

bool Send(int fd, const std::string& text, const std::string& mainOrigin = kGood,
          const char* name = "JSGETPAYMONEY") {
  return quillon::test::SendOnChannel(fd, text, mainOrigin, name);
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

// A reader over the allowed origin kGood, with its backlog.
struct TReader {
  explicit TReader(std::chrono::milliseconds hold = TChannelReader::kHoldLimit,
                   std::size_t maxMessages = TBridgeBacklog::kMaxMessages)
      : Backlog(maxMessages),
        Messages(Backlog),
        Channels({kGood}, Backlog, Messages.Deliver(), hold) {}
  // A new channel for view whose page the window has seen commit to uri ("" for none yet).
  int OpenAt(TViewKey view, const std::string& uri) {
    const int fd = Channels.Open(view);
    if (!uri.empty()) Channels.Committed(view, uri);
    return fd;
  }
  TBridgeBacklog Backlog;
  TSink Messages;
  TChannelReader Channels;
};

TEST(ChannelReader, ManyMessagesArriveWholeAndInOrder) {
  TReader reader;
  const int fd = reader.OpenAt(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  const std::string big = std::string(300000, 'x') + "end";  // ten packets
  std::vector<std::string> expected = Numbers(0, 3000);
  expected.insert(expected.begin() + 1500, big);
  std::thread writer([&] {
    for (const std::string& text : expected) ASSERT_TRUE(Send(fd, text));
  });
  const auto delivered = reader.Messages.WaitFor(expected.size());
  writer.join();
  EXPECT_EQ(Texts(delivered), expected);
  for (const auto& d : delivered) {
    EXPECT_EQ(d.View, 1u);
    EXPECT_EQ(d.Name, "JSGETPAYMONEY");
    EXPECT_EQ(d.Verdict, TBridgeVerdict::Act);
    EXPECT_EQ(d.Origin, kGood);
  }
  close(fd);
}

// A message read while others of the page already wait is marked, so that it is queued and
// the reader goes on reading; the last of a burst, like a lone one, is not.
TEST(ChannelReader, MessagesOfABurstSayThatMoreAreWaiting) {
  TBridgeBacklog backlog;
  TSink sink(backlog);
  TGate gate;
  sink.StopAt(0, gate);
  TChannelReader channels({kGood}, backlog, sink.Deliver());
  const int fd = channels.Open(1);
  channels.Committed(1, kGood + "/pay.html");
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

TEST(ChannelReader, WhatCannotBeReadIsDroppedAndLaterMessagesStillCount) {
  TReader reader;
  const int fd = reader.OpenAt(1, kGood + "/");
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
  EXPECT_EQ(Texts(reader.Messages.WaitFor(expected.size())), expected);
  ASSERT_TRUE(Send(fd, "after"));
  EXPECT_EQ(reader.Messages.WaitFor(expected.size() + 1).back().Text, "after");
  EXPECT_EQ(reader.Messages.Count(), expected.size() + 1);
  close(fd);
}

// Each message belongs to the commit its channel had seen when it was read: a page's claim
// can only refuse, a foreign commit refuses whatever comes after it, and a new channel's
// first messages wait for the window to see that page's first commit.
TEST(ChannelReader, EachMessageIsJudgedByTheCommitItWasReadUnder) {
  TReader reader(300ms);
  TChannelReader& channels = reader.Channels;
  TSink& sink = reader.Messages;
  int fd = reader.OpenAt(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Send(fd, "both allowed"));
  // The page says its main frame moved to a foreign page the window has not seen yet.
  ASSERT_TRUE(Send(fd, "page foreign", kEvil));
  auto delivered = sink.WaitFor(2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].Verdict, TBridgeVerdict::Act);
  EXPECT_EQ(delivered[1].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[1].Origin, kEvil);

  // The view shows a foreign page and its web process lies about its origin, then moves on
  // to the service: what it sent before never acts.
  channels.Committed(1, kEvil + "/x.html");
  ASSERT_TRUE(Send(fd, "forged"));
  ASSERT_TRUE(Send(fd, "forged too"));
  delivered = sink.WaitFor(4);
  channels.Committed(1, kGood + "/login.html");
  ASSERT_TRUE(Send(fd, "after the commit"));
  delivered = sink.WaitFor(5);
  ASSERT_EQ(Texts(delivered), (std::vector<std::string>{"both allowed", "page foreign", "forged",
                                                        "forged too", "after the commit"}));
  EXPECT_EQ(delivered[2].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[2].Origin, kEvil);
  EXPECT_EQ(delivered[3].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[4].Verdict, TBridgeVerdict::Act);

  // A new page (its hello opened a new channel) that calls before the window has seen its
  // first commit: the calls wait for that commit and are judged by it.
  fd = channels.Open(1);
  ASSERT_TRUE(Send(fd, "early"));
  ASSERT_TRUE(Send(fd, "behind it"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.Count(), 5u) << "passed on before the page's commit was seen";
  channels.Committed(1, kGood + "/login.html");
  delivered = sink.WaitFor(7);
  ASSERT_EQ(delivered.size(), 7u);
  EXPECT_EQ(delivered[5].Text, "early");
  EXPECT_EQ(delivered[5].Verdict, TBridgeVerdict::Act);
  EXPECT_EQ(delivered[6].Verdict, TBridgeVerdict::Act);

  // The first commit is foreign: refused, and a later commit changes nothing.
  fd = channels.Open(1);
  ASSERT_TRUE(Send(fd, "before a foreign commit"));
  std::this_thread::sleep_for(50ms);
  channels.Committed(1, kEvil + "/z.html");
  channels.Committed(1, kGood + "/login.html");
  delivered = sink.WaitFor(8);
  ASSERT_EQ(delivered.size(), 8u);
  EXPECT_EQ(delivered[7].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[7].Origin, kEvil);

  // No commit comes within the hold limit: refused.
  fd = channels.Open(1);
  ASSERT_TRUE(Send(fd, "never seen"));
  delivered = sink.WaitFor(9);
  ASSERT_EQ(delivered.size(), 9u);
  EXPECT_EQ(delivered[8].Verdict, TBridgeVerdict::Refuse);
  close(fd);
  EXPECT_EQ(reader.Backlog.Load(1).Messages, 0u) << "a judged message stayed in the backlog";
}

// While the view's backlog is full nothing more of its channel is read, so the page's writes
// block instead of growing the program's memory; when the messages are finished, the rest
// comes, in order.
TEST(ChannelReader, AFullBacklogHoldsThePageBack) {
  constexpr std::size_t kBound = 8;
  TReader reader(TChannelReader::kHoldLimit, kBound);
  reader.Messages.Keep();
  const int fd = reader.OpenAt(1, kGood + "/pay.html");
  ASSERT_GE(fd, 0);
  const std::vector<std::string> expected = Numbers(0, 20000);
  std::atomic<int> sent{0};
  std::thread writer([&] {
    for (const std::string& text : expected) {
      if (!Send(fd, text)) return;
      ++sent;
    }
  });
  ASSERT_EQ(reader.Messages.WaitFor(kBound).size(), kBound);
  // The page fills the socket's buffer and then waits; the reader took no more.
  int before = -1;
  while (before != sent.load()) {
    before = sent.load();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_LT(sent.load(), static_cast<int>(expected.size())) << "the page was never held back";
  EXPECT_EQ(reader.Messages.Count(), kBound);
  EXPECT_EQ(reader.Backlog.Load(1).Messages, kBound);
  EXPECT_TRUE(reader.Messages.Release());
  reader.Channels.Resume();
  EXPECT_EQ(Texts(reader.Messages.WaitFor(expected.size())), expected);
  writer.join();
  close(fd);
}

// What a replaced channel still holds is judged by the last commit it had seen: a page that
// moved on to a foreign document before its process was replaced gets nothing through.
TEST(ChannelReader, AReplacedChannelIsJudgedByItsLastCommit) {
  TBridgeBacklog backlog;
  TSink sink(backlog);
  TGate gate;
  sink.StopAt(0, gate);  // the reader waits, so the rest is read after the replacement
  TChannelReader channels({kGood}, backlog, sink.Deliver());
  const int old = channels.Open(1);
  channels.Committed(1, kGood + "/");
  ASSERT_TRUE(Send(old, "first"));
  ASSERT_TRUE(gate.WaitArrived());
  channels.Committed(1, kEvil + "/");
  ASSERT_TRUE(Send(old, "sent from the foreign page"));
  const int replacement = channels.Open(1);
  gate.Open();
  const auto delivered = sink.WaitFor(2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].Verdict, TBridgeVerdict::Act);
  EXPECT_EQ(delivered[1].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[1].Origin, kEvil);
  close(old);
  close(replacement);
}

TEST(ChannelReader, ANewChannelOfTheViewComesAfterWhatTheOldOneHeld) {
  TBridgeBacklog backlog(1000);
  TSink sink(backlog);
  TGate gate;
  sink.StopAt(0, gate);  // the reader waits in the first message until the old channel is full
  TChannelReader channels({kGood}, backlog, sink.Deliver());
  const int old = channels.Open(1);
  channels.Committed(1, kGood + "/");
  ASSERT_GE(old, 0);
  for (const std::string& text : Numbers(0, 100)) ASSERT_TRUE(Send(old, text));
  ASSERT_TRUE(gate.WaitArrived());
  const int replacement = channels.Open(1);
  ASSERT_GE(replacement, 0);
  channels.Committed(1, kGood + "/");
  for (const std::string& text : Numbers(100, 150)) ASSERT_TRUE(Send(replacement, text));
  gate.Open();
  const auto delivered = sink.WaitFor(150);
  EXPECT_EQ(Texts(delivered), Numbers(0, 150));
  for (const auto& d : delivered) EXPECT_EQ(d.Verdict, TBridgeVerdict::Act) << d.Text;
  EXPECT_EQ(channels.ChannelCount(), 1u);
  // The old channel is closed: the page's next write fails and it goes on without it.
  EXPECT_FALSE(Send(old, "late"));
  close(old);
  // The page of the new one goes away: the view has no channel until its next hello.
  close(replacement);
  for (int i = 0; i < 300 && channels.ChannelCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channels.ChannelCount(), 0u);
}

TEST(ChannelReader, StopReleasesAPageWaitingOnAFullChannel) {
  TBridgeBacklog backlog;
  TSink sink(backlog);
  TGate gate;
  sink.StopAt(0, gate);
  TChannelReader channels({kGood}, backlog, sink.Deliver());
  const int fd = channels.Open(1);
  channels.Committed(1, kGood + "/");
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
  EXPECT_EQ(channels.Open(2), -1) << "a channel after Stop";
  close(fd);
}

}  // namespace
