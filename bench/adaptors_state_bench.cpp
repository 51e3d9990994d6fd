// What the meeting room's notify sink adds to a report on its way to the
// window, each against its baseline in the same run:
//  - a user's entry (record → user object → window) through the sink
//    (BM_SinkUserEnter) against converting the record and calling the
//    window directly (BM_DirectUserEnter);
//  - a report without data (a user leaving) through the sink
//    (BM_SinkUserLeave: weak-delegate look-up, relay) against a direct
//    virtual call (BM_DirectUserLeave);
//  - 1,000 reports made on a worker thread and delivered on the main
//    thread through the sink (BM_SinkReportsFromWorker) against 1,000 plain
//    posts to the same main run loop (BM_PlainPostsFromWorker).
#include <benchmark/benchmark.h>

#include <thread>

#include "app/adaptors/meeting/meeting_room_notify.h"
#include "app/models/room/room_conversions.h"
#include "platform/main_run_loop.h"

namespace {

using zvadaptors::CMeetingRoomNotify;
using zvadaptors::MeetingRoomStateDelegate;

class CountingWindow : public MeetingRoomStateDelegate {
 public:
  void OnUserEnter(const zvmodels::RoomUserInfoObj& user) override { sum += user.dwUserID; }
  void OnUserLeave(uint64_t user) override { sum += user; }
  uint64_t sum = 0;
};

RoomUserInfo SampleUser() {
  RoomUserInfo user;
  user.dwUserID = 1002;
  user.strNickName = "\xE7\x94\xA8\xE6\x88\xB7 Bob";
  user.strUserName = "bob";
  user.strUserIP = "10.0.0.2";
  user.strEMail = "bob@example.org";
  user.audioChannel.strName = "Built-in Microphone";
  VideoChannel camera;
  camera.strName = "Camera 0";
  user.vclMgr.AddChannel(camera);
  return user;
}

void BM_SinkUserEnter(benchmark::State& state) {
  const RoomUserInfo user = SampleUser();
  CountingWindow window;
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  for (auto _ : state) sink.OnUserEnter(user);
  benchmark::DoNotOptimize(window.sum);
}
BENCHMARK(BM_SinkUserEnter);

void BM_DirectUserEnter(benchmark::State& state) {
  const RoomUserInfo user = SampleUser();
  CountingWindow window;
  MeetingRoomStateDelegate* delegate = &window;
  benchmark::DoNotOptimize(delegate);
  for (auto _ : state) {
    zvmodels::RoomUserInfoObj obj;
    zvmodels::roomUserInfoToObj(&user, &obj);
    delegate->OnUserEnter(obj);
  }
  benchmark::DoNotOptimize(window.sum);
}
BENCHMARK(BM_DirectUserEnter);

void BM_SinkUserLeave(benchmark::State& state) {
  CountingWindow window;
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  for (auto _ : state) sink.OnUserLeave(1002);
  benchmark::DoNotOptimize(window.sum);
}
BENCHMARK(BM_SinkUserLeave);

void BM_DirectUserLeave(benchmark::State& state) {
  CountingWindow window;
  MeetingRoomStateDelegate* delegate = &window;
  benchmark::DoNotOptimize(delegate);
  for (auto _ : state) delegate->OnUserLeave(1002);
  benchmark::DoNotOptimize(window.sum);
}
BENCHMARK(BM_DirectUserLeave);

constexpr int kReports = 1000;

void BM_SinkReportsFromWorker(benchmark::State& state) {
  platform::MainRunLoop loop;
  loop.MakeMain();
  CountingWindow window;
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kReports; ++i) sink.OnUserLeave(static_cast<uint32_t>(i));
    });
    worker.join();
    while (loop.PendingCount() > 0) loop.RunOnce();
  }
  benchmark::DoNotOptimize(window.sum);
  state.SetItemsProcessed(state.iterations() * kReports);
}
BENCHMARK(BM_SinkReportsFromWorker)->Unit(benchmark::kMicrosecond);

void BM_PlainPostsFromWorker(benchmark::State& state) {
  platform::MainRunLoop loop;
  CountingWindow window;
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kReports; ++i) loop.Post([&window, i] { window.OnUserLeave(static_cast<uint64_t>(i)); });
    });
    worker.join();
    while (loop.PendingCount() > 0) loop.RunOnce();
  }
  benchmark::DoNotOptimize(window.sum);
  state.SetItemsProcessed(state.iterations() * kReports);
}
BENCHMARK(BM_PlainPostsFromWorker)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
