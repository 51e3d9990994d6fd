// The audio panel's Apply moving a running meeting's capture from one
// microphone to another. Alice is this process's meeting core with its
// audio engine over PortAudio on a JACK server (dummy driver) whose two
// extra clients, "mic_a" and "mic_b", carry the same tone; bob is the
// headless driver in the same room of the loopback service, recording what
// he plays. Each iteration applies the other microphone and waits 1.5 s.
// The panel's device work runs on its own thread, as in the program.
// Measured (manual time): Apply to the first block the engine takes after
// Apply's work ended. Counters: over the switches, the longest silence in
// bob's playback around a switch (gap_ms), that silence less the switch's
// own Apply-to-capture time (beyond_ms; what the meeting adds to the
// restart), and the longest time the Apply call held the main thread
// (apply_call_max_ms).
// Skipped with a message when a server cannot start.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/tests/meeting_audio.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/tests/room_drivers.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using settings_meeting::Clock;
using namespace zvsettings;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ApplyMovesTheMeetingsCapture(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvsettings-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return state.SkipWithError("no folder");
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{dir};

  zorvex_test::JackDummyServer jack;
  if (!jack.Start(48000, 480)) return state.SkipWithError(jack.error().c_str());
  settings_meeting::JackSource a(jack.name(), "mic_a", 1000, 0.3f);
  settings_meeting::JackSource b(jack.name(), "mic_b", 1000, 0.3f);
  if (!a.ok() || !b.ok()) return state.SkipWithError("the JACK sources did not start");
  uint16_t front = 0;
  meetingserver::ServerProcess server;
  if (!server.Start(ZORVEX_MEETING_SERVER_EXE, meetingserver::RoomServiceArgs(&front, 0, 0, false)))
    return state.SkipWithError("the meeting service did not start");
  const std::string played = dir + "/bob.wav";
  meetingserver::ServerProcess bob;
  if (!bob.Start(ZORVEX_CORE_CLIENT_EXE, meetingserver::RoomDriverArgs(front, "bob",
                                                                       {"--wait-user", "1001", "--speaker", played,
                                                                        "--stay", "600000"})))
    return state.SkipWithError("bob did not start");

  FWAddComponentEntry(ZVDll_WMultiAVMP);
  FWAddComponentEntry(ZVDll_WAVDevice);
  WAudio_SetBackendFactory([] { return std::make_unique<platform::audio::PortAudioBackend>("zvmeeting"); });
  std::vector<Clock::time_point> switches;
  std::vector<double> restarts;
  std::vector<double> applyMs;  // how long Apply itself held the main thread
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    alice.SetStepLimit(std::chrono::seconds(60));
    alice.SetReplyTimeoutMs(8000);
    const std::string product = settings_meeting::WriteProduct(dir, false);
    alice.Start(product, dir);
    alice.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "alice", "alice-pw", "board-pw");
    auto* engine = static_cast<av_device::CAudioDevice*>(nullptr);
    if (alice.Login() == 0 && alice.ListRooms() == 0 && alice.Enter(102) == 0 &&
        alice.PumpUntil([&] { return alice.Sees(1002); }))
      engine = dynamic_cast<av_device::CAudioDevice*>(alice.Data().GetAudioDevice());
    if (engine == nullptr) {
      state.SkipWithError("alice did not get into the room with the audio engine");
    } else {
      settings_test::Journal journal;
      settings_meeting::CoreStore store(journal, alice.Data());
      settings_meeting::CoreMedia media(alice.Data());
      zvmodels::AudioParamObj levels;
      store.ReadAudioParam(&levels);
      levels.nCapVolume = 80;
      levels.nPlayVolume = 80;
      store.WriteAudioParam(levels);
      const std::vector<std::string> mics = media.CaptureDeviceNames();
      const int32_t ia = static_cast<int32_t>(std::find(mics.begin(), mics.end(), "mic_a") - mics.begin());
      const int32_t ib = static_cast<int32_t>(std::find(mics.begin(), mics.end(), "mic_b") - mics.begin());
      settings_test::FakeHost host(journal);
      controls_test::FakeClock clock;
      LocalAudioSettings audio(store, media, host, clock);
      audio.runDeviceWorkAway([h = loop.GetHandle()](std::function<void()> work) { h.Post(std::move(work)); });
      audio.open();
      for (AudioSwitch which : {AudioSwitch::kAEC, AudioSwitch::kAGC, AudioSwitch::kANS, AudioSwitch::kVAD})
        audio.setSwitch(which, false);
      auto watch = std::make_unique<settings_meeting::CaptureWatch>();
      engine->AddRawCapDataSink(watch.get(), 1);
      audio.onCapAudioDeviceChange(ia);
      audio.apply();
      alice.PumpUntil([&] { return !audio.deviceChangePending(); });
      alice.MainAction()->UserAudioState(1001, 0, 2);
      auto settle = [&](std::chrono::milliseconds d) {
        const Clock::time_point until = Clock::now() + d;
        alice.PumpUntil([&] { return Clock::now() >= until; });
      };
      settle(std::chrono::seconds(3));
      bool onA = true;
      for (auto _ : state) {
        audio.onCapAudioDeviceChange(onA ? ib : ia);
        onA = !onA;
        const Clock::time_point t0 = Clock::now();
        audio.apply();
        applyMs.push_back(Ms(Clock::now() - t0));
        // Both microphones carry the same tone: only blocks after the work
        // ended are surely the new one's.
        alice.PumpUntil([&] { return !audio.deviceChangePending(); });
        watch->Mark();
        const std::optional<Clock::time_point> first = watch->WaitAny(std::chrono::seconds(10));
        if (!first) {
          state.SkipWithError("the new microphone did not capture");
          break;
        }
        switches.push_back(t0);
        restarts.push_back(Ms(*first - t0));
        state.SetIterationTime(Ms(*first - t0) / 1000);
        settle(std::chrono::milliseconds(1500));
      }
      engine->RemoveRawCapDataSink(watch.get());
    }
    alice.Leave();
    alice.Stop();
  }
  WAudio_SetBackendFactory(nullptr);
  FWRemoveComponentEntry(ZVDll_WAVDevice);
  FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  bob.Signal(SIGTERM);
  bob.WaitExit(60000);
  server.Stop();
  if (switches.empty()) return;

  // Bob's 10-ms frames around each switch: the longest silence from 200 ms
  // before Apply to 1 s after it.
  int rate = 0;
  const std::vector<int16_t> pcm = settings_meeting::ReadPlayed(played, &rate);
  const std::vector<bool> loud = settings_meeting::LoudFrames(pcm, rate);
  const size_t at = bob.output().find("playback_start_ns=");
  if (rate <= 0 || at == std::string::npos) return state.SkipWithError("bob's recording");
  const long long start = std::atoll(bob.output().c_str() + at + 18);
  double gap = 0, beyond = 0, restart = 0, call = 0;
  for (size_t k = 0; k < switches.size(); ++k) {
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(switches[k].time_since_epoch()).count();
    const long long f = (ns - start) / 10000000;
    long long run = 0, longest = 0;
    for (long long i = std::max(0LL, f - 20); i < f + 100 && i < static_cast<long long>(loud.size()); ++i) {
      run = loud[i] ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    if (std::getenv("ZORVEX_BENCH_VERBOSE") != nullptr)
      std::fprintf(stderr, "switch %zu at frame %lld of %zu: restart %.1f ms (Apply's call %.1f ms), silence %lld ms\n", k,
                   f, loud.size(), restarts[k], applyMs[k], longest * 10);
    gap = std::max(gap, longest * 10.0);
    beyond = std::max(beyond, longest * 10.0 - restarts[k]);
    restart = std::max(restart, restarts[k]);
    call = std::max(call, applyMs[k]);
  }
  state.counters["gap_ms"] = gap;
  state.counters["beyond_ms"] = beyond;
  state.counters["restart_max_ms"] = restart;
  state.counters["apply_call_max_ms"] = call;
}
BENCHMARK(BM_ApplyMovesTheMeetingsCapture)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
