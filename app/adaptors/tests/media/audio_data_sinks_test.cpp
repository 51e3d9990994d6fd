// The two audio bridges: the direct one keeps the engine's thread and
// values; the main-thread one posts copies, coalesced per stream, and
// survives its receiver and its adaptor going away under eight threads.
#include "app/adaptors/media/audio_data_sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "app/adaptors/tests/media/test_loop.h"

namespace zvadaptors {
namespace {

using zvadaptors_test::RunFor;
using zvadaptors_test::RunUntil;

struct Received {
  uint8_t type = 0, id = 0;
  std::vector<uint8_t> bytes;
  uint64_t user = 0, value = 0;
  uint32_t merged = 0;
  bool on_loop = false;
};

// Asks the bridge for the sink through a plain pointer, so getMediaDataSink may be called only
// while the bridge exists.
class Receiver : public IMediaDataSinkAdaptor {
 public:
  Receiver(platform::MainRunLoop* loop, SpeakerAudioDataCallBack* bridge) : loop_(loop), bridge_(bridge) {}
  int64_t OnMediaData(uint8_t mediaType, uint8_t mediaID, const uint8_t* data, uint64_t dataLen, uint64_t userID,
                      uint64_t userData, uint32_t merged) override {
    Received r;
    r.type = mediaType;
    r.id = mediaID;
    // The bytes are copied because the test looks at them after the call has returned. A null
    // pointer with length 0 gives an empty vector.
    r.bytes.assign(data, data + dataLen);
    r.user = userID;
    r.value = userData;
    r.merged = merged;
    r.on_loop = loop_->IsLoopThread();
    got.push_back(std::move(r));
    return 0;
  }
  IMediaDataSink* getMediaDataSink() override { return bridge_->audioDataSink(); }
  std::vector<Received> got;

 private:
  platform::MainRunLoop* loop_;
  SpeakerAudioDataCallBack* bridge_;
};

TEST(SpeakerAudioDataCallBack, TheMainThreadGetsACopyNotTheTransportsBuffer) {
  platform::MainRunLoop loop;
  SpeakerAudioDataCallBack bridge(loop.GetHandle());
  auto receiver = std::make_shared<Receiver>(&loop, &bridge);
  bridge.setReceiver(receiver);
  IMediaDataSink* sink = receiver->getMediaDataSink();

  std::vector<uint8_t> buffer = {1, 2, 3, 4};
  std::thread transport([&] { sink->OnMediaData(1, 7, buffer.data(), 4, 42, 99); });
  // The join ends the transport's call before the buffer is overwritten, so a bridge that kept
  // only the pointer would deliver 0xEE bytes.
  transport.join();
  // The transport reuses its buffer once its call returned.
  buffer.assign(4, 0xEE);
  ASSERT_TRUE(RunUntil(loop, [&] { return !receiver->got.empty(); }));
  const Received& r = receiver->got[0];
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(r.type, 1);
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.user, 42u);
  EXPECT_EQ(r.value, 0u) << "the transport's user value is not carried";
  EXPECT_TRUE(r.on_loop);
}

// The loop does not run during the 300 calls, so everything has to wait in the bridge. Each stream
// gets 100 notices: one is delivered, with the newest byte 99, and the other 99 are reported as
// merged.
TEST(SpeakerAudioDataCallBack, NoticesWaitingForTheMainThreadAreCoalescedPerStream) {
  platform::MainRunLoop loop;
  SpeakerAudioDataCallBack bridge(loop.GetHandle());
  auto receiver = std::make_shared<Receiver>(&loop, &bridge);
  bridge.setReceiver(receiver);
  IMediaDataSink* sink = receiver->getMediaDataSink();
  // Three streams: two users on audio 1/0, one on the sharing sound.
  for (uint8_t i = 0; i < 100; ++i) {
    // Type, id and user together make a stream: the first two calls differ only in the user, the
    // first and third only in the id.
    sink->OnMediaData(1, 0, &i, 1, 5, 0);
    sink->OnMediaData(1, 0, &i, 1, 6, 0);
    sink->OnMediaData(1, 253, &i, 1, 5, 0);
  }
  EXPECT_EQ(bridge.pendingStreams(), 3u);
  EXPECT_EQ(loop.PendingCount(), 3u) << "one post per stream, not one per notice";
  RunFor(loop, std::chrono::milliseconds(20));
  ASSERT_EQ(receiver->got.size(), 3u);
  for (const Received& r : receiver->got) {
    EXPECT_EQ(r.merged, 99u);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>{99}) << "the newest unit is delivered";
  }
  // An empty unit is a unit too.
  sink->OnMediaData(2, 1, nullptr, 0, 8, 0);
  ASSERT_TRUE(RunUntil(loop, [&] { return receiver->got.size() == 4; }));
  EXPECT_TRUE(receiver->got[3].bytes.empty());
}

