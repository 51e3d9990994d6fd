// The audio panel over a running meeting on real sound devices. A JACK
// server (dummy driver) carries two more clients, each a sound source that
// PortAudio lists as a capture device of its own: "quiet" (silence) and
// "tone" (a 1 kHz sine). Alice is this process's meeting core with the
// meeting's audio engine over PortAudio; bob is the headless driver in the
// same room of the loopback service, recording what his loudspeaker plays.
// The panel lists both sources; Apply moves the meeting's capture from one
// to the other while the call goes on, and bob hears the change. Then a
// PulseAudio server's default source changed with pactl, as a desktop's
// sound settings do, reaches the panel through the system-sound listener,
// and the meeting's capture moves to the default device. The panel's device
// work runs on its own thread, as in the program; the engine's stream opens
// are counted.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/models/params/av_param_conversions.h"
#include "app/adaptors/volume/system_sound.h"
#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/tests/meeting_audio.h"
#include "app/ui/settings/tests/meeting_fixture.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/tests/room_drivers.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvsettings {
namespace {

using settings_meeting::CaptureWatch;
using settings_meeting::Clock;
using settings_meeting::CountingBackend;
using settings_meeting::StreamOpens;
using settings_meeting::CoreMedia;
using settings_meeting::CoreStore;
using settings_meeting::JackSource;
using settings_meeting::LoudFrames;
using settings_meeting::LoudRuns;
using settings_meeting::ReadPlayed;
using settings_meeting::kAlice;
using settings_meeting::kBob;
using settings_meeting::kRoom;
constexpr double kToneHz = 1000;

// The engine's log lines, shown when a device step fails.
std::mutex g_engine_log_lock;
std::string g_engine_log;
void KeepEngineLine(const char* text) {
  std::lock_guard<std::mutex> hold(g_engine_log_lock);
  g_engine_log += text;
  if (g_engine_log.size() > 200000) g_engine_log.erase(0, 100000);
}
std::string EngineLog() {
  std::lock_guard<std::mutex> hold(g_engine_log_lock);
  return g_engine_log.substr(g_engine_log.size() > 8000 ? g_engine_log.size() - 8000 : 0);
}

// The streams the meeting's engine opened (the test's back ends count them).
StreamOpens g_opens;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
int Pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return zorvex_test::RunProgram(argv);
}

class MeetingCapture : public settings_test::MeetingFixture<false> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    // The engine's PortAudio client gets a name of its own on the server.
    WAudio_SetBackendFactory([] {
      return std::make_unique<CountingBackend>(std::make_unique<platform::audio::PortAudioBackend>("zvmeeting"),
                                               &g_opens);
    });
    previous_sink_ = av_device::SetDeviceLogSink(&KeepEngineLine);
  }
  void TearDown() override {
    av_device::SetDeviceLogSink(previous_sink_);
    WAudio_SetBackendFactory(nullptr);
  }
  av_device::DeviceLogSink previous_sink_ = nullptr;
};

