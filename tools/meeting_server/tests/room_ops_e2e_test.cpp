// Two clients in one room of the loopback meeting service, each with the
// conference core's own writer and reader over real sessions: chat with its
// font and non-ASCII text, the chat check, a poll and its counted result, a
// roll call, a file offer, knocking on a locked room, and the chair's
// layout.
#include <gtest/gtest.h>
#include <signal.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wstring_convert.h"
#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/core/session_event.h"

namespace {

// The tests start one service process for the suite and drive room 102 from two clients in this
// process. A RoomClient connects, fetches a token from the front server, logs in, and then writes
// requests through the core's writer. WaitFor does the receiving: it drains the client's session,
// notes command numbers and the login result, and passes the same bytes to the core's reader,
// which reports to the recorder. The tests compare what one client wrote with what the other's
// recorder holds. Session notifies only raise a shared counter that wakes the waiting test.
constexpr uint16_t kRoomOpsE2eRoomApp = 11;
constexpr uint32_t kRoom = 102;  // chaired by alice, password "board-pw"
// The ids must belong to the demo users "alice" and "bob": SendLogin writes the id into the
// request but gets the token under the name.
constexpr uint32_t kAlice = 1001;
constexpr uint32_t kBob = 1002;
// An upper limit only, as a wait returns as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(10);

// Every session notify of this process lands here; clients poll their own
// session after a wake-up. It lives as long as the process, so a notify
// that races a client's end finds it.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable cv;
  // Only grows. A waiter compares it with the value it saw earlier, so no flag has to be reset
  // between clients.
  uint64_t count = 0;
};
Wakeup& Wake() {
  // Made on first use and deliberately not deleted. The language runs this initialisation once,
  // even when two threads arrive together.
  static Wakeup* wake = new Wakeup();
  return *wake;
}
int OnNotify(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) {
  {
    // The count changes under the mutex the waiters use, so a waiter cannot check the old count
    // and then sleep through this notify.
    std::lock_guard<std::mutex> hold(Wake().mutex);
    ++Wake().count;
  }
  // Every waiter is woken because one counter serves all sessions. A client with nothing new just
  // looks and waits again.
  Wake().cv.notify_all();
  return 1;
}

// What a room participant's action would hear.
class RoomOpsE2eRecorder : public IConfEventCallback {
 public:
  void OnSetRoomLock(uint8_t lock) override { locks.push_back(lock); }
  void OnRoomEnableChatCheck(int8_t v) override { chat_checks.push_back(v); }
  void OnRoomLockedWaiting() override { ++locked_waiting; }
  void OnChatMsg(const ChatMsgInfo& m) override { chats.push_back(m); }
  void OnChatCheckeResult(uint32_t serial, uint32_t user, int8_t result) override {
    verdicts.push_back({serial, user, result});
  }
  void OnKnockUserNotify(uint32_t user, const char* display, const char* nick, int8_t online) override {
    // Joined into one text so that a test can compare the whole notice at once, for example "1002
    // bob Bob 1". std::to_string writes the int8_t as a number, where a stream would print it as a
    // character.
    knocks.push_back(std::to_string(user) + " " + display + " " + nick + " " + std::to_string(online));
  }
  void OnAllowKnockUserNotify(uint32_t user, int8_t allow) override {
    // Same idea as for the knocks: user id and decision, such as "1002 1" for let in.
    allows.push_back(std::to_string(user) + " " + std::to_string(allow));
  }
  void OnSendFileNotify(uint32_t src, _GUID& id, std::string& name, uint32_t size, uint32_t, uint16_t,
                        std::string& link) override {
    files.push_back({src, id, name, size, link});
  }
  void OnTransDataFileStatus(uint32_t src, uint32_t dst, _GUID& id, uint8_t state) override {
    file_states.push_back({src, dst, id, state});
  }
  void OnStartQuickRollCall(uint32_t src, const _GUID& id, uint32_t duration) override {
    roll_starts.push_back({src, id, duration});
  }
  void OnAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& id) override { roll_acks.push_back({src, dst, id}); }
  void OnStartVote(uint32_t src, const CVoteInfo& vote) override { started.push_back({src, vote}); }
  void OnVoteResult(uint32_t src, uint32_t id, int8_t give_up, const std::list<VoteItemResult>& a) override {
    answers.push_back({src, id, give_up, a});
  }
  void OnBrdVoteResult(uint32_t src, const CVoteInfo& vote) override { results.push_back({src, vote}); }
  void OnWndState(const std::vector<MeetingWndState>& states, int8_t valid, bool v3) override {
    layouts.push_back({states, valid, v3});
  }

  // These records are filled by brace lists in the callbacks, so the order of their members has to
  // match the order used there.
  struct Verdict {
    uint32_t serial, user;
    int8_t result;
  };
  struct File {
    uint32_t src;
    _GUID id;
    std::string name;
    uint32_t size;
    std::string link;
  };
  struct FileState {
    uint32_t src, dst;
    _GUID id;
    uint8_t state;
  };
  struct RollStart {
    uint32_t src;
    _GUID id;
    uint32_t duration;
  };
  struct RollAck {
    uint32_t src, dst;
    _GUID id;
  };
  struct Vote {
    uint32_t src;
    CVoteInfo vote;
  };
  struct Answer {
    uint32_t src, id;
    int8_t give_up;
    std::list<VoteItemResult> answers;
  };
  struct Layout {
    std::vector<MeetingWndState> states;
    int8_t valid;
    bool v3;
  };
  // Each list keeps its entries in the order they arrived and is not cleared, so a test can wait
  // for a size and then read by position.
  std::vector<uint8_t> locks;
  std::vector<int8_t> chat_checks;
  int locked_waiting = 0;
  std::vector<ChatMsgInfo> chats;
  std::vector<Verdict> verdicts;
  std::vector<std::string> knocks, allows;
  std::vector<File> files;
  std::vector<FileState> file_states;
  std::vector<RollStart> roll_starts;
  std::vector<RollAck> roll_acks;
  std::vector<Vote> started, results;
  std::vector<Answer> answers;
  std::vector<Layout> layouts;
};

