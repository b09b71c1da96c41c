// The pages' channels over real socket pairs: messages of a view keep their order (across a
// new document's channel too), what cannot be read is dropped without harm to what follows,
// each message is judged by the document its channel was bound to, a full backlog stops the
// reading without changing any verdict, and a stop releases a page that waits to write.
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
using quillon::TChannelBinding;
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
    return [this](TViewKey view, quillon::TChannelId, TBridgeMessage message,
                  quillon::TBridgeJudgement judgement, std::size_t bytes, bool more) {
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
  std::vector<TDelivered> WaitFor(std::size_t count, std::chrono::milliseconds limit = 30s) {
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

// A reader over the allowed origin kGood, with its backlog, and the window's side: each commit
// of a view gets a new document number.
struct TReader {
  explicit TReader(std::size_t maxMessages = TBridgeBacklog::kMaxMessages)
      : Backlog(maxMessages), Messages(Backlog), Channels({kGood}, Backlog, Messages.Deliver()) {}
  // View's main frame commits to uri: its document as the window binds channels to it.
  TChannelBinding Commit(TViewKey view, const std::string& uri) {
    const TChannelBinding shown{++LastDocument, uri};
    Channels.Committed(view, shown.Document);
    return shown;
  }
  // The view commits to uri, and its page says hello: the page's end of the new channel.
  int OpenAt(TViewKey view, const std::string& uri) {
    return Channels.Open(view, Commit(view, uri));
  }
  TBridgeBacklog Backlog;
  TSink Messages;
  TChannelReader Channels;
  std::uint64_t LastDocument = 0;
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
  channels.Committed(1, 1);
  const int fd = channels.Open(1, {1, kGood + "/pay.html"});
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

// Each message belongs to the document its channel was bound to when the window opened it: a
// page's claim can only refuse, a commit seals the channels of other documents (what they hold
// is still judged by their own binding), a channel opened while a foreign page is shown never
// acts, whatever the view commits to later, and a second hello for a document gets nothing.
TEST(ChannelReader, EachMessageIsJudgedByTheDocumentItsChannelIsBoundTo) {
  TReader reader;
  TChannelReader& channels = reader.Channels;
  TSink& sink = reader.Messages;
  const int service = reader.OpenAt(1, kGood + "/pay.html");
  ASSERT_GE(service, 0);
  ASSERT_TRUE(Send(service, "both allowed"));
  // The page says its main frame moved to a foreign page the window has not seen yet.
  ASSERT_TRUE(Send(service, "page foreign", kEvil));
  ASSERT_TRUE(Send(service, "written before the foreign commit"));
  auto delivered = sink.WaitFor(3);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].Verdict, TBridgeVerdict::Act);
  EXPECT_EQ(delivered[1].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[1].Origin, kEvil);
  EXPECT_EQ(delivered[2].Verdict, TBridgeVerdict::Act);

  // The view shows a foreign page: the service document's channel takes nothing more.
  const TChannelBinding foreign = reader.Commit(1, kEvil + "/x.html");
  EXPECT_FALSE(Send(service, "written on the foreign page"));
  // The foreign page's web process says hello again, lies about its origin and moves on to
  // the service: nothing it wrote ever acts.
  const int forged = channels.Open(1, foreign);
  ASSERT_GE(forged, 0);
  EXPECT_EQ(channels.Open(1, foreign), -1) << "a second channel for one document";
  ASSERT_TRUE(Send(forged, "forged"));
  ASSERT_TRUE(Send(forged, "forged too"));
  reader.Commit(1, kGood + "/login.html");
  EXPECT_FALSE(Send(forged, "forged after the commit"));
  delivered = sink.WaitFor(5);
  ASSERT_EQ(Texts(delivered), (std::vector<std::string>{"both allowed", "page foreign",
                                                        "written before the foreign commit",
                                                        "forged", "forged too"}));
  EXPECT_EQ(delivered[3].Verdict, TBridgeVerdict::Refuse);
  EXPECT_EQ(delivered[3].Origin, kEvil);
  EXPECT_EQ(delivered[4].Verdict, TBridgeVerdict::Refuse);

  // The service page's own hello after its commit: its calls act.
  const TChannelBinding login{reader.LastDocument, kGood + "/login.html"};
  const int next = channels.Open(1, login);
  ASSERT_GE(next, 0);
  ASSERT_TRUE(Send(next, "after the commit"));
  delivered = sink.WaitFor(6);
  ASSERT_EQ(delivered.size(), 6u);
  EXPECT_EQ(delivered[5].Verdict, TBridgeVerdict::Act);

  // No document yet (a new view, or its web process ended): no channel.
  EXPECT_EQ(channels.Open(2, {}), -1);
  channels.Committed(1, 0);
  EXPECT_FALSE(Send(next, "after the process ended"));
  for (int fd : {service, forged, next}) close(fd);
  for (int i = 0; i < 300 && channels.ChannelCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channels.ChannelCount(), 0u);
  EXPECT_EQ(reader.Backlog.Load(1).Messages, 0u) << "a judged message stayed in the backlog";
}

// While the view's backlog is full nothing more of its channel is read, so the page's writes
// block instead of growing the program's memory; when the messages are finished, the rest
// comes, in order.
TEST(ChannelReader, AFullBacklogHoldsThePageBack) {
  constexpr std::size_t kBound = 8;
  TReader reader(kBound);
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

// A service page fills its view's backlog, the view moves to a foreign page whose web process
// writes forged calls on a channel of its own, then back to the service: when the bridge catches
// up, every one of the service's calls acts in order, and nothing the foreign page wrote does.
TEST(ChannelReader, AFullBacklogDoesNotChangeWhoseMessagesAct) {
  constexpr std::size_t kBound = 8;
  TReader reader(kBound);
  reader.Messages.Keep();
  const int service = reader.OpenAt(1, kGood + "/pay.html");
  ASSERT_GE(service, 0);
  for (const std::string& text : Numbers(0, 80)) ASSERT_TRUE(Send(service, text));
  ASSERT_EQ(reader.Messages.WaitFor(kBound).size(), kBound);
  const int foreign = reader.Channels.Open(1, reader.Commit(1, kEvil + "/"));
  ASSERT_GE(foreign, 0);
  ASSERT_TRUE(Send(foreign, "forged"));
  const int back = reader.Channels.Open(1, reader.Commit(1, kGood + "/back.html"));
  ASSERT_GE(back, 0);
  ASSERT_TRUE(Send(back, "back"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reader.Messages.Count(), kBound) << "read while the backlog was full";
  // The bridge catches up, message by message.
  std::vector<TDelivered> delivered;
  while ((delivered = reader.Messages.WaitFor(82, 20ms)).size() < 82) {
    reader.Messages.Release();
    reader.Messages.Keep();
    reader.Channels.Resume();
  }
  reader.Messages.Release();
  std::vector<std::string> expected = Numbers(0, 80);
  expected.push_back("forged");
  expected.push_back("back");
  ASSERT_EQ(Texts(delivered), expected);
  for (std::size_t i = 0; i < delivered.size(); ++i)
    EXPECT_EQ(delivered[i].Verdict, i == 80 ? TBridgeVerdict::Refuse : TBridgeVerdict::Act) << i;
  for (int fd : {service, foreign, back}) close(fd);
}

TEST(ChannelReader, ANewChannelOfTheViewComesAfterWhatTheOldOneHeld) {
  TBridgeBacklog backlog(1000);
  TSink sink(backlog);
  TGate gate;
  sink.StopAt(0, gate);  // the reader waits in the first message until the old channel is full
  TChannelReader channels({kGood}, backlog, sink.Deliver());
  channels.Committed(1, 1);
  const int old = channels.Open(1, {1, kGood + "/"});
  ASSERT_GE(old, 0);
  for (const std::string& text : Numbers(0, 100)) ASSERT_TRUE(Send(old, text));
  ASSERT_TRUE(gate.WaitArrived());
  channels.Committed(1, 2);
  const int replacement = channels.Open(1, {2, kGood + "/next.html"});
  ASSERT_GE(replacement, 0);
  for (const std::string& text : Numbers(100, 150)) ASSERT_TRUE(Send(replacement, text));
  gate.Open();
  const auto delivered = sink.WaitFor(150);
  EXPECT_EQ(Texts(delivered), Numbers(0, 150));
  for (const auto& d : delivered) EXPECT_EQ(d.Verdict, TBridgeVerdict::Act) << d.Text;
  for (int i = 0; i < 300 && channels.ChannelCount() != 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channels.ChannelCount(), 1u) << "the old channel is closed once read out";
  // The old channel is sealed: the page's next write fails and it goes on without it.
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
  channels.Committed(1, 1);
  const int fd = channels.Open(1, {1, kGood + "/"});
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
  EXPECT_EQ(channels.Open(2, {7, kGood + "/"}), -1) << "a channel after Stop";
  close(fd);
}

}  // namespace
