// Three clients of real conference cores, each with the meeting adaptor,
// the poll manager and the poll widgets (offscreen), in room 101 of the
// loopback meeting service over real sessions on 127.0.0.1. Alice is this
// process, which also hosts the service's front and room roles; Bob and
// Carol are this test program started again as voters (one core per
// process, as in the product). Alice starts a poll of two questions for Bob
// and Carol; they vote (Carol leaves the second question empty); Alice's
// view counts the votes as they arrive and stops the poll when both
// answered; the voters' views stop on the stop command; Alice exports and
// the file holds exactly the counted results, as valid UTF-8.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The core's headers come before Qt's, whose "slots" keyword they use as a name.
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/in_process_roles.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/server_process.h"
#include "tools/testing/process_harness.h"

#include <QApplication>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "app/ui/polls/vote_commands.h"
#include "app/ui/polls/vote_item_widgets.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingStateDelegate;

constexpr uint64_t kPollsRoadAlice = 1001, kPollsRoadBob = 1002, kPollsRoadCarol = 1003;
constexpr auto kWait = std::chrono::seconds(30);

// The meeting window's part in polls: it hands the core's poll
// notifications to the manager, as the data area will.
class PollWindow : public zvadaptors::MeetingRoomStateDelegate, public zvpolls::VoteWindowHost {
 public:
  PollWindow(Journal* journal, zvadaptors::UserMgrAdaptor** users) : journal_(journal), users_(users) {}
  zvpolls::MultipleVoteManage* polls = nullptr;

  void OnStartVote(uint64_t src, const zvmodels::VoteInfoObj& info) override {
    journal_->Add("OnStartVote " + std::to_string(info.voteID));
    if (polls) polls->OnStartVote(src, info);
  }
  void OnStopVote(uint64_t src, uint64_t id) override {
    journal_->Add("OnStopVote " + std::to_string(id));
    if (polls) polls->OnStopVote(src, id);
  }
  void OnCloseVote(uint64_t src, uint64_t id) override {
    if (polls) polls->OnCloseVote(src, id);
  }
  void OnVoteResult(uint64_t src, uint64_t id, bool giveUp,
                    const std::vector<zvmodels::VoteResultItemObj>& result) override {
    journal_->Add("OnVoteResult " + std::to_string(src));
    if (polls) polls->OnVoteResult(src, id, giveUp, result);
  }

  uint64_t getLocalUserID() override { return *users_ ? (*users_)->getLocalUserID() : 0; }
  zvmodels::RoomWndStateObj MainframeWndState() override { return state; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override { state.copy(s); }
  void setWndState(const zvmodels::RoomWndStateObj&) override {}
  zvmodels::RoomWndStateObj state;

 private:
  Journal* journal_;
  zvadaptors::UserMgrAdaptor** users_;
};

// One participant: a core, its adaptors, and the poll side of its window.
struct Client {
  pollstest::TempFolder folder;
  adaptortest::Core core;
  Journal journal;
  RecordingStateDelegate window{&journal};
  zvadaptors::UserMgrAdaptor* userMgr = nullptr;
  PollWindow meetingWindow{&journal, &userMgr};
  std::unique_ptr<zvadaptors::LoginStateAdaptor> login;
  std::unique_ptr<zvadaptors::SelectRoomStateAdaptor> rooms;
  std::unique_ptr<zvadaptors::StartUpRoomStateAdaptor> startup;
  std::unique_ptr<zvadaptors::MeetingRoomStateAdaptor> meeting;
  std::unique_ptr<zvpolls::MeetingVoteCommands> commands;
  std::unique_ptr<zvpolls::UserMgrVoteUsers> users;
  controls_test::FakeClock clock;
  std::unique_ptr<zvpolls::WidgetVoteItemFactory> factory;
  std::unique_ptr<zvpolls::MultipleVoteManage> polls;
  // Checked on every turn of Pump (the voters' output, in the chair).
  std::function<void()> onTurn;