// One participant: a session to the room role, the core's writer on it and
// its reader fed from it, on the test's thread.
class RoomClient {
 public:
  // `front_port`: the front server that hands out the room login's token.
  RoomClient(ISessionManager2* sessions, uint16_t front_port) : sessions_(sessions), front_port_(front_port) {
    // The writer sends and needs the session manager. frame_reader_ only takes received frames
    // apart, so it is set up for receiving alone.
    writer.Init(sessions);
    frame_reader_.InitReceiveOnly();
  }
  ~RoomClient() {
    // Events still queued at the close are taken and freed unread by the loop below. Without a
    // session that loop ends at once.
    if (session_) sessions_->CloseSession(session_);
    while (SESSION_EVENT* event = session_ ? sessions_->GetEvent(session_) : nullptr) sessions_->FreeEvent(session_, event);
  }

  bool Connect(uint16_t port) {
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    // The callback is what wakes WaitFor. Without it a wait would notice new events only at its
    // deadline.
    notify.pCallback = &OnNotify;
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    session_ = sessions_->CreateSession(link.c_str(), 0, kRoomOpsE2eRoomApp, &notify);
    if (session_ == 0) return false;
    writer.SetSessionID(session_);
    // created_ is set by Drain when the session's created event is read. False means the
    // connection was not up within the ten seconds.
    return WaitFor([&] { return created_; });
  }

