// Two media transport components through the loopback media server over a
// bad link: A publishes synthetic audio and video, B subscribes, and the
// server drops data units on their way to B. With FEC and NACK every audio
// frame and nearly every video frame reaches B whole and in order, against
// one play clock for A's audio and video; and when the server's leg to B is
// squeezed, B's states (with the server's overflow in them) lower A's video
// bit rate, which rises again once the squeeze ends.
//
// The loss test runs both components' QoS layers on the stream's own time
// (see StreamClock): their give-up, NACK and history times measure how far
// the stream moved on, not how long a loaded machine took to move it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_r.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"
#include "tools/meeting_server/media/tests/multiavmp_test_fixture.h"
#include "vezororod/framework/config_center.h"

namespace {

using mttest::Frame;

uint32_t IndexAt(const Frame& f, size_t at) { return f[at] | (f[at + 1] << 8); }

// Where the audio frames' index sits (see Check).
constexpr size_t kAudioIndexAt = 6;

// The QoS layers' clock in the loss test: the time of the stream the
// emitter has produced. It moves with the real clock, but never more than
// one audio frame per step of the emitter and never further than
// kLeadFrames audio frames past the oldest audio frame B has not heard yet.
// So a thread that stands still for a while on a loaded machine stops the
// stream's time with it: the receiver's give-up time (600 ms after a NACK),
// its NACK round-trip ceiling and the sender's one-second history are
// measured against the stream, as they are on an idle machine, and a
// retransmission that comes late in real time is not given up for that.
class StreamClock final : public avqos_transfer::IAVQosClock {
 public:
  uint32_t NowMs() override { return now_.load(); }
  void Set(uint32_t ms) { now_.store(ms); }

