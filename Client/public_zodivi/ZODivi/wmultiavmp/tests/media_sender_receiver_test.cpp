// A media sender and a media receiver with real QoS clients, their sessions
// joined by a relay that plays the media server (forwarding data units and
// QoS messages, dropping data units at a seeded rate): frames arrive whole,
// in order and with their current headers, the receiver's window size
// reaches the sender's source, and the sender's life cycle (capture only
// while needed, stop during frames) is safe.
//
// The lossy streams run on the QoS clients' clock, moved by the test: a
// frame goes out, everything it sets off (units, NACKs, repairs) settles,
// then the clock moves on by the frame's time in the QoS timer's ticks,
// running the timer's work at each. Recovery thus sees the stream's time
// whatever the machine's load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_receiver.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_sender.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"

namespace {

using namespace wmultiavmp;
using mttest::Frame;
using mttest::WaitUntil;

// The QoS clients' clock: the stream's time, moved by the test.
class StreamClock final : public avqos_transfer::IAVQosClock {
 public:
  uint32_t NowMs() override { return now_.load(); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_{500000};
};

// Forwards between the two sessions on its own thread, like the media
// server's relay; drops data units towards the receiver at `loss`.
class Relay {
 public:
  Relay(mttest::RecordingSessions* sessions, double loss, uint32_t seed)
      : sessions_(sessions), loss_(loss), rng_(seed) {}
  ~Relay() { StopRelay(); }
  // Relays what is sent from now on; what was taken out before counts as
  // handled.
  void Begin(uint16_t sender, uint16_t receiver) {
    sender_ = sender;
    receiver_ = receiver;
    handled.store(sessions_->Totals().taken);
    thread_ = std::thread([this] { Run(); });
  }
  void StopRelay() {
    stop_.store(true);
    mttest::NoteChange();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int> dropped{0};
  std::atomic<int> units{0};
  // Messages taken out of the sessions and dealt with (forwarded, answered,
  // dropped or ignored), counted once their events are queued.
  std::atomic<uint64_t> handled{0};

 private:
  // V0 type, then the extended round-trip message: 0x33, length, kind.
  static bool IsRttRequest(const std::vector<uint8_t>& b) {
    return b.size() >= 9 && b[1] == 0x33 && b[4] == avqos_transfer::kQosRttRequest;
  }
  void Run() {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    while (!stop_.load()) {
      // Woken by each message a session sends.
      std::vector<mttest::SentMessage> sent;
      mttest::WaitUntil(
          [&] {
            sent = sessions_->TakeSent();
            return !sent.empty() || stop_.load();
          },
          1000);
      for (auto& m : sent) {
        if (m.bytes.empty()) continue;
        const uint8_t type = m.bytes[0];
        if (m.session_id == sender_ && type == kV0AvData) {
          units.fetch_add(1);
          if (u(rng_) < loss_) {
            dropped.fetch_add(1);
            mttest::NoteChange();
            continue;
          }
          sessions_->PushEvent(receiver_, SESSION_EVENT_DATA, m.bytes);
        } else if (type == kV0QosData && IsRttRequest(m.bytes)) {
          // The server answers round-trip requests itself.
          m.bytes[4] = avqos_transfer::kQosRttReply;
          sessions_->PushEvent(m.session_id, SESSION_EVENT_DATA, m.bytes);
        } else if (m.session_id == sender_ && type == kV0QosData) {
          sessions_->PushEvent(receiver_, SESSION_EVENT_DATA, m.bytes);
        } else if (m.session_id == receiver_ && type == kV0QosData) {
          sessions_->PushEvent(sender_, SESSION_EVENT_DATA, m.bytes);
        }
      }
      if (!sent.empty()) {
        handled.fetch_add(sent.size());
        mttest::NoteChange();
      }
    }
  }
  mttest::RecordingSessions* sessions_;
  double loss_;
  std::mt19937 rng_;
  uint16_t sender_ = 0, receiver_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RecordingSink : public IMediaDataSink {
 public:
  void OnMediaData(uint8_t, uint8_t, const uint8_t* data, uint32_t length, uint32_t, uint64_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    frames.emplace_back(data, data + length);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return frames.size();
  }
  std::mutex mutex;
  std::vector<Frame> frames;
};

class SenderReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avqos_transfer::CAVQosManager::SetClientClock(&clock);
    ASSERT_TRUE(avqos_transfer::AVQosInit(nullptr, nullptr, 1));
    ASSERT_EQ(global.Initialize(&services, &audio, &render, nullptr, &sessions), S_OK);
    ASSERT_TRUE(CSessionExecutorCenter::GetInstance()->CheckInit(&sessions));
  }
  void TearDown() override {
    relay.reset();
    receiver.reset();
    sender.reset();
    CSessionExecutorCenter::GetInstance()->Destroy();
    global.Release();
    avqos_transfer::AVQosRelease();
    avqos_transfer::CAVQosManager::SetClientClock(nullptr);
  }