  // The room login as the start-up writes it; the token is what the front
  // server hands out for this user and room.
  void SendLogin(uint32_t user, const char* name) {
    // Writes the request and returns without waiting for an answer. The tests of the locked room
    // depend on that, since a knocking user gets no login reply at first.
    TiXmlElement cmd("cmd");
    WXmlParser_SetCommand(&cmd, 6501);
    WXmlParser_SetVersion(&cmd, "1.4");
    WXmlParser_AddFieldValue(&cmd, "ClientType", 1);
    WXmlParser_AddFieldValue(&cmd, "TerminalType", 1);
    WXmlParser_AddFieldValue(&cmd, "RoomSrvNodeID", "room-srv-1");
    WXmlParser_AddFieldValue(&cmd, "RoomID", static_cast<int32_t>(kRoom));
    WXmlParser_AddFieldValue(&cmd, "UserID", static_cast<int32_t>(user));
    WXmlParser_AddFieldValue(&cmd, "UserName", name);
    WXmlParser_AddFieldValue(&cmd, "UserType", 1);
    // A token is fetched for each login, with the demo password built from the name: "bob" logs in
    // at the front with "bob-pw".
    const std::string token = meetingtest::AdmitAtFront(sessions_, front_port_, name, std::string(name) + "-pw", kRoom);
    WXmlParser_AddFieldValue(&cmd, "Token", token.c_str());
    WXmlParser_AddFieldValue(&cmd, "VerifyMode", 2);
    WXmlParser_AddFieldValue(&cmd, "RoomPassword", "board-pw");
    WXmlParser_AddFieldValue(&cmd, "LanCode", 0);
    TiXmlElement capability("Capability");
    WXmlParser_AddFieldValue(&capability, "Mode", 1);
    WXmlParser_AddFieldValue(&capability, "DownBitrate", 256000);
    cmd.InsertEndChild(capability);
    writer.Write(&cmd, session_);
  }
  bool Login(uint32_t user, const char* name) {
    SendLogin(user, name);
    // Only a result of 0 ends this wait early. A refusal leaves the condition false, so the call
    // runs to its deadline and then returns false.
    return WaitFor([&] { return login_result_ == 0; });
  }

  // Handles the session's events until `done` holds or the deadline passes.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWait) {
    // The steady clock keeps the limit right when the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(Wake().mutex);
        // The count is read before draining. Say it is 7 and a notify arrives during Drain: the
        // count becomes 8, the wait below sees a difference and returns at once. Read after Drain,
        // the 8 would look old and that event would lie unread until something else happened.
        seen = Wake().count;
      }
      Drain();
      if (done()) return true;
      std::unique_lock<std::mutex> hold(Wake().mutex);
      // The predicate also covers wake-ups without a cause. A notify meant for another client
      // passes it too and costs one needless Drain.
      if (!Wake().cv.wait_until(hold, deadline, [&] { return Wake().count != seen; })) {
        // The mutex is released before draining so that notifies can still get in. This last look
        // catches an event that came in right at the deadline.
        hold.unlock();
        Drain();
        return done();
      }
    }
  }

  // Holds the command numbers of all frames that could be parsed, including those the recorder has
  // no list for. Tests count arrivals and prove absences with it.
  std::vector<uint16_t> commands;  // every command received, in order
  int login_result() const { return login_result_; }
  CConfMsgProcessor writer;
  RoomOpsE2eRecorder recorder;

 private:
  void Drain() {
    while (SESSION_EVENT* event = sessions_->GetEvent(session_)) {
      if (event->nEventType == SESSION_EVENT_CREATED) created_ = true;
      if (event->nEventType == SESSION_EVENT_DATA) {
        // Both readers need the event's bytes, so the event is freed only after the two have run.
        // The number is noted first, so `commands` is already up to date when the recorder hears
        // of the message.
        Note(event->pData, event->nDataLen);
        reader_.ProcessMsg(session_, event->pData, event->nDataLen, &recorder);
      }
      sessions_->FreeEvent(session_, event);
    }
  }
  // The room login's reply is read by the start-up's reader, not these
  // commands': only its command number and result are taken here.
  void Note(const uint8_t* data, uint32_t length) {
    TiXmlElement cmd("cmd");
    uint16_t id = 0;
    // A frame that does not parse or carries no command number is left out of `commands`. The
    // core's reader still gets it.
    if (!frame_reader_.ParseFrame(data, length, &cmd) || !WXmlParser_GetCommand(&cmd, id)) return;
    commands.push_back(id);
    // 6601 is the reply to the room login 6501. This is the only place where login_result_
    // changes.
    if (id == 6601) login_result_ = conffield::Result(&cmd, "Result");
  }

  ISessionManager2* sessions_;
  uint16_t front_port_;
  // A second decoder beside reader_, used by Note alone to look at the command number.
  XmlMsgCodec frame_reader_;
  ConfMsgParser reader_;
  uint16_t session_ = 0;
  bool created_ = false;
  // -2 stands for no reply yet. The knock test relies on it to show that a waiting user has had no
  // answer.
  int login_result_ = -2;
};