  // Runs the core's loop and Qt's events until `done` or the limit.
  template <typename Done>
  bool Pump(Done done, std::chrono::steady_clock::duration limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      core.loop.RunOnce(std::chrono::milliseconds(5));
      QApplication::processEvents();
      if (onTurn) onTurn();
    }
    return true;
  }

  // Logs in at `link`, enters room 101 and sets up the polls.
  bool Enter(const std::string& name, const std::string& link) {
    zvmodels::LoginParamObj param;
    core.adaptor.getLoginParamFromCache(&param);
    param.strLoginAddrLink = link;
    param.strLastUserName = param.strLastNickName = name;
    param.strUserPassword = name + "-pw";
    param.nUserLoginType = 1;
    core.adaptor.setLoginParamToCache(&param);
    login = zvadaptors::LoginStateAdaptor::initWithUICallback(&window, &core.data);
    if (!login) return false;
    login->loginServer();
    if (!Pump([&] { return journal.Has("OnActionResult 0"); })) return false;
    rooms = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&window, &core.data);
    journal.lines.clear();
    rooms->StartSelectRoom();
    if (!Pump([&] { return journal.HasPrefix("LoadRoomList"); })) return false;
    rooms->SelectedRoom();
    std::string node;
    for (const RoomInfo& room : core.data.RoomList())
      if (room.dwRoomID == 101) node = room.strRoomNodeID;
    if (node.empty()) return false;
    core.adaptor.setCurrentRoomInfo(101, node);
    startup = zvadaptors::StartUpRoomStateAdaptor::initWithUICallback(&window, &core.data);
    journal.lines.clear();
    startup->StartupMeetingRoomWhenUserSelectedRoom();
    if (!Pump([&] { return journal.Has("OnActionResult 0"); })) return false;
    startup->StartupSuccess();
    meeting = zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(&meetingWindow, &core.data);
    if (!meeting) return false;
    meeting->startMeetingRoom();
    userMgr = core.adaptor.userMgr().get();
    commands = std::make_unique<zvpolls::MeetingVoteCommands>(meeting.get());
    users = std::make_unique<zvpolls::UserMgrVoteUsers>(userMgr);
    factory = std::make_unique<zvpolls::WidgetVoteItemFactory>(commands.get(), &clock, users.get());
    polls = std::make_unique<zvpolls::MultipleVoteManage>(factory.get(), &meetingWindow);
    factory->setLocalStart([p = polls.get()](const zvpolls::LocalStartVoteInfo& s) { p->localStartVote(s); });
    meetingWindow.polls = polls.get();
    return Pump([&] { return userMgr->getLocalUserID() != 0; });
  }

  zvpolls::ReceiveVoteModel* PollOf(uint64_t id) {
    auto* item = polls ? polls->findItemCtrl(id) : nullptr;
    return item && !item->isEditor() ? &static_cast<zvpolls::VoteAnswerItem*>(item)->model() : nullptr;
  }
  zvpolls::ReceiveVoteModel* AnyPoll() {
    if (!polls) return nullptr;
    for (const auto& item : polls->voteItems())
      if (!item->isEditor()) return &static_cast<zvpolls::VoteAnswerItem*>(item.get())->model();
    return nullptr;
  }

  void Leave() {
    polls.reset();
    factory.reset();
    if (meeting) meeting->exitMeetingRoom();
    meeting.reset();
    core.adaptor.exitRoom();
  }
};

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A voter: started by the chair's test with its name, the service's link
// and its ticks ("row:option,option;row:option"); prints what it did.
// Without them (run by CTest on its own) it has nothing to do.
TEST(PollsRoadVoter, Run) {
  const std::string name = Env("ZORVEX_POLL_VOTER");
  if (name.empty()) GTEST_SKIP() << "run by the chair's test only";
  signal(SIGPIPE, SIG_IGN);
  pollstest::StartOffscreenQt();
  Client me;
  ASSERT_TRUE(me.core.Start(me.folder.path()));
  ASSERT_TRUE(me.Enter(name, Env("ZORVEX_POLL_LINK")));
  Say("joined " + std::to_string(me.userMgr->getLocalUserID()));
  ASSERT_TRUE(me.Pump([&] { return me.AnyPoll() != nullptr; }));
  zvpolls::ReceiveVoteModel* poll = me.AnyPoll();
  Say("poll " + poll->voteInfo().name + " creator " + std::to_string(poll->voteInfo().creatorID));
  std::string ticks = Env("ZORVEX_POLL_TICKS");
  for (size_t at = 0; at < ticks.size();) {
    size_t end = ticks.find(';', at);
    if (end == std::string::npos) end = ticks.size();
    const std::string one = ticks.substr(at, end - at);
    const int64_t row = std::stoll(one.substr(0, one.find(':')));
    std::string options = one.substr(one.find(':') + 1);
    for (size_t o = 0; o < options.size();) {
      size_t comma = options.find(',', o);
      if (comma == std::string::npos) comma = options.size();
      poll->selectedCellView(row, std::stoll(options.substr(o, comma - o)));
      o = comma + 1;
    }
    at = end + 1;
  }
  poll->onVoteButtonClicked();
  Say("voted");
  ASSERT_TRUE(me.Pump([&] { return me.journal.HasPrefix("OnStopVote"); }));
  Say("stopped type " + std::to_string(poll->type()) + " counting " + std::to_string(poll->timerRunning()));
  me.Leave();
  me.Pump([] { return false; }, std::chrono::milliseconds(100));
  me.core.adaptor.releaseDataContainer();
}

class PollsRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    pollstest::StartOffscreenQt();
    ASSERT_TRUE(alice_.core.Start(alice_.folder.path()));
    std::string error;
    ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
    demo_.users.push_back(DemoUser{"carol", "carol-pw", "Carol", static_cast<uint32_t>(kPollsRoadCarol)});
    ASSERT_TRUE(roles_.Start(&demo_, alice_.core.data.GetSessionManager()));
    link_ = roles_.link();
    alice_.onTurn = [this] {
      // Reads what the voters printed since (one read, at most 1 ms).
      bob_.WaitFor("\n", 1, bob_.output().size());
      carol_.WaitFor("\n", 1, carol_.output().size());
    };
  }
  void TearDown() override {
    alice_.onTurn = nullptr;
    bob_.Stop(20000);
    carol_.Stop(20000);
    alice_.Leave();
    roles_.Stop();
    alice_.core.adaptor.releaseDataContainer();
  }

  bool StartVoter(toolstest::ChildProcess& child, const std::string& name, const std::string& ticks) {
    setenv("ZORVEX_POLL_VOTER", name.c_str(), 1);
    setenv("ZORVEX_POLL_LINK", link_.c_str(), 1);
    setenv("ZORVEX_POLL_TICKS", ticks.c_str(), 1);
    const bool started = child.Start("/proc/self/exe", {"--gtest_filter=PollsRoadVoter.Run"}, "", 0, true);
    unsetenv("ZORVEX_POLL_VOTER");
    unsetenv("ZORVEX_POLL_LINK");
    unsetenv("ZORVEX_POLL_TICKS");
    return started;
  }
  static bool Said(const toolstest::ChildProcess& child, const std::string& text) {
    return child.output().find(text) != std::string::npos;
  }

  Client alice_;
  toolstest::ChildProcess bob_, carol_;
  DemoData demo_;
  meetingserver::InProcessRoles roles_;
  std::string link_;
};