  // A sender of `media_type` logged in through a V0 login reply.
  void StartSender(uint8_t media_type) {
    sender = std::make_unique<CMediaSender>(kSessionAny);
    sender->SetStreamKey("100", media_type, "0");
    sender->SetGlobalInterface(&global, nullptr);
    sender->SetChannel(0x11, 0x22);
    if (media_type == 1) {
      sender->InitAudio(&audio_source);
    } else {
      sender->InitVideo(&video_source);
    }
    ASSERT_TRUE(sender->Start(5, "UDP:127.0.0.1:1;", 0));
    sessions.PushEvent(sender->GetSessionID(), SESSION_EVENT_CREATED);
    sessions.PushEvent(sender->GetSessionID(), SESSION_EVENT_DATA, {kV0SendLoginRep, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitUntil([&] { return sender->HasQosClient() && sender->IsCapturing(); }));
  }
  void StartReceiver(uint8_t media_type) {
    receiver = std::make_unique<CMediaReceiver>(kSessionAny);
    receiver->SetStreamKey("100", media_type, "0");
    receiver->SetGlobalInterface(&global, nullptr);
    receiver->SetRenderID(7);
    ASSERT_TRUE(receiver->Start(5, "UDP:127.0.0.1:1;", 0));
    receiver->StartRecv(0x11, 0x22);
    sessions.PushEvent(receiver->GetSessionID(), SESSION_EVENT_CREATED);
    sessions.PushEvent(receiver->GetSessionID(), SESSION_EVENT_DATA, {kV0RecvLoginRep, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitUntil([&] { return receiver->HasQosClient(); }));
  }
  void Join(double loss, uint32_t seed = 1) {
    sessions.TakeSent();
    relay = std::make_unique<Relay>(&sessions, loss, seed);
    relay->Begin(sender->GetSessionID(), receiver->GetSessionID());
  }

  // Nothing is on its way: every message sent was taken out and handled by
  // the relay, every event queued was delivered and given back, and no
  // count moved while they were read. With the clock standing still the
  // QoS timer's own rounds find nothing due, so this holds until the test
  // acts again.
  bool Quiet() {
    const mttest::RecordingSessions::Counts before = sessions.Totals();
    const bool idle = before.sent == before.taken && before.queued == before.freed &&
                      relay->handled.load() == before.taken;
    return idle && sessions.Totals() == before;
  }
  bool Settle() {
    if (WaitUntil([&] { return Quiet(); }, 10000)) return true;
    const mttest::RecordingSessions::Counts c = sessions.Totals();
    ADD_FAILURE() << "still on its way: sent " << c.sent << ", taken " << c.taken << ", relayed "
                  << relay->handled.load() << ", events queued " << c.queued << ", given back " << c.freed;
    return false;
  }

  // `ms` of the stream's time, in the QoS timer's ticks: at each the clock
  // moves, the timer's work that came due runs, and what it set off
  // settles.
  bool Pass(uint32_t ms) {
    while (ms > 0) {
      const uint32_t tick = std::min(ms, avqos_transfer::CAVQosManager::kTimerMs);
      clock.Advance(tick);
      avqos_transfer::CAVQosManager::RunRound();
      if (!Settle()) return false;
      ms -= tick;
    }
    return true;
  }
  // Sends frames with `emit` one after another, `interval_ms` of the
  // stream's time apart; each settles before time moves on.
  bool Stream(size_t count, uint32_t interval_ms, const std::function<bool(size_t)>& emit) {
    for (size_t i = 0; i < count; ++i) {
      if (!emit(i)) {
        ADD_FAILURE() << "frame " << i << " was not taken";
        return false;
      }
      if (!Settle() || !Pass(interval_ms)) return false;
    }
    return true;
  }
  // Lets the stream's time run on, a tick at a time, until `done` or
  // `limit_ms` of it passed.
  bool RunUntil(const std::function<bool()>& done, uint32_t limit_ms) {
    for (uint32_t t = 0; !done(); t += avqos_transfer::CAVQosManager::kTimerMs) {
      if (t >= limit_ms || !Pass(avqos_transfer::CAVQosManager::kTimerMs)) return done();
    }
    return true;
  }

  StreamClock clock;
  mttest::RecordingSessions sessions;
  mttest::TestServices services;
  mttest::RecordingAudioDevice audio;
  mttest::RecordingRenderManager render;
  mttest::TestVideoSource video_source;
  mttest::TestAudioSource audio_source;
  CGlobalInterface global;
  std::unique_ptr<CMediaSender> sender;
  std::unique_ptr<CMediaReceiver> receiver;
  std::unique_ptr<Relay> relay;
};

uint32_t FrameIndex(const Frame& f, size_t at) { return f[at] | (f[at + 1] << 8); }

TEST_F(SenderReceiverTest, VideoArrivesWholeInOrderUnderLoss) {
  StartSender(2);
  StartReceiver(2);
  Join(0.05, 42);
  // 30 frames/s.
  const std::vector<Frame> frames = mttest::MakeVideoFrames(150);
  ASSERT_TRUE(Stream(frames.size(), 33, [&](size_t i) {
    return video_source.Emit(frames[i], i % 60 == 0) == static_cast<int>(frames[i].size());
  }));
  // Losses at the very end have no later unit to reveal them; the bound
  // allows for that tail.
  const size_t want = frames.size() * 99 / 100;
  EXPECT_TRUE(RunUntil([&] { return render.Frames().size() >= want; }, 2000))
      << render.Frames().size() << " of " << frames.size() << ", dropped " << relay->dropped.load();
  relay->StopRelay();
  EXPECT_GT(relay->dropped.load(), 0);
  const std::vector<Frame> got = render.Frames();
  uint32_t last = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const uint32_t index = FrameIndex(got[i], 8);
    ASSERT_LT(index, frames.size());
    if (i > 0) {
      EXPECT_GT(index, last) << "out of order at " << i;
    }
    last = index;
    EXPECT_EQ(got[i], frames[index]) << "frame " << index << " changed on the way";
  }
  EXPECT_EQ(video_source.altered.load(), 0) << "the source's buffers are given back unchanged";
}

// Audio under loss: what arrives is whole, in order and converted back to
// the current header; nothing is lost beyond what the link dropped. These
// frames change size from one to the next, and an audio frame is one FEC
// payload: every new size restarts the FEC groups at both ends (and empties
// the sender's NACK history), so no group ever completes and a dropped unit
// stays lost. A constant-rate encoder's frames are repaired (next test).
TEST_F(SenderReceiverTest, AudioArrivesWholeInOrderUnderLoss) {
  StartSender(1);
  StartReceiver(1);
  Join(0.05, 5);
  // 50 frames/s.
  const std::vector<Frame> frames = mttest::MakeAudioFrames(120);
  ASSERT_TRUE(Stream(frames.size(), 20, [&](size_t i) {
    return audio_source.Emit(frames[i]) == static_cast<int>(frames[i].size());
  }));
  ASSERT_TRUE(RunUntil([&] {
    return audio.Frames().size() + static_cast<size_t>(relay->dropped.load()) >= frames.size();
  }, 2000)) << audio.Frames().size() << ", dropped " << relay->dropped.load();
  relay->StopRelay();
  EXPECT_GT(relay->dropped.load(), 0);
  const std::vector<Frame> got = audio.Frames();
  uint32_t last = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const uint32_t index = FrameIndex(got[i], 6);
    ASSERT_LT(index, frames.size());
    if (i > 0) {
      EXPECT_GT(index, last) << "out of order at " << i;
    }
    last = index;
    EXPECT_EQ(got[i], frames[index]) << "frame " << index << " changed on the way";
  }
  EXPECT_EQ(audio_source.altered.load(), 0);
  // The audio device got the source user's play clock.
  ASSERT_FALSE(audio.clocks.empty());
  EXPECT_EQ(audio.clocks.front().first, 7u);
  EXPECT_EQ(audio.clocks.front().second, global.GetSyncTime("100"));
}

// Frames of one size, as a constant-rate encoder writes them: FEC and NACK
// bring back every frame the link dropped.
TEST_F(SenderReceiverTest, ConstantRateAudioIsRepairedUnderLoss) {
  StartSender(1);
  StartReceiver(1);
  Join(0.05, 5);
  const size_t kCounted = 120;
  // A tail of frames after the counted ones shows the last losses.
  const std::vector<Frame> frames = mttest::MakeAudioFrames(kCounted + 20, 9, 100);
  ASSERT_TRUE(Stream(frames.size(), 20, [&](size_t i) {
    return audio_source.Emit(frames[i]) == static_cast<int>(frames[i].size());
  }));
  auto counted = [&] {
    size_t n = 0;
    for (const Frame& f : audio.Frames()) n += FrameIndex(f, 6) < kCounted ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(RunUntil([&] { return counted() == kCounted; }, 2000))
      << counted() << " of " << kCounted << ", dropped " << relay->dropped.load();
  relay->StopRelay();
  EXPECT_GT(relay->dropped.load(), 0);
  const std::vector<Frame> got = audio.Frames();
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_GT(FrameIndex(got[i], 6), FrameIndex(got[i - 1], 6)) << "out of order at " << i;
  }
}

TEST_F(SenderReceiverTest, WindowSizeReachesTheSendersSource) {
  StartSender(2);
  sender->EnableWinSizeAdaptive(true);
  StartReceiver(2);
  Join(0.0);
  render.window = RenderWinRect{100, 50, 100 + 4096, 50 + 2160};
  const std::vector<Frame> frames = mttest::MakeVideoFrames(3);
  // The receiver starts at a key frame.
  for (size_t i = 0; i < frames.size(); ++i) video_source.Emit(frames[i], i == 0);
  ASSERT_TRUE(WaitUntil([&] { return video_source.wnd_w.load() != 0; }));
  EXPECT_EQ(video_source.wnd_w.load(), 4095);
  EXPECT_EQ(video_source.wnd_h.load(), 2159);
  ASSERT_FALSE(render.clocks.empty());
  EXPECT_EQ(render.clocks.front().second, global.GetSyncTime("100"));
}

TEST_F(SenderReceiverTest, CapturesOnlyWhileNeededAndDropsShortFrames) {
  sender = std::make_unique<CMediaSender>(kSessionAny);
  sender->SetStreamKey("100", 2, "0");
  sender->SetGlobalInterface(&global, nullptr);
  sender->InitVideo(&video_source);
  EXPECT_EQ(video_source.refs.load(), 2) << "the sender holds the source";
  EXPECT_FALSE(video_source.HasSink());
  RecordingSink sink;
  sender->SetDataSink(&sink, 9);
  ASSERT_TRUE(video_source.HasSink()) << "a recording wants the frames before login";
  const Frame one = mttest::MakeVideoFrames(1)[0];
  const Frame eight(one.begin(), one.begin() + 8);
  EXPECT_EQ(video_source.Emit(eight, true), 8);
  EXPECT_EQ(sink.Count(), 0u) << "too short for its header: dropped";
  video_source.Emit(one, true);
  EXPECT_EQ(sink.Count(), 1u);
  EXPECT_TRUE(sessions.Sent().empty()) << "not logged in: nothing is sent";
  sender->SetDataSink(nullptr, 0);
  EXPECT_FALSE(video_source.HasSink());
  sender.reset();
  EXPECT_EQ(video_source.refs.load(), 1);
}

// Frames keep coming on the source's thread while the sender stops.
TEST_F(SenderReceiverTest, StopWhileFramesArrive) {
  StartSender(2);
  const std::vector<Frame> frames = mttest::MakeVideoFrames(40);
  std::atomic<bool> done{false};
  std::thread source([&] {
    for (size_t i = 0; !done.load(); i = (i + 1) % frames.size()) video_source.Emit(frames[i], i == 0);
  });
  ASSERT_TRUE(WaitUntil([&] { return !sessions.Sent().empty(); }));
  sender->Stop();
  EXPECT_FALSE(sender->HasQosClient());
  EXPECT_FALSE(video_source.HasSink());
  done.store(true);
  source.join();
}

}  // namespace