// The service and the client framework are shared by the suite, while alice and bob are new for
// each test. What a test does to room 102, such as locking it, may meet the next one, so locks are
// undone.
class RoomOpsServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    room_port_ = meetingserver::FreeTcpPort();
    front_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    ASSERT_TRUE(server_->Start(ZORVEX_MEETING_SERVER_EXE, {"--front", std::to_string(front_port_), "--room",
                                                           std::to_string(room_port_), "--demo", ZORVEX_MEETING_DEMO}))
        << server_->output();
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_room_ops_e2eXXXXXX", client_, sessions_));
  }
  static void TearDownTestSuite() {
    // The clients of the last test are gone by now. The framework stops before the service, so no
    // session is in use when the process ends.
    meetingtest::StopClientFramework(client_, sessions_);
    meetingtest::StopServer(server_);
  }

  // Alice (the chair) and Bob in the room.
  void EnterBoth() {
    // The chair goes in first, so that Bob's arrival is news to her. The last step counts command
    // 6602: a chair alone in the room gets one, as KnockerThatLeavesIsForgotten checks, so the
    // second one is Bob's.
    ASSERT_TRUE(alice.Connect(room_port_));
    ASSERT_TRUE(alice.Login(kAlice, "alice"));
    ASSERT_TRUE(bob.Connect(room_port_));
    ASSERT_TRUE(bob.Login(kBob, "bob"));
    // Alice has heard of Bob's arrival: everything after it reaches him.
    ASSERT_TRUE(alice.WaitFor([&] { return std::count(alice.commands.begin(), alice.commands.end(), 6602) >= 2; }));
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline toolstest::ClientFramework* client_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  static inline uint16_t room_port_ = 0;
  static inline uint16_t front_port_ = 0;

  // These initialisers read the static members when GoogleTest makes the fixture for a test. That
  // is after SetUpTestSuite, so the session manager and the port are already set.
  RoomClient alice{sessions_, front_port_};
  RoomClient bob{sessions_, front_port_};
};

// The parts all differ from one another, so a part lost or swapped on the way shows up in the
// comparison.
constexpr _GUID kGuid = {0x0badcafe, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

LOGFONTA RoomOpsE2eFont() {
  LOGFONTA font;
  SetChatFontFaceName(font, "Noto Serif CJK 宋体");
  // A negative height checks that the sign survives the trip as text.
  font.lfHeight = -14;
  font.lfWidth = 6;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfUnderline = 1;
  font.lfStrikeOut = 0;
  font.lfCharSet = 134;
  return font;
}

TEST_F(RoomOpsServiceTest, ChatWithFontArrivesIntact) {
  EnterBoth();
  ChatMsgInfo message;
  message.dwSrcUserID = kAlice;
  message.dwDstUserID = kBob;
  message.nColor = 0x00FF8800;
  // The text covers letters of two, three and four bytes in UTF-8 and the characters XML has to
  // escape.
  message.strText = "Grüße, 会议 starts <now> & \"soon\" 🎉";
  message.font = RoomOpsE2eFont();
  ASSERT_EQ(alice.writer.WriteChatMsg(message), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.chats.empty(); }));
  const ChatMsgInfo& got = bob.recorder.chats.front();
  EXPECT_EQ(got.strText, message.strText);
  EXPECT_EQ(got.dwSrcUserID, kAlice);
  EXPECT_EQ(got.dwDstUserID, kBob);
  EXPECT_EQ(got.nColor, message.nColor);
  EXPECT_FALSE(got.bNeedCheck);
  // The font is optional in a message, so its presence is asserted before the fields are read
  // through it.
  ASSERT_TRUE(got.font.has_value());
  EXPECT_STREQ(got.font->lfFaceName, "Noto Serif CJK 宋体");
  EXPECT_EQ(got.font->lfHeight, -14);
  EXPECT_EQ(got.font->lfWidth, 6);
  EXPECT_EQ(got.font->lfWeight, 700);
  EXPECT_EQ(got.font->lfItalic, 1);
  EXPECT_EQ(got.font->lfUnderline, 1);
  EXPECT_EQ(got.font->lfCharSet, 134);

  // To everyone: the other participant gets it, the sender does not.
  ChatMsgInfo to_all;
  to_all.dwSrcUserID = kBob;
  // Destination 0 addresses the whole room.
  to_all.dwDstUserID = 0;
  to_all.strText = "привет всем";
  ASSERT_EQ(bob.writer.WriteChatMsg(to_all), 0);
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.chats.empty(); }));
  EXPECT_EQ(alice.recorder.chats.front().strText, "привет всем");
  // No font was set on this message, and none may be invented on the way.
  EXPECT_FALSE(alice.recorder.chats.front().font.has_value());
  // The one entry is Alice's earlier message. Bob's own is not added to it.
  EXPECT_EQ(bob.recorder.chats.size(), 1u);
}