TEST_F(MeetingCapture, ApplyMovesTheMeetingsCaptureBetweenTwoSourcesAndTheDefaultSourceIsFollowed) {
  zorvex_test::JackDummyServer jack;
  if (!jack.Start(48000, 480)) GTEST_SKIP() << jack.error();
  zorvex_test::PulseNullServer pulse;
  if (!pulse.Start()) GTEST_SKIP() << pulse.error();
  ASSERT_EQ(Pactl({"load-module", "module-null-sink", "sink_name=zvother"}), 0);
  JackSource quiet(jack.name(), "quiet", kToneHz, 0.0f);
  JackSource tone(jack.name(), "tone", kToneHz, 0.3f);
  ASSERT_TRUE(quiet.ok() && tone.ok()) << "the two sources on the JACK server";

  uint16_t front = 0;
  meetingserver::ServerProcess server;
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE, meetingserver::RoomServiceArgs(&front, 0, 0, false)))
      << server.output();
  // Bob stays until told to go, recording what he hears.
  const std::string played = dir_ + "/bob.wav";
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE,
                        meetingserver::RoomDriverArgs(front, "bob", {"--wait-user", std::to_string(kAlice),
                                                                     "--speaker", played, "--stay", "240000"})))
      << bob.output();

  std::optional<Clock::time_point> toneApplied, toneCaptured, defaultChanged, defaultCaptured;
  Clock::duration defaultGap{};
  // Outlives the meeting's engine, which hands it blocks until it goes.
  auto watch = std::make_unique<CaptureWatch>();
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    alice.SetStepLimit(std::chrono::seconds(60));
    alice.SetReplyTimeoutMs(8000);
    ASSERT_TRUE(alice.Start(Product(), dir_));
    alice.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "alice", "alice-pw", "board-pw");
    ASSERT_EQ(alice.Login(), 0) << server.output();
    ASSERT_EQ(alice.ListRooms(), 0);
    ASSERT_EQ(alice.Enter(kRoom), 0) << "in the room with the media transport\n" << server.output();
    ASSERT_NE(alice.Data().GetAudioDevice(), nullptr) << "the meeting's audio engine";
    ASSERT_TRUE(alice.PumpUntil([&] { return alice.Sees(kBob); })) << bob.output();

    CoreStore store(journal_, alice.Data());
    CoreMedia media(alice.Data());
    {
      // Levels up, so that Apply does not mute the microphone.
      zvmodels::AudioParamObj levels;
      ASSERT_TRUE(store.ReadAudioParam(&levels));
      levels.nCapVolume = 80;
      levels.nPlayVolume = 80;
      ASSERT_TRUE(store.WriteAudioParam(levels));
    }
    const std::vector<std::string> mics = media.CaptureDeviceNames();
    auto index = [&](const std::string& name) {
      return static_cast<int32_t>(std::find(mics.begin(), mics.end(), name) - mics.begin());
    };
    const int32_t quietIndex = index("quiet");
    const int32_t toneIndex = index("tone");
    ASSERT_LT(static_cast<size_t>(quietIndex), mics.size()) << "the silent source is listed";
    ASSERT_LT(static_cast<size_t>(toneIndex), mics.size()) << "the tone's source is listed";

    LocalAudioSettings audio(store, media, host_, clock_);
    audio.runDeviceWorkAway([h = loop.GetHandle()](std::function<void()> work) { h.Post(std::move(work)); });
    audio.open();
    auto deviceWorkDone = [&] { return alice.PumpUntil([&] { return !audio.deviceChangePending(); }); };
    ASSERT_TRUE(audio.microphones().hasTag(quietIndex) && audio.microphones().hasTag(toneIndex));

    auto* engine = dynamic_cast<av_device::CAudioDevice*>(alice.Data().GetAudioDevice());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->AddRawCapDataSink(watch.get(), 1), S_OK);

    // The silent source first, and alice's microphone open to the room.
    // The processing is switched off: a steady tone is what a noise
    // suppressor and an echo canceller are made to take away.
    for (AudioSwitch which : {AudioSwitch::kAEC, AudioSwitch::kAGC, AudioSwitch::kANS, AudioSwitch::kVAD})
      audio.setSwitch(which, false);
    audio.onCapAudioDeviceChange(quietIndex);
    audio.apply();
    ASSERT_EQ(store.audio.nCapDevIndex, quietIndex);
    ASSERT_TRUE(deviceWorkDone());
    watch->Mark();
    ASSERT_TRUE(watch->Wait(false, std::chrono::seconds(20))) << "the silent source captures\n" << EngineLog();
    ASSERT_NE(alice.MainAction(), nullptr);
    ASSERT_EQ(alice.MainAction()->UserAudioState(kAlice, 0, 2), 0);
    // Bob's engine gets a while of alice's silence.
    const Clock::time_point quietUntil = Clock::now() + std::chrono::seconds(2);
    alice.PumpUntil([&] { return Clock::now() >= quietUntil; });
    EXPECT_FALSE(watch->Wait(true, std::chrono::milliseconds(0))) << "nothing loud from the silent source";

    // The person picks the tone's source and applies, in the call: the
    // microphone restarts once on the new source, the loudspeaker goes on.
    audio.onCapAudioDeviceChange(toneIndex);
    watch->Mark();
    const int capturesBefore = g_opens.capture.load(), playsBefore = g_opens.play.load();
    toneApplied = Clock::now();
    audio.apply();
    EXPECT_EQ(store.audio.nCapDevIndex, toneIndex);
    ASSERT_TRUE(deviceWorkDone());
    EXPECT_EQ(g_opens.capture.load() - capturesBefore, 1) << "capture streams opened by Apply";
    EXPECT_EQ(g_opens.play.load() - playsBefore, 0) << "playback streams opened by Apply of a microphone";
    {
      zvmodels::AudioParamObj stored;
      ASSERT_TRUE(store.ReadAudioParam(&stored));
      EXPECT_EQ(stored.strLastCapDevName, "tone") << "the core keeps the applied device's name";
    }
    toneCaptured = watch->Wait(true, std::chrono::seconds(20));
    ASSERT_TRUE(toneCaptured) << "the applied microphone is not the one captured (" << watch->blocks()
                              << " blocks)";
    const Clock::time_point heardFor = Clock::now() + std::chrono::seconds(3);
    alice.PumpUntil([&] { return Clock::now() >= heardFor; });

    // The desktop's default source changes: the panel follows, and the
    // meeting captures the default device (not the tone's source).
    platform::NotificationHub hub(loop.GetHandle());
    zvadaptors::SystemSound::useServer(pulse.server());
    zvadaptors::SystemSound::useNotificationHub(hub.GetHandle());
    media.AddSystemAudioListen();
    auto follow = hub.AddObserver(zvadaptors::SystemSound::kInputDeviceChange,
                                  [&](const platform::Notice&) { audio.resetAudioInputDevice(); });
    watch->Mark();
    const int capturesBeforeChange = g_opens.capture.load();
    defaultChanged = Clock::now();
    ASSERT_EQ(Pactl({"set-default-source", "zvother.monitor"}), 0);
    EXPECT_TRUE(alice.PumpUntil([&] { return audio.deviceChangePending(); }))
        << "the default source's change did not reach the panel";
    defaultCaptured = watch->Wait(false, std::chrono::seconds(20));
    EXPECT_TRUE(defaultCaptured) << "capture did not move off the tone's source";
    // The device work's end, back on this thread, waits for the engine.
    EXPECT_TRUE(alice.PumpUntil([&] { return clock_.PendingCount() > 0; }));
    clock_.Advance(kDeviceRestartWait);
    EXPECT_FALSE(audio.deviceChangePending());
    // One restart, after the engine re-listed its devices: the silence is
    // the re-listing and one open (seconds only on a loaded machine).
    EXPECT_EQ(g_opens.capture.load() - capturesBeforeChange, 1) << "capture streams opened for the new default";
    defaultGap = watch->Longest();
    EXPECT_LT(Ms(defaultGap), 8000.0) << "the meeting was without capture too long";
    EXPECT_EQ(store.audio.nCapDevIndex, index(media.CaptureDeviceName(kDefaultAudioDevice)))
        << "stored by the default device's name";
    const Clock::time_point quietFor = Clock::now() + std::chrono::seconds(2);
    alice.PumpUntil([&] { return Clock::now() >= quietFor; });

    follow.Reset();
    media.RemoveSystemAudioListen();
    zvadaptors::SystemSound::useServer(std::string());
    zvadaptors::SystemSound::useNotificationHub({});
    EXPECT_EQ(engine->RemoveRawCapDataSink(watch.get()), S_OK);
    EXPECT_TRUE(alice.Sees(kBob)) << "the call went on";
    alice.Leave();
    alice.Stop();
  }
  bob.Signal(SIGTERM);
  ASSERT_EQ(bob.WaitExit(60000), 0) << bob.output() << server.output();
  EXPECT_EQ(bob.output().find("session closed"), std::string::npos) << bob.output();
  EXPECT_EQ(server.Stop(), 0) << server.output();

  // What bob heard. His playback is paced from its start, on the monotonic
  // clock (this process's steady clock too): his 10-ms frame i played about
  // i * 10 ms after it, so the panel's steps can be placed in his recording.
  int rate = 0;
  const std::vector<int16_t> pcm = ReadPlayed(played, &rate);
  ASSERT_GT(rate, 0) << "bob's recording";
  const std::vector<bool> loud = LoudFrames(pcm, rate);
  const std::vector<std::pair<size_t, size_t>> runs = LoudRuns(loud);
  const size_t at = bob.output().find("playback_start_ns=");
  ASSERT_NE(at, std::string::npos) << bob.output();
  const long long playbackStart = std::atoll(bob.output().c_str() + at + 18);
  auto frameOf = [&](Clock::time_point t) {
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return static_cast<long long>(std::max(0LL, ns - playbackStart) / 10000000);
  };
  auto loudIn = [&](long long from, long long to) {
    size_t n = 0;
    for (long long i = std::max(0LL, from); i < to && i < static_cast<long long>(loud.size()); ++i) n += loud[i];
    return n;
  };
  const long long applied = frameOf(*toneApplied), changed = frameOf(*defaultChanged);
  const long long followed = defaultCaptured ? frameOf(*defaultCaptured) : changed;
  std::string heard;
  for (const auto& run : runs) heard += " " + std::to_string(run.first) + ".." + std::to_string(run.second);
  std::printf("bob's 10-ms frames: tone applied at %lld, default source changed at %lld, followed at %lld, %zu in "
              "all; the tone heard in%s\n",
              applied, changed, followed, loud.size(), heard.c_str());
  std::printf("apply to the tone captured: %.1f ms; default change to the default device captured: %.1f ms, the "
              "longest capture gap %.1f ms\n",
              Ms(*toneCaptured - *toneApplied), defaultCaptured ? Ms(*defaultCaptured - *defaultChanged) : -1.0,
              Ms(defaultGap));
  // Nothing loud while the silent source was the microphone.
  EXPECT_EQ(loudIn(0, applied), 0u) << "bob heard a tone before its source was applied";
  // The tone from soon after Apply until the default source changed: bob
  // kept hearing it, with at most drop-outs on a loaded machine (a call
  // dropped or a capture stopped leaves him silence).
  ASSERT_FALSE(runs.empty()) << "bob never heard the tone\n" << bob.output();
  const long long first = static_cast<long long>(runs.front().first);
  EXPECT_LT(first, changed) << "the tone reached bob only after the default source changed";
  EXPECT_GE(loudIn(first, changed) * 10, static_cast<size_t>(std::max(0LL, changed - first)) * 6)
      << "bob heard only parts of the tone:" << heard;
  // Once capture follows the default device, the tone is gone (a few
  // frames of the decoder's concealment at most, when the stream resumes).
  EXPECT_LE(loudIn(followed, static_cast<long long>(loud.size())), 20u) << "the tone went on after the default "
                                                                            "source was followed:"
                                                                         << heard;
  EXPECT_GT(static_cast<long long>(loud.size()), followed + 100) << "bob's recording ends too early";
}

}  // namespace
}  // namespace zvsettings
