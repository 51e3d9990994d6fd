// A crowd joining at once, as the main thread lives it: the room's user
// list answers in replies of 100, each reply is one main-thread task that
// adds its users to the core's list and tells the participant panel and
// the chat of each (as the meeting window does), and the panel and chat
// then rebuild, repaint and flush on Qt's real timers. Measured: the
// longest single event the main thread handled ("stall_ms"), from the
// first reply until the list shows everybody and nothing is pending.
// - BM_PanelAndChatCrowd/users/parts: users in replies of 100 told to the
//   panel (1), the chat (2) or both (3); 50 users (one short reply) is the
//   small-room baseline;
// - BM_PlainModelCrowd/N: the same replies appended to a plain
//   QStandardItemModel in a QTableView, the floor a list view costs.
// Qt runs on its offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "platform/ui/qt_timers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application, timing every event it hands out at the outermost level:
// the longest one is the longest the main thread did nothing else.
class MeteredApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const Clock::time_point start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    longest_ = std::max(longest_, Clock::now() - start);
    return handled;
  }
  void ResetLongest() { longest_ = {}; }
  double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  int depth_ = 0;
  Clock::duration longest_{};
};

// Made by main() before the benchmarks run and destroyed after them (a
// static application outlives Qt's own statics and crashes at exit).
MeteredApp* g_app = nullptr;
MeteredApp& App() { return *g_app; }

// Which windows hear of the arrivals (the second argument).
constexpr int64_t kPanel = 1;
constexpr int64_t kChat = 2;
constexpr int kPerReply = 100;
constexpr int kReplyGapMs = 10;  // replies as the network hands them over

RoomUserInfo Arrival(uint32_t id) {
  RoomUserInfo user;
  user.dwUserID = id;
  user.strNickName = "participant " + std::to_string(id);
  user.bUserRight = 2;
  user.audioChannel.bHasAudio = 1;
  user.TerminalType = 1;
  return user;
}

class NoCommands : public zvpeople::RoomCommands {
 public:
  bool UserAudioState(uint64_t, uint8_t, uint8_t) override { return true; }
  bool UserVideoState(uint64_t, uint8_t, uint8_t) override { return true; }
  bool UserDataState(uint64_t, uint8_t) override { return true; }
  bool UserUpdateInfo(const zvmodels::RoomUserInfoObj&) override { return true; }
  bool KickUser(uint64_t, uint64_t) override { return true; }
};

class ChatOverUsers : public zvchat::ChatRoom {
 public:
  explicit ChatOverUsers(const zvadaptors::UserMgrAdaptor& users) : users_(users) {}
  uint64_t localUserID() const override { return users_.getLocalUserID(); }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) const override { return users_.getLocalUser(user); }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) const override { return users_.getUser(id, user); }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override {
    room->bEnableChat = room->bEnablePubChat = room->bEnableP2PChat = 1;
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj&) override { return true; }
  bool isMainframeFullScreen() const override { return false; }

 private:
  const zvadaptors::UserMgrAdaptor& users_;
};

// Runs Qt's loop until `done` or a minute passes; false on the minute.
template <class Done>
bool RunUntil(Done done) {
  const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
  // Wakes the wait below when nothing else would.
  QTimer heartbeat;
  heartbeat.start(20);
  while (!done()) {
    if (Clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void BM_PanelAndChatCrowd(benchmark::State& state) {
  MeteredApp& app = App();
  const int total = static_cast<int>(state.range(0));
  const int64_t parts = state.range(1);
  double longest = 0;
  double whole = 0;
  uint64_t rebuilds = 0;
  for (auto _ : state) {
    CUserManager users;
    users.SetLocalUserID(1);
    RoomUserInfo local = Arrival(1);
    local.bUserRight = 3;
    users.AddUser(local);
    zvadaptors::UserMgrAdaptor adaptor(&users);
    zvpeople::UserMgrParticipantSource source(&adaptor);
    platform::ui::QtTimers timers;
    NoCommands commands;
    zvpeople::DVNZVViewMeetingUserCtrl panel(source, commands, timers, {});
    panel.resize(260, 600);
    panel.show();
    ChatOverUsers room(adaptor);
    zvchat::DVNZVViewChatCtrl chat(room, timers);
    chat.resize(300, 400);
    chat.show();
    QApplication::processEvents();

    int replied = 0;
    uint32_t next_id = 2;
    const int replies = (total + kPerReply - 1) / kPerReply;
    app.ResetLongest();
    const Clock::time_point start = Clock::now();
    for (int r = 0; r < replies; ++r) {
      QTimer::singleShot(r * kReplyGapMs, &panel, [&] {
        for (int i = 0; i < kPerReply && static_cast<int>(next_id) <= total + 1; ++i) {
          RoomUserInfo arrival = Arrival(next_id++);
          users.AddUser(arrival);
          zvmodels::RoomUserInfoObj user;
          adaptor.getUser(arrival.dwUserID, &user);
          if (parts & kPanel) panel.OnUserEnter(user);
          if (parts & kChat) chat.OnUserEnter(user);
        }
        ++replied;
      });
    }
    const bool settled = RunUntil([&] {
      const bool listed = !(parts & kPanel) || (panel.lists().canReloadData() &&
                                                panel.model(zvpeople::ParticipantTab::kAll)->rowCount() == total + 1);
      return replied == replies && listed && timers.PendingCount() == 0;
    });
    // What is left to draw after the last change.
    QApplication::processEvents();
    whole = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    longest = app.LongestMs();
    rebuilds = panel.lists().rebuildCount();
    if (!settled) state.SkipWithError("the list did not settle within a minute");
  }
  state.counters["stall_ms"] = longest;
  state.counters["whole_ms"] = whole;
  state.counters["rebuilds"] = static_cast<double>(rebuilds);
}
BENCHMARK(BM_PanelAndChatCrowd)
    ->ArgNames({"users", "parts"})
    ->Args({50, kPanel | kChat})
    ->Args({5000, kPanel | kChat})
    ->Args({5000, kPanel})
    ->Args({5000, kChat})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PlainModelCrowd(benchmark::State& state) {
  MeteredApp& app = App();
  const int total = static_cast<int>(state.range(0));
  double longest = 0;
  for (auto _ : state) {
    QStandardItemModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(260, 600);
    view.show();
    QApplication::processEvents();
    int replied = 0;
    int next_id = 2;
    const int replies = (total + kPerReply - 1) / kPerReply;
    app.ResetLongest();
    for (int r = 0; r < replies; ++r) {
      QTimer::singleShot(r * kReplyGapMs, &view, [&] {
        for (int i = 0; i < kPerReply && next_id <= total + 1; ++i) {
          model.appendRow(new QStandardItem(QStringLiteral("participant %1").arg(next_id++)));
        }
        ++replied;
      });
    }
    if (!RunUntil([&] { return replied == replies; })) state.SkipWithError("the replies did not run");
    QApplication::processEvents();
    longest = app.LongestMs();
  }
  state.counters["stall_ms"] = longest;
}
BENCHMARK(BM_PlainModelCrowd)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  auto app = std::make_unique<MeteredApp>(qt_argc, qt_argv);
  g_app = app.get();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_app = nullptr;
  return 0;
}