TEST_F(RoomOpsServiceTest, ChatCheckHoldsMessagesForTheChair) {
  EnterBoth();
  ASSERT_EQ(alice.writer.WriteEnableMsgCheck(1), 0);
  // Bob is known to have heard of the check before he writes, so his message cannot overtake the
  // switch.
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.chat_checks.empty(); }));
  ChatMsgInfo message;
  message.dwSrcUserID = kBob;
  message.dwDstUserID = 0;
  message.strText = "may I?";
  ASSERT_EQ(bob.writer.WriteChatMsg(message), 0);
  // The chair gets it to check, marked as such.
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.chats.empty(); }));
  // A copy and not a reference: another message is added to the list further down, and the vector
  // may then move its elements.
  const ChatMsgInfo held = alice.recorder.chats.front();
  EXPECT_TRUE(held.bNeedCheck);
  EXPECT_EQ(held.strText, "may I?");
  // The held message goes back whole along with the verdict 1, so the service can tell which one
  // is meant.
  ASSERT_EQ(alice.writer.WriteChatMsgCheck(held, 1), 0);
  // The sender hears the verdict; the recipients get the message, cleared.
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.verdicts.empty(); }));
  // Bob's verdict names the message by the serial number the chair saw on it.
  EXPECT_EQ(bob.recorder.verdicts.front().serial, held.dwSerialNumber);
  EXPECT_EQ(bob.recorder.verdicts.front().user, kAlice);
  EXPECT_EQ(bob.recorder.verdicts.front().result, 1);
  // The message was for everyone, so Alice is also a recipient. She ends up with two entries: the
  // one to check and the released one.
  ASSERT_TRUE(alice.WaitFor([&] { return alice.recorder.chats.size() == 2; }));
  EXPECT_FALSE(alice.recorder.chats[1].bNeedCheck);
  EXPECT_EQ(alice.recorder.chats[1].strText, "may I?");
}

