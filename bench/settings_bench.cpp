// The settings windows' arithmetic and answer handling: the bit rate of a
// size and frame rate (run on every frame-slider step), and a remote video
// answer of six cameras shown and edited (copied twice on arrival).
#include <benchmark/benchmark.h>

#include "app/ui/settings/remote_settings.h"
#include "app/ui/settings/tests/settings_fakes.h"
#include "app/ui/settings/video_tables.h"

namespace {

void BM_BitrateFor(benchmark::State& state) {
  int32_t fps = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zvsettings::BitrateFor(640, 480, fps));
    fps = fps % 60 + 1;
  }
}
BENCHMARK(BM_BitrateFor);

void BM_RemoteVideoAnswerShown(benchmark::State& state) {
  settings_test::Journal journal;
  settings_test::FakeStore store(journal);
  settings_test::FakeMedia media(journal);
  settings_test::FakeHost host(journal);
  settings_test::FakeCommands commands(journal);
  zvsettings::RemoteSettings remote(commands, store, media, host);
  remote.setDwDstUserID(42);
  zvmodels::RemoteVideoParamObj answer;
  answer.nMaxVideoWidth = 1920;
  for (int i = 0; i < static_cast<int>(state.range(0)); ++i) {
    zvmodels::RemoteVideoParamItemObj item;
    item.szCapDevice = "Camera " + std::to_string(i);
    item.lsInput = {"Composite", "S-Video"};
    item.param.nWidth = 1280;
    item.param.nHeigth = 720;
    answer.lsVideoParam.push_back(item);
  }
  for (auto _ : state) {
    remote.OnVideoParamRep(42, 7, answer);
    remote.onFrameRateChange(25);
    benchmark::DoNotOptimize(remote.shownCamera());
  }
}
BENCHMARK(BM_RemoteVideoAnswerShown)->Arg(6)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
