// The participant list and the chat under load.
// - BM_AllListRebuild: one rebuild of the *all* list from the core's user
//   list of N participants (the cost each throttled rebuild pays);
// - BM_CrowdEntering: 1,000 participants entering 1 ms apart (within 1 s):
//   "rebuilds" is how many rebuilds the throttle let through;
// - BM_ChatAppend: one more message through the chat rules, the history
//   model and the view, with N messages already shown: flat in N when the
//   view appends instead of rebuilding ("bytes_per_msg" is the heap the
//   10,000 messages before took, per message; "median_us" the median of
//   the appends' own CPU times, which a loaded machine disturbs less than
//   the mean).
// Qt runs on its offscreen platform.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/people/participant_lists.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

// The application main() owns: destroyed before the program's exit
// handlers run, as Qt requires (a static one outlives Qt's own globals).
QApplication* g_app = nullptr;

QApplication& App() { return *g_app; }

// Whole milliseconds, timers fired by hand.
class Clock : public platform::OneShotTimers {
 public:
  double Now() override { return now_ms_ / 1000.0; }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    timers_[++next_] = {now_ms_ + static_cast<int64_t>(seconds * 1000.0 + 0.5), std::move(fire)};
    return next_;
  }
  void CancelTimer(TimerId id) override { timers_.erase(id); }
  void Advance(int64_t ms) {
    const int64_t end = now_ms_ + ms;
    while (!timers_.empty()) {
      auto due = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first < due->second.first) due = it;
      }
      if (due->second.first > end) break;
      now_ms_ = due->second.first;
      auto fire = std::move(due->second.second);
      timers_.erase(due);
      fire();
    }
    now_ms_ = end;
  }

 private:
  int64_t now_ms_ = 1'700'000'000'000;
  TimerId next_ = 0;
  std::map<TimerId, std::pair<int64_t, std::function<void()>>> timers_;
};

void Fill(CUserManager& users, int count) {
  users.SetLocalUserID(1);
  for (int i = 1; i <= count; ++i) {
    RoomUserInfo user;
    user.dwUserID = static_cast<uint32_t>(i);
    user.strNickName = "participant " + std::to_string(i);
    user.bUserRight = i == 1 ? 3 : 2;
    user.bDataState = i == count / 2 ? 2 : 0;
    users.AddUser(user);
  }
}

void BM_AllListRebuild(benchmark::State& state) {
  CUserManager users;
  Fill(users, static_cast<int>(state.range(0)));
  zvadaptors::UserMgrAdaptor adaptor(&users);
  zvpeople::UserMgrParticipantSource source(&adaptor);
  Clock clock;
  zvpeople::ParticipantLists lists(source, clock);
  zvmodels::RoomUserInfoObj someone;
  adaptor.getUser(2, &someone);
  for (auto _ : state) {
    clock.Advance(1000);  // apart: every entry rebuilds at once
    lists.OnUserEnter(someone);
  }
  state.counters["listed"] = static_cast<double>(lists.tableData_AllUser().size());
}
BENCHMARK(BM_AllListRebuild)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CrowdEntering(benchmark::State& state) {
  uint64_t rebuilds = 0;
  for (auto _ : state) {
    CUserManager users;
    users.SetLocalUserID(1);
    zvadaptors::UserMgrAdaptor adaptor(&users);
    zvpeople::UserMgrParticipantSource source(&adaptor);
    Clock clock;
    zvpeople::ParticipantLists lists(source, clock);
    for (int i = 1; i <= 1000; ++i) {
      RoomUserInfo user;
      user.dwUserID = static_cast<uint32_t>(i);
      user.strNickName = "p" + std::to_string(i);
      users.AddUser(user);
      zvmodels::RoomUserInfoObj obj;
      adaptor.getUser(user.dwUserID, &obj);
      lists.OnUserEnter(obj);
      clock.Advance(1);
    }
    clock.Advance(1000);
    rebuilds = lists.rebuildCount();
    benchmark::DoNotOptimize(lists.tableData_AllUser().size());
  }
  state.counters["rebuilds"] = static_cast<double>(rebuilds);
}
BENCHMARK(BM_CrowdEntering)->Unit(benchmark::kMillisecond);

class Room : public zvchat::ChatRoom {
 public:
  uint64_t localUserID() const override { return 1; }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) const override { return getUser(1, user); }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) const override {
    if (id == 0 || id > 10) return false;
    user->dwUserID = id;
    user->strNickName = "user" + std::to_string(id);
    return true;
  }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override {
    room->bEnableChat = room->bEnableP2PChat = room->bEnablePubChat = 1;
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj&) override { return true; }
  bool isMainframeFullScreen() const override { return false; }
};

double ThreadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void BM_ChatAppend(benchmark::State& state) {
  App();
  Room room;
  Clock clock;
  zvchat::DVNZVViewChatCtrl chat(room, clock, nullptr, 20000);
  chat.resize(320, 480);
  chat.show();
  zvmodels::ChatMsgInfoObj message;
  message.src_user_id = 2;
  message.msg = "a message of an ordinary length, with a few words in it";
  const size_t before = mallinfo2().uordblks;
  for (int64_t i = 0; i < state.range(0); ++i) chat.OnChatMsg(message);
  const size_t after = mallinfo2().uordblks;
  std::vector<double> append_us;
  append_us.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const double start = ThreadCpuMicroseconds();
    chat.OnChatMsg(message);
    benchmark::DoNotOptimize(chat.textView_Chat()->lineCount());
    append_us.push_back(ThreadCpuMicroseconds() - start);
  }
  if (!append_us.empty()) {
    auto middle = append_us.begin() + static_cast<std::ptrdiff_t>(append_us.size() / 2);
    std::nth_element(append_us.begin(), middle, append_us.end());
    state.counters["median_us"] = *middle;
  }
  if (state.range(0) > 0) {
    state.counters["bytes_per_msg"] = static_cast<double>(after - before) / static_cast<double>(state.range(0));
  }
}
BENCHMARK(BM_ChatAppend)->Arg(100)->Arg(10000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  g_app = &app;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_app = nullptr;
  return 0;
}