TEST_F(PollsRoadTest, AChairAndTwoVotersRunAPollToItsExport) {
  ASSERT_TRUE(alice_.Enter("alice", link_));
  ASSERT_EQ(alice_.userMgr->getLocalUserID(), kPollsRoadAlice);
  ASSERT_TRUE(StartVoter(bob_, "bob", "0:1;1:0,2"));
  ASSERT_TRUE(StartVoter(carol_, "carol", "0:1"));  // nothing in the second question
  ASSERT_TRUE(alice_.Pump([&] { return Said(bob_, "joined 1002") && Said(carol_, "joined 1003"); }))
      << bob_.output() << carol_.output();
  std::vector<zvmodels::RoomUserInfoObj> inRoom;
  ASSERT_TRUE(alice_.Pump([&] {
    alice_.userMgr->getUserList(&inRoom);
    return inRoom.size() == 3;
  }));

  // Alice writes the poll in an editor and confirms Bob and Carol.
  const uint64_t id = alice_.meeting->voteID();
  ASSERT_FALSE(alice_.polls->createNewVote(id));
  auto* editorItem = dynamic_cast<zvpolls::EditVoteItem*>(alice_.polls->findItemCtrl(id));
  ASSERT_NE(editorItem, nullptr);
  zvpolls::DVNZVEditVoteContentVC* editor = editorItem->editor();
  zvpolls::EditVoteModel& m = editor->model();
  m.setTopic(QStringLiteral("Offsite 团建"));
  m.setDesc(QStringLiteral("Pick a place and activities"));
  m.setSubTopic(0, QStringLiteral("Where?"));
  m.setItemContent(0, 0, QStringLiteral("Lake"));
  m.setItemContent(0, 1, QStringLiteral("Hills"));
  m.addSubTopicAfter(0);
  m.setIsRadio(1, false);
  m.setSubTopic(1, QStringLiteral("What?"));
  m.addItem(1);
  m.setItemContent(1, 0, QStringLiteral("Boats"));
  m.setItemContent(1, 1, QStringLiteral("Hiking"));
  m.setItemContent(1, 2, QStringLiteral("Picnic"));
  ASSERT_EQ(m.validate(), std::nullopt);
  editor->onConfirmStartVote({kPollsRoadBob, kPollsRoadCarol}, 5, false, false);
  zvpolls::ReceiveVoteModel* mine = alice_.PollOf(id);
  ASSERT_NE(mine, nullptr) << "the answering view took the editor's place";
  EXPECT_EQ(alice_.polls->voteItems().size(), 1u);
  EXPECT_TRUE(mine->isLocalUserCreate());

  // The votes arrive and are counted; the second one ends the poll.
  ASSERT_TRUE(alice_.Pump([&] { return mine->voteInfo().votedUserCount == 2; }))
      << bob_.output() << carol_.output();
  EXPECT_TRUE(Said(bob_, "poll Offsite 团建 creator 1001")) << bob_.output();
  EXPECT_EQ(mine->type(), zvpolls::kVoteLocalDone);
  EXPECT_FALSE(mine->timerRunning()) << "both voters answered: the poll stopped itself";

  // Alice ends the poll; the voters' views stop on the stop command.
  pollstest::TempFolder docs;
  EXPECT_FALSE(mine->onResultButtonClicked(docs.path()));
  ASSERT_TRUE(alice_.Pump([&] { return Said(bob_, "stopped") && Said(carol_, "stopped"); }))
      << bob_.output() << carol_.output();
  EXPECT_TRUE(Said(bob_, "stopped type 2 counting 0")) << bob_.output();
  EXPECT_TRUE(Said(carol_, "stopped type 2 counting 0")) << carol_.output();

  auto saved = mine->onResultButtonClicked(docs.path());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, zvpolls::VoteExportStatus::kSaved);
  const std::string golden =
      "主题：Offsite 团建\n描述：Pick a place and activities\n投票时长：5分钟\n记名投票：否\n\n"
      "投票内容：Where?\n选项类型：单选\n投票选项：\t\t票数：\t\t百分比：\n"
      "A.Lake\t\t0\t\t0%\nB.Hills\t\t2\t\t100%\n\n"
      "投票内容：What?\n选项类型：多选\n投票选项：\t\t票数：\t\t百分比：\n"
      "A.Boats\t\t1\t\t50%\nB.Hiking\t\t0\t\t0%\nC.Picnic\t\t1\t\t50%\n\n";
  EXPECT_EQ(pollstest::ReadWhole(saved->path), golden);
  const std::string check = "iconv -f UTF-8 -t UTF-8 '" + saved->path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);

  // The voters leave by themselves.
  EXPECT_EQ(bob_.WaitExit(30000), 0) << bob_.output();
  EXPECT_EQ(carol_.WaitExit(30000), 0) << carol_.output();
}

}  // namespace
