// The meeting window's cost of taking a window state from the room with 64
// video tiles and 10 tabs: the corrections, the recording (the tab bar's
// blocks read back, the wall's list handed over) and the deferred apply to
// every panel, all on the main thread. The panels are the window's
// placeholders except the data area, which answers 10 tab blocks.
// - BM_ReceiveAndApply: OnWndState and the apply it posts, per state;
// - BM_CorrectOnly: the corrections alone, the baseline the rest adds to.
// Qt runs on its offscreen platform (the string table needs the
// application object).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

#include "app/ui/meeting/frame/main_frame_ctrl.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench_frame_wndstate";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

std::shared_ptr<zvmodels::DataBlockObj> Block(int32_t type, uint64_t id, uint8_t pos) {
  auto b = std::make_shared<zvmodels::DataBlockObj>();
  b->dataType = type;
  b->dataID = id;
  b->pos = pos;
  return b;
}

class TenTabs : public zvframe::DVNZVViewMeetingDataAreaCtrl {
 public:
  TenTabs() {
    for (uint8_t i = 0; i < 10; ++i) tabs_.push_back(Block(1, 100 + i, i));
  }
  int32_t getTabAreaDataBlockListAndSelectItemPos(zvframe::BlockList* list) override {
    *list = tabs_;
    return 3;
  }

 private:
  zvframe::BlockList tabs_;
};

class Users : public zvframe::MeetingData {
 public:
  uint64_t getLocalUserID() override { return 1; }
  bool getLocalUser(zvmodels::RoomUserInfoObj* u) override {
    u->dwUserID = 1;
    u->bDataState = 2;  // the presenter: the state is also sent
    return true;
  }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* u) override {
    u->dwUserID = id;
    return id != 0 && id <= 64;
  }
  bool hasDataUser() override { return true; }
  bool modifyUser(uint64_t, const zvmodels::RoomUserInfoObj&) override { return true; }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj*) override { return true; }
  void getLoginParamFromCache(zvmodels::LoginParamObj*) override {}
  bool ReadClientConfig(zvmodels::ClientConfigObj*) override { return false; }
  bool WriteAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool applyAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool ReadVideoParam(zvmodels::VideoParamObj*, uint8_t) override { return false; }
  void initVideoParam() override {}
  int64_t captureDeviceCount() override { return 1; }
};

class Sink : public zvframe::MeetingRoomCommands {
 public:
  void ReqChairRight(bool, const std::string&) override {}
  void UserDataState(uint64_t, uint8_t) override {}
  void UserAudioState(uint64_t, uint8_t, uint8_t) override {}
  void UserVideoState(uint64_t, uint8_t, uint8_t) override {}
  void UserVNCState(uint64_t, uint8_t) override {}
  void OnWndState(const zvmodels::RoomWndStateObj& s, bool, bool) override {
    benchmark::DoNotOptimize(s.splitArea.dataBlockList.size());
  }
  void exitMeetingRoom() override {}
  void resetMeetingRoom() override {}
  uint64_t voteID() override { return 1; }
};

zvmodels::RoomWndStateObj SixtyFourTiles(int32_t variant) {
  zvmodels::RoomWndStateObj s;
  s.layoutMode = 3;
  s.splitArea.userData = 64;
  for (uint8_t i = 0; i < 64; ++i) s.splitArea.dataBlockList.push_back(Block(6, 1u + i, i));
  for (uint8_t i = 0; i < 10; ++i) s.tabArea.dataBlockList.push_back(Block(1, 100 + i, i));
  s.tabArea.userData = variant % 10;
  return s;
}

void BM_ReceiveAndApply(benchmark::State& state) {
  App();
  std::deque<std::function<void()>> queue;
  zvframe::MainFrameParts parts;
  parts.panels.viewCtrl_MeetingDataArea = std::make_unique<TenTabs>();
  parts.data = std::make_unique<Users>();
  parts.commands = std::make_unique<Sink>();
  parts.services.post = [&queue](std::function<void()> work) { queue.push_back(std::move(work)); };
  zvframe::DVNZVWndMainFrameCtrl frame(std::move(parts));
  const zvmodels::RoomWndStateObj a = SixtyFourTiles(1), b = SixtyFourTiles(2);
  int i = 0;
  for (auto _ : state) {
    frame.OnWndState((++i & 1) ? a : b, true, true);
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveAndApply)->Unit(benchmark::kMicrosecond);

void BM_CorrectOnly(benchmark::State& state) {
  const zvmodels::RoomWndStateObj current;
  const zvmodels::RoomWndStateObj received = SixtyFourTiles(1);
  zvframe::ReceiveContext context;
  context.current = &current;
  context.userKnown = [](uint64_t id) { return id <= 64; };
  context.hasDataUser = [] { return true; };
  for (auto _ : state) {
    zvmodels::RoomWndStateObj s = received;
    benchmark::DoNotOptimize(zvframe::CorrectReceivedState(&s, true, context));
  }
}
BENCHMARK(BM_CorrectOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