TEST_F(RoomOpsServiceTest, PollRoundTripWithCountedResult) {
  EnterBoth();
  CVoteInfo vote;
  vote.m_dwCreatorID = kAlice;
  vote.m_strName = "Offsite — où?";
  vote.m_strDesc = "Pick one per question";
  vote.m_nDura = 120;
  vote.m_bRemember = 1;
  // Two questions with three and two options, all counts 0. The first number of each is the
  // question's own id, not its place in the list.
  vote.m_lsItem = {{1, "Place", {{"Berg", 0}, {"See", 0}, {"Stadt", 0}}}, {2, "Days", {{"1", 0}, {"2", 0}}}};
  std::list<uint32_t> voters = {kBob};
  // The same `vote` is compared with Bob's copy afterwards, including its id, so it is not rebuilt
  // after this call.
  ASSERT_EQ(alice.writer.WriteStartVote(kAlice, voters, vote), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.started.empty(); }));
  const RoomOpsE2eRecorder::Vote& got = bob.recorder.started.front();
  EXPECT_EQ(got.src, kAlice);
  EXPECT_EQ(got.vote.m_dwVoteID, vote.m_dwVoteID);
  EXPECT_EQ(got.vote.m_strName, vote.m_strName);
  EXPECT_EQ(got.vote.m_strDesc, vote.m_strDesc);
  EXPECT_EQ(got.vote.m_nDura, 120);
  EXPECT_EQ(got.vote.m_bRemember, 1);
  EXPECT_EQ(got.vote.m_lsItem, vote.m_lsItem);

  // Bob answers: the second place, and both day options.
  const std::list<VoteItemResult> choice = {{0, {1}}, {1, {0, 1}}};
  // The choice names questions and options by position from 0. {0, {1}} is "See" under "Place",
  // whose id is 1, and {1, {0, 1}} takes both options of "Days".
  ASSERT_EQ(bob.writer.WriteVoteResult(kBob, kAlice, got.vote.m_dwVoteID, 0, choice), 0);
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.answers.empty(); }));
  const RoomOpsE2eRecorder::Answer& answer = alice.recorder.answers.front();
  EXPECT_EQ(answer.src, kBob);
  EXPECT_EQ(answer.id, vote.m_dwVoteID);
  EXPECT_EQ(answer.give_up, 0);
  EXPECT_EQ(answer.answers, choice);

  // The chair counts, as its window does, and broadcasts the result.
  CVoteInfo counted = vote;
  // One user was asked, as `voters` holds only Bob.
  counted.m_dwAllUserCount = 1;
  for (const RoomOpsE2eRecorder::Answer& a : alice.recorder.answers) {
    if (a.give_up) {
      // Giving up counts the user but none of the options, so such an answer skips the rest of the
      // loop.
      ++counted.m_dwGiveupUserCount;
      continue;
    }
    // Bob's answer raises option 1 of the first question and options 0 and 1 of the second, which
    // gives 0, 1, 0 and 1, 1. The at() calls throw on a position outside the lists, so a wrong
    // answer cannot write past them.
    ++counted.m_dwVotedUserCount;
    for (const VoteItemResult& r : a.answers)
      for (int sel : r.lsSel) ++counted.m_lsItem.at(r.nItem).lsOption.at(sel).dwSelectUserCount;
  }
  ASSERT_EQ(alice.writer.WriteBrdVoteResult(kAlice, voters, counted), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.results.empty(); }));
  const CVoteInfo& result = bob.recorder.results.front().vote;
  EXPECT_EQ(result.m_dwVoteID, vote.m_dwVoteID);
  EXPECT_EQ(result.GetAllUserCount(), 1u);
  EXPECT_EQ(result.GetVotedUserCount(), 1u);
  EXPECT_EQ(result.GetGiveupUserCount(), 0u);
  // The poll was started with 1 here. The flag is not part of what the result brings, so it reads
  // 0.
  EXPECT_EQ(result.m_bRemember, 0);
  // Asserted because the lines below index into the list.
  ASSERT_EQ(result.m_lsItem.size(), 2u);
  const std::vector<uint32_t> place = {result.m_lsItem[0].lsOption[0].dwSelectUserCount,
                                       result.m_lsItem[0].lsOption[1].dwSelectUserCount,
                                       result.m_lsItem[0].lsOption[2].dwSelectUserCount};
  EXPECT_EQ(place, (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_EQ(result.m_lsItem[1].lsOption[0].dwSelectUserCount, 1u);
  EXPECT_EQ(result.m_lsItem[1].lsOption[1].dwSelectUserCount, 1u);
}

TEST_F(RoomOpsServiceTest, RollCallAndFileOffer) {
  EnterBoth();
  // The id ties the answer to the call: Bob sends the same one back, and Alice must receive it
  // unchanged.
  ASSERT_EQ(alice.writer.WriteStartQuickRollCall(kAlice, {kBob}, kGuid, 30), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.roll_starts.empty(); }));
  EXPECT_EQ(bob.recorder.roll_starts.front().src, kAlice);
  EXPECT_EQ(bob.recorder.roll_starts.front().id, kGuid);
  EXPECT_EQ(bob.recorder.roll_starts.front().duration, 30u);
  ASSERT_EQ(bob.writer.WriteAckQuickRollCall(kBob, kAlice, kGuid), 0);
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.roll_acks.empty(); }));
  EXPECT_EQ(alice.recorder.roll_acks.front().src, kBob);
  EXPECT_EQ(alice.recorder.roll_acks.front().dst, kAlice);
  EXPECT_EQ(alice.recorder.roll_acks.front().id, kGuid);

  std::list<uint32_t> to = {kBob};
  // Only the offer travels: no file is opened, and the name and size are plain values. The name
  // has a space and an umlaut to test the encoding.
  ASSERT_EQ(alice.writer.WriteSendFileInfo(to, kGuid, "Bericht März.pdf", 123456, 99, 35, "TCP:127.0.0.1:1;"), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.files.empty(); }));
  EXPECT_EQ(bob.recorder.files.front().src, kAlice);
  EXPECT_EQ(bob.recorder.files.front().id, kGuid);
  EXPECT_EQ(bob.recorder.files.front().name, "Bericht März.pdf");
  EXPECT_EQ(bob.recorder.files.front().size, 123456u);
  // The state goes back to the sender of the offer under the file's id, and the 2 must arrive as
  // it was written.
  ASSERT_EQ(bob.writer.WriteTransDataReceiveInfo(kBob, kAlice, kGuid, 2), 0);
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.file_states.empty(); }));
  EXPECT_EQ(alice.recorder.file_states.front().src, kBob);
  EXPECT_EQ(alice.recorder.file_states.front().state, 2);
}