 private:
  std::atomic<uint32_t> now_{1'000'000};
};

// Audio frames the stream may run ahead of the oldest one not yet heard:
// room for the next groups that carry the repair frames and prompt the
// NACK, and for a NACK repeated, yet well inside the receiver's give-up
// time.
constexpr uint32_t kLeadFrames = 15;
// A frame that is not heard after this long is taken as lost for good, and
// the stream goes on without it (the test then fails on it).
constexpr int kHeardLimitMs = 5000;

class LossyMediaTest : public MultiAVMPTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(factory_->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_)), S_OK);
    // The client's configuration turns NACK and bandwidth adaptation on, as
    // a product configuration does; the QoS layer reads them at its start.
    for (const char* key : {"zodivi.trans.qos.nack", "zodivi.trans.qos.bwadp"}) {
      ASSERT_TRUE(config_->Set(key, "true"));
    }
  }
  void TearDown() override {
    StopEmitting();
    MultiAVMPTest::TearDown();
    for (const char* key : {"zodivi.trans.qos.nack", "zodivi.trans.qos.bwadp"}) config_->Remove(key);
    config_->Release();
    avqos_transfer::CAVQosClientR::SetReportIntervalMs(0);
    avqos_transfer::CAVQosManager::SetClientClock(nullptr);
  }

  // The QoS clients made from now on run on the stream's time.
  void UseStreamClock() {
    stream_clock_ = SharedStreamClock();
    avqos_transfer::CAVQosManager::SetClientClock(stream_clock_);
  }
  // Never destroyed: a client let go late may still read it.
  static StreamClock* SharedStreamClock() {
    static StreamClock* clock = new StreamClock();
    return clock;
  }

  // A (user 1) publishing audio and/or video, B (user 2) subscribed to
  // them, both logged in to the server.
  void Connect(bool audio, bool video) {
    a_ = Make();
    b_ = Make();
    ASSERT_TRUE(a_ != nullptr && b_ != nullptr);
    ASSERT_EQ(a_->Initialize(nullptr, nullptr, sessions_), S_OK);
    ASSERT_EQ(b_->Initialize(&speaker_, &render_, sessions_), S_OK);
    WBASE_NOTIFY na = ra_.Notify(), nb = rb_.Notify();
    ASSERT_EQ(a_->Login(kRoom, 1, 1, kApp, server_->GetAddrLink().c_str(), &na), S_OK);
    ASSERT_EQ(b_->Login(kRoom, 2, 1, kApp, server_->GetAddrLink().c_str(), &nb), S_OK);
    ASSERT_TRUE(WaitFor([&] { return ra_.Flag(0) == 1 && rb_.Flag(0) == 1; }, 10000));
    if (audio) {
      ASSERT_EQ(a_->AddSource(MULTIAV_MEDIATYPE_AUDIO, 0, &mic_), S_OK);
      ASSERT_EQ(b_->StartRecvMedia(1, MULTIAV_MEDIATYPE_AUDIO, 0, 5), S_OK);
      ASSERT_TRUE(WaitFor([&] { return mic_.HasSink() && ReceiverReady(MULTIAV_MEDIATYPE_AUDIO); }, 10000));
    }
    if (video) {
      ASSERT_EQ(a_->AddSource(MULTIAV_MEDIATYPE_VIDEO, 0, &camera_), S_OK);
      ASSERT_EQ(b_->StartRecvMedia(1, MULTIAV_MEDIATYPE_VIDEO, 0, 6), S_OK);
      ASSERT_TRUE(WaitFor([&] { return camera_.HasSink() && ReceiverReady(MULTIAV_MEDIATYPE_VIDEO); }, 10000));
    }
  }
  bool ReceiverReady(uint8_t media_type) {
    bool ready = false;
    Impl(b_)->VisitReceiver("1", media_type, "0", [&](wmultiavmp::CMediaSession& r) {
      ready = static_cast<wmultiavmp::CMediaReceiver&>(r).HasQosClient();
    });
    return ready;
  }

  // Emits audio at 50 and video at 30 frames/s on a thread of its own, at
  // their real rates (the QoS layer's recovery runs against stream time),
  // each list once. With `follow_rate` video goes on round the list, each
  // frame resized to the encoder's current bit rate. With the stream clock
  // in use (UseStreamClock) the stream's time is the clock: it waits for
  // the audio B has heard (see StreamClock).
  void StartEmitting(std::vector<Frame> audio, std::vector<Frame> video, bool follow_rate = false) {
    emitter_ = std::thread([this, audio = std::move(audio), video = std::move(video), follow_rate] {
      using Clock = std::chrono::steady_clock;
      StreamClock* const stream_clock = stream_clock_;
      const uint32_t base = stream_clock != nullptr ? stream_clock->NowMs() : 0;
      auto last = Clock::now();
      int64_t elapsed = 0;  // the stream's time, ms
      size_t next_audio = 0, next_video = 0;
      // Audio frames heard by B: every one below `heard_below`.
      std::vector<bool> heard(audio.size(), false);
      size_t scanned = 0, heard_below = 0;
      auto update_heard = [&] {
        std::lock_guard<std::mutex> hold(speaker_.mutex);
        for (; scanned < speaker_.frames.size(); ++scanned) {
          const Frame& f = speaker_.frames[scanned];
          if (f.size() < kAudioIndexAt + 2) continue;
          const uint32_t index = IndexAt(f, kAudioIndexAt);
          if (index < heard.size()) heard[index] = true;
        }
        while (heard_below < heard.size() && heard[heard_below]) ++heard_below;
      };
      std::mt19937 rng(3);
      while (!stop_.load()) {
        const auto now = Clock::now();
        int64_t step = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        if (stream_clock != nullptr) {
          update_heard();
          step = std::min<int64_t>(step, 20);
          if (heard_below < heard.size()) {
            const int64_t limit = static_cast<int64_t>(heard_below + kLeadFrames) * 20;
            if (elapsed + step > limit) {
              step = std::max<int64_t>(0, limit - elapsed);
              if (step == 0) {
                const size_t waited_for = heard_below;
                if (!mttest::WaitUntil(
                        [&] {
                          update_heard();
                          return stop_.load() || heard_below > waited_for;
                        },
                        kHeardLimitMs)) {
                  heard[waited_for] = true;  // lost for good: go on without it
                }
                last = Clock::now();
                continue;
              }
            }
          }
          elapsed += step;
          stream_clock->Set(base + static_cast<uint32_t>(elapsed));
        } else {
          elapsed += step;
        }
        while (next_audio < audio.size() && static_cast<int64_t>(next_audio) * 20 <= elapsed) {
          mic_.Emit(audio[next_audio]);
          audio_sent_.store(++next_audio);
        }
        while ((follow_rate || next_video < video.size()) && !video.empty() &&
               static_cast<int64_t>(next_video) * 1000 / 30 <= elapsed) {
          Frame f = video[next_video % video.size()];
          if (follow_rate) {
            const size_t size = std::max<size_t>(camera_.bitrate.load() / 8 / 30, 200);
            f.resize(size);
            for (size_t i = 10; i < f.size(); ++i) f[i] = static_cast<uint8_t>(rng());
          }
          camera_.Emit(f, next_video % 60 == 0);
          video_sent_.store(++next_video);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void StopEmitting() {
    stop_.store(true);
    mttest::NoteChange();  // ends a wait for audio
    if (emitter_.joinable()) emitter_.join();
  }

  IConfigCenter* config_ = nullptr;
  IMultiAVMP* a_ = nullptr;
  IMultiAVMP* b_ = nullptr;
  LoginResults ra_, rb_;
  mttest::TestAudioSource mic_;
  mttest::TestVideoSource camera_;
  mttest::RecordingAudioDevice speaker_;
  mttest::RecordingRenderManager render_;
  StreamClock* stream_clock_ = nullptr;
  std::thread emitter_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> audio_sent_{0}, video_sent_{0};
};

// The frames of a stream that arrived, by their index, and the first fault
// found in them: out of order, or not what was sent.
struct Arrivals {
  std::set<uint32_t> seen;
  std::string fault;
};

Arrivals Check(const std::vector<Frame>& got, const std::vector<Frame>& sent, size_t index_at) {
  Arrivals out;
  uint32_t last = 0;
  for (size_t i = 0; i < got.size() && out.fault.empty(); ++i) {
    const uint32_t index = IndexAt(got[i], index_at);
    if (index >= sent.size() || got[i] != sent[index]) {
      out.fault = "frame " + std::to_string(i) + " (index " + std::to_string(index) + ") changed on the way";
    } else if (i > 0 && index <= last) {
      out.fault = "out of order at " + std::to_string(i) + ": " + std::to_string(index) + " after " +
                  std::to_string(last);
    }
    last = index;
    out.seen.insert(index);
  }
  return out;
}

size_t CountBelow(const std::set<uint32_t>& seen, uint32_t limit) {
  return static_cast<size_t>(std::distance(seen.begin(), seen.lower_bound(limit)));
}

TEST_F(LossyMediaTest, EveryAudioAndNearlyEveryVideoFrameCrossesFivePercentLoss) {
  StartServer(false, 0, true);
  UseStreamClock();
  Connect(true, true);
  // 7 s of a constant-rate audio encoder (100-byte frames, 40 kbit/s) and
  // of 500 kbit/s video with a key frame every 2 s; the link turns bad
  // after the first second, once both streams run. The last frames need a
  // few later units to show their losses, so a tail follows that is not
  // counted.
  const int kAudio = 350, kVideo = 210;
  const std::vector<Frame> audio = mttest::MakeAudioFrames(kAudio + 50, 9, 100);
  const std::vector<Frame> video = mttest::MakeVideoFrames(kVideo + 30, 30, 500000, 60);
  StartEmitting(audio, video);
  // The stream's pace follows what B hears, so on a loaded machine it runs
  // slower than real time: the limits below are only safety bounds.
  ASSERT_TRUE(WaitFor([&] { return audio_sent_.load() >= 50; }, 20000));
  meetingserver::StreamImpairment loss;
  loss.loss = 0.05;
  server_->SetImpairment(loss);
  ASSERT_TRUE(WaitFor([&] { return audio_sent_.load() >= audio.size() && video_sent_.load() >= video.size(); },
                      60000));
  // Until what the checks below ask for has arrived: the stream's time
  // stops with the emitter.
  WaitFor(
      [&] {
        return CountBelow(Check(speaker_.Frames(), audio, 6).seen, kAudio) >= static_cast<size_t>(kAudio) &&
               CountBelow(Check(render_.Frames(), video, 8).seen, kVideo) * 100 >= static_cast<size_t>(kVideo) * 99;
      },
      10000);
  StopEmitting();
  const meetingserver::MediaServerStats stats = server_->GetStats();
  EXPECT_GT(stats.impaired, 0u);
  EXPECT_GT(stats.rtt_answers, 0u);
  EXPECT_GT(stats.states_passed, 0u);
  EXPECT_GT(stats.nacks_passed, 0u) << "NACK is on over UDP when the configuration asks for it";

  // Every audio frame; at least 99 % of the video frames; all in order and
  // unchanged.
  const Arrivals heard = Check(speaker_.Frames(), audio, 6);
  EXPECT_EQ(heard.fault, "");
  EXPECT_EQ(CountBelow(heard.seen, kAudio), static_cast<size_t>(kAudio))
      << "impaired " << stats.impaired << ", NACKs passed " << stats.nacks_passed;
  const Arrivals seen = Check(render_.Frames(), video, 8);
  EXPECT_EQ(seen.fault, "");
  EXPECT_GE(CountBelow(seen.seen, kVideo) * 100, static_cast<size_t>(kVideo) * 99)
      << CountBelow(seen.seen, kVideo) << " of " << kVideo;

  // A's audio and video play against one clock at B.
  ASSERT_FALSE(speaker_.clocks.empty());
  ASSERT_FALSE(render_.clocks.empty());
  EXPECT_NE(speaker_.clocks.front().second, nullptr);
  EXPECT_EQ(speaker_.clocks.front().second, render_.clocks.front().second);
}

TEST_F(LossyMediaTest, SqueezedLinkLowersThePublishersVideoRateAndItRisesAfter) {
  // States five times a second instead of one, so that the adjuster's
  // counts of states pass in seconds.
  avqos_transfer::CAVQosClientR::SetReportIntervalMs(200);
  StartServer(false, 0, true);
  Connect(false, true);
  StartEmitting({}, mttest::MakeVideoFrames(60), true);
  const uint32_t start = camera_.bitrate.load();
  ASSERT_TRUE(WaitFor([&] { return server_->GetStats().states_passed >= 5; }, 10000));
  EXPECT_EQ(camera_.bitrate.load(), start) << "a clean link changes nothing";

  meetingserver::StreamImpairment squeeze;
  squeeze.cap_kbps = 250;
  server_->SetImpairment(squeeze);
  ASSERT_TRUE(WaitFor([&] { return camera_.bitrate.load() <= start * 85 / 100; }, 10000))
      << "rate stays " << camera_.bitrate.load() << ", over the cap " << server_->GetStats().overflowed;
  // Wait for the adjuster to settle at its lowest rate.
  uint32_t low = camera_.bitrate.load();
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint32_t now = camera_.bitrate.load();
    quiet = now < low ? 0 : quiet + 1;
    low = std::min(low, now);
  }
  EXPECT_LT(low, start);

  // Freed, the link carries more again: the adjuster probes upwards.
  server_->SetImpairment({});
  ASSERT_TRUE(WaitFor([&] { return camera_.bitrate.load() > low * 5 / 4; }, 20000))
      << "rate stays " << camera_.bitrate.load() << " after " << low;
}

}  // namespace