// Notices from eight threads while the receiver, then the adaptor, go
// away: nothing reaches a receiver that is gone, nothing crashes, and the
// parked sink keeps taking (and dropping) calls.
TEST(SpeakerAudioDataCallBack, EightThreadsWhileTheReceiverAndTheAdaptorGoAway) {
  platform::MainRunLoop loop;
  auto bridge = std::make_unique<SpeakerAudioDataCallBack>(loop.GetHandle());
  auto receiver = std::make_shared<Receiver>(&loop, bridge.get());
  bridge->setReceiver(receiver);
  // Threads go on using this pointer after the bridge is destroyed below, so the sink has to
  // outlive its adaptor.
  IMediaDataSink* sink = bridge->audioDataSink();
  std::weak_ptr<Receiver> watch = receiver;

  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      uint8_t data[160] = {};
      while (!stop.load()) {
        data[0] = static_cast<uint8_t>(t);
        // The user number differs per thread, so the eight threads feed eight separate streams.
        sink->OnMediaData(1, static_cast<uint8_t>(t % 2), data, sizeof(data), t, 0);
        sent.fetch_add(1);
      }
    });
  }
  // The condition reads through `receiver`, so this wait must be over before the pointer is reset.
  ASSERT_TRUE(RunUntil(loop, [&] { return receiver->got.size() >= 50; }));
  const size_t before = receiver->got.size();
  receiver.reset();  // the participant list closed
  RunFor(loop, std::chrono::milliseconds(30));
  // This was the last strong reference, so the bridge and its delivered posts hold none.
  EXPECT_TRUE(watch.expired());
  bridge.reset();  // and its adaptor
  const int at_reset = sent.load();
  // More than 1000 further calls go into the sink after its adaptor has gone, so the drop path
  // really runs.
  ASSERT_TRUE(RunUntil(loop, [&] { return sent.load() > at_reset + 1000; }));
  RunFor(loop, std::chrono::milliseconds(30));
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_GE(before, 50u);
  // Checked after the join, when no thread can post any more.
  EXPECT_EQ(loop.PendingCount(), 0u) << "a detached sink posts nothing";
}

// Notes the pointer itself and not the bytes, so the test can tell that the very same block was
// handed on. The fields are written on the engine's thread and read after it is joined.
class DirectReceiver : public IAudioDataSinkAdaptor {
 public:
  int32_t onAudioData(const uint8_t* data, uint64_t dataLen, uint64_t userData) override {
    seen_data = data;
    seen_len = dataLen;
    seen_user = userData;
    thread = std::this_thread::get_id();
    return 7;
  }
  const uint8_t* seen_data = nullptr;
  uint64_t seen_len = 0, seen_user = 0;
  std::thread::id thread;
};

TEST(AudioDataSinkAdaptor, HandsTheBlockOnTheEnginesThreadAndDropsItWithoutAReceiver) {
  AudioDataSinkAdaptor adaptor;
  // Taken before there is a receiver; the same pointer then serves with one, and again after it
  // has gone.
  IAudioDataSink* sink = adaptor.getAudioDataSinkPtr();
  ASSERT_NE(sink, nullptr);
  const uint8_t block[4] = {9, 8, 7, 6};
  sink->OnAudioData(block, 4, 3);  // nobody yet: dropped

  auto receiver = std::make_shared<DirectReceiver>();
  adaptor.setIAudioDataSinkAdaptor(receiver);
  std::thread::id engine;
  std::thread t([&] {
    engine = std::this_thread::get_id();
    // The value needs 40 bits, so a cut to 32 bits on the way would show.
    sink->OnAudioData(block, 4, 0xFFFFFFFFFFull);
  });
  t.join();
  EXPECT_EQ(receiver->seen_data, block) << "called during the engine's call, nothing copied";
  EXPECT_EQ(receiver->seen_len, 4u);
  EXPECT_EQ(receiver->seen_user, 0xFFFFFFFFFFull);
  EXPECT_EQ(receiver->thread, engine);

  receiver->seen_len = 0;
  std::weak_ptr<DirectReceiver> weak = receiver;
  receiver.reset();
  EXPECT_TRUE(weak.expired()) << "held weakly";
  // With the receiver gone, the call must simply return.
  sink->OnAudioData(block, 4, 0);
}

}  // namespace
}  // namespace zvadaptors