TEST_F(RoomOpsServiceTest, KnockOnALockedRoom) {
  struct Case {
    const char* name;
    int8_t allow;
  };
  // Both cases use the same room of the same service, one after the other, so each must leave the
  // room unlocked and empty of its own clients.
  for (const Case& c : {Case{"let in", 1}, Case{"turned away", 0}}) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that each case starts with empty recorders. The fixture's own alice
    // and bob stay unconnected in this test.
    RoomClient chair(sessions_, front_port_);
    RoomClient knocker(sessions_, front_port_);
    ASSERT_TRUE(chair.Connect(room_port_));
    ASSERT_TRUE(chair.Login(kAlice, "alice"));
    ASSERT_EQ(chair.writer.WriteRoomLock(1), 0);
    // The echo shows that the lock is in force before Bob tries to enter.
    ASSERT_TRUE(chair.WaitFor([&] { return !chair.recorder.locks.empty(); }));
    EXPECT_EQ(chair.recorder.locks.front(), 1);

    ASSERT_TRUE(knocker.Connect(room_port_));
    // SendLogin and not Login, because Login would wait for a success that cannot come until the
    // chair decides.
    knocker.SendLogin(kBob, "bob");
    ASSERT_TRUE(knocker.WaitFor([&] { return knocker.recorder.locked_waiting == 1; }));
    ASSERT_TRUE(chair.WaitFor([&] { return !chair.recorder.knocks.empty(); }));
    // User id, display name, nick name and the online mark, joined by the recorder.
    EXPECT_EQ(chair.recorder.knocks.front(), "1002 bob Bob 1");
    EXPECT_EQ(knocker.login_result(), -2);  // no login reply while waiting

    ASSERT_EQ(chair.writer.WriteAllowKnockNotify(kBob, c.allow), 0);
    const std::string decision = "1002 " + std::to_string(c.allow);
    ASSERT_TRUE(knocker.WaitFor([&] { return !knocker.recorder.allows.empty(); }));
    EXPECT_EQ(knocker.recorder.allows.front(), decision);
    ASSERT_TRUE(chair.WaitFor([&] { return !chair.recorder.allows.empty(); }));
    EXPECT_EQ(chair.recorder.allows.front(), decision);
    if (c.allow) {
      // Bob does not log in a second time: the request he already sent is completed by the chair's
      // decision.
      ASSERT_TRUE(knocker.WaitFor([&] { return knocker.login_result() == 0; }));
    } else {
      // Turned away: no login follows (a short wait only; nothing is due).
      EXPECT_FALSE(knocker.WaitFor([&] { return knocker.login_result() != -2; }, std::chrono::milliseconds(300)));
    }
    // The next case starts with a login of the chair, which a room left locked would get in the
    // way of.
    ASSERT_EQ(chair.writer.WriteRoomLock(0), 0);
    ASSERT_TRUE(chair.WaitFor([&] { return chair.recorder.locks.size() == 2; }));
  }
}

TEST_F(RoomOpsServiceTest, KnockerThatLeavesIsForgotten) {
  RoomClient chair(sessions_, front_port_);
  ASSERT_TRUE(chair.Connect(room_port_));
  ASSERT_TRUE(chair.Login(kAlice, "alice"));
  ASSERT_EQ(chair.writer.WriteRoomLock(1), 0);
  ASSERT_TRUE(chair.WaitFor([&] { return !chair.recorder.locks.empty(); }));
  // The service's output grows over the whole suite. Remembering its length here keeps the search
  // below from matching a line of an earlier test.
  const size_t mark = server_->output().size();
  {
    // The inner scope ends the knocker while he is still waiting: his destructor closes the
    // session, and no logout is written.
    RoomClient knocker(sessions_, front_port_);
    ASSERT_TRUE(knocker.Connect(room_port_));
    knocker.SendLogin(kBob, "bob");
    ASSERT_TRUE(chair.WaitFor([&] { return !chair.recorder.knocks.empty(); }));
  }
  // The chair may answer only after the service has noticed the departure, otherwise the answer
  // could still find Bob waiting.
  ASSERT_TRUE(server_->WaitFor("knocking session", 10000, mark)) << server_->output().substr(mark);
  // The answer finds nobody waiting: no notice, and the room stays as it
  // was (the lock's echo comes after anything the answer could cause).
  ASSERT_EQ(chair.writer.WriteAllowKnockNotify(kBob, 1), 0);
  ASSERT_EQ(chair.writer.WriteRoomLock(0), 0);
  ASSERT_TRUE(chair.WaitFor([&] { return chair.recorder.locks.size() == 2; }));
  EXPECT_TRUE(chair.recorder.allows.empty());
  // The single 6602 belongs to the chair's own entry. A second would mean that Bob was let in
  // after all.
  EXPECT_EQ(std::count(chair.commands.begin(), chair.commands.end(), 6602), 1);
}

TEST_F(RoomOpsServiceTest, ChairLayoutReachesTheAttendee) {
  EnterBoth();
  // The fields mostly hold different values, so a mix-up between the data, video and full-screen
  // parts would show when the states are compared.
  MeetingWndState main;
  main.nLayoutMode = 2;
  main.vFullIDs = {1};
  main.nFullStyle = 1;
  main.dataArea.nUserData = 0;
  main.dataArea.lsBlock = {{0, 3, 77, 0}};
  main.videoArea.nUserData = 4;
  // The blocks keep user ids in a signed field, hence the casts. The order of the two blocks is
  // part of what is compared.
  main.videoArea.lsBlock = {{1, 6, static_cast<int32_t>(kBob), 0}, {0, 6, static_cast<int32_t>(kAlice), 1}};
  main.fullData = {0, 6, static_cast<int32_t>(kAlice), 1};
  MeetingWndState second;
  // The second screen sets little beyond its id and mode, so the comparison also covers fields
  // left at their defaults.
  second.bScreenID = 1;
  second.nLayoutMode = 3;
  ASSERT_EQ(alice.writer.WriteWndState(std::vector<MeetingWndState>{main, second}, 1), 0);
  ASSERT_TRUE(bob.WaitFor([&] { return !bob.recorder.layouts.empty(); }));
  const RoomOpsE2eRecorder::Layout& got = bob.recorder.layouts.front();
  EXPECT_TRUE(got.v3);
  EXPECT_EQ(got.valid, 1);
  // Asserted first because the next two lines index the list. Both screens must arrive in one
  // message and in the order sent.
  ASSERT_EQ(got.states.size(), 2u);
  EXPECT_EQ(got.states[0], main);
  EXPECT_EQ(got.states[1], second);

  // An attendee's layout is not imposed on anybody: a chat Bob sends after
  // it reaches Alice with no layout before it.
  ASSERT_EQ(bob.writer.WriteWndState(second, 1), 0);
  ChatMsgInfo after;
  after.dwSrcUserID = kBob;
  after.dwDstUserID = kAlice;
  after.strText = "done";
  // A missing message cannot be waited for, so this chat serves as a marker: it is written after
  // the layout on the same session, and once Alice has it, a layout passed on to her would have
  // come before it.
  ASSERT_EQ(bob.writer.WriteChatMsg(after), 0);
  ASSERT_TRUE(alice.WaitFor([&] { return !alice.recorder.chats.empty(); }));
  EXPECT_TRUE(alice.recorder.layouts.empty());
}

}  // namespace
