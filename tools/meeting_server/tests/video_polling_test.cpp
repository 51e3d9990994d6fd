// Video polling in the room role: the control lines, the turns on a test
// clock as the conference core's reader takes them, and the reader of the
// control lines on a real pipe.
#include "tools/meeting_server/video_polling.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/roomops/room_ops_reader.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/tests/room_login_text.h"

namespace {

using meetingserver::ControlCommand;
using meetingserver::ParseControlLine;
using meetingserver::PollingPlan;
using std::chrono::milliseconds;

TEST(VideoPollingControlTest, LinesAreReadOrRefused) {
  struct Case {
    const char* line;
    bool ok;
    ControlCommand::Kind kind;
    PollingPlan plan;
  };
  const Case cases[] = {
      {"poll 101 1 0 2000", true, ControlCommand::kStartPolling, {101, 1, 0, 2000, {}}},
      {"  poll\t101 255 63 3600000 1002 1001 1002 ", true, ControlCommand::kStartPolling,
       {101, 255, 63, 3600000, {1002, 1001, 1002}}},
      {"poll 4294967295 7 2 1000 4294967295", true, ControlCommand::kStartPolling, {4294967295u, 7, 2, 1000, {4294967295u}}},
      {"endpoll 101 3", true, ControlCommand::kEndPolling, {101, 3, 0, 0, {}}},
      // Out of range, malformed or unknown: refused with a reason.
      {"poll 101 1 0 999", false, {}, {}},
      {"poll 101 1 0 3600001", false, {}, {}},
      {"poll 101 0 0 2000", false, {}, {}},
      {"poll 101 256 0 2000", false, {}, {}},
      {"poll 101 1 64 2000", false, {}, {}},
      {"poll 0 1 0 2000", false, {}, {}},
      {"poll 4294967296 1 0 2000", false, {}, {}},
      {"poll 101 1 0 2000 0", false, {}, {}},
      {"poll 101 1 0 2000 -5", false, {}, {}},
      {"poll 101 1 0 2000 12x", false, {}, {}},
      {"poll 101 1 +0 2000", false, {}, {}},
      {"poll 101 1 0", false, {}, {}},
      {"endpoll 101", false, {}, {}},
      {"endpoll 101 1 2", false, {}, {}},
      {"POLL 101 1 0 2000", false, {}, {}},
      {"", false, {}, {}},
      {"   ", false, {}, {}},
  };
  for (const Case& c : cases) {
    ControlCommand got;
    std::string why;
    ASSERT_EQ(ParseControlLine(c.line, &got, &why), c.ok) << '"' << c.line << "\" " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(got.plan.room, c.plan.room) << c.line;
    EXPECT_EQ(got.plan.id, c.plan.id) << c.line;
    EXPECT_EQ(got.plan.position, c.plan.position) << c.line;
    EXPECT_EQ(got.plan.interval_ms, c.plan.interval_ms) << c.line;
    EXPECT_EQ(got.plan.users, c.plan.users) << c.line;
  }
  // More users than a slot takes.
  std::string many = "poll 101 1 0 2000";
  for (int i = 0; i < 1001; ++i) many += " 7";
  ControlCommand got;
  std::string why;
  EXPECT_FALSE(ParseControlLine(many, &got, &why));
}

// What the conference core's reader makes of the room's messages.
struct States : IRoomOpsCallback {
  void OnVideoPollingStateNotify(const VideoPollingState& state) override { got.push_back(state); }
  std::vector<VideoPollingState> got;
};

VideoPollingState State(uint8_t op, uint32_t current, uint32_t next, uint8_t id = 3, uint8_t pos = 1,
                        uint32_t interval = 2500) {
  VideoPollingState s;
  s.bID = id;
  s.bOperation = op;
  s.bWndPos = pos;
  s.dwInterval = interval;
  s.dwCurUserID = current;
  s.dwNextUserID = next;
  return s;
}

std::string Print(const VideoPollingState& s) {
  return "id " + std::to_string(s.bID) + " op " + std::to_string(s.bOperation) + " pos " + std::to_string(s.bWndPos) +
         " screen " + std::to_string(s.bScreen) + " interval " + std::to_string(s.dwInterval) + " current " +
         std::to_string(s.dwCurUserID) + " next " + std::to_string(s.dwNextUserID);
}

class VideoPollingRoomTest : public ::testing::Test {
 protected:
  VideoPollingRoomTest() {
    demo.users = {{"alice", "a", "Alice", 1001}, {"bob", "b", "Bob", 1002}, {"carol", "c", "Carol", 1003},
                  {"dave", "d", "Dave", 1004}};
    demo.rooms.push_back(DemoRoom{101, "Lobby", 11, 0, "rn", "rs", "", 1001});
    demo.rooms.push_back(DemoRoom{103, "Open", 11, 0, "rn", "rs", "", 0});
    Enter(1, 101, 1001);
    Enter(2, 101, 1002);
    Enter(3, 101, 1003);
    Enter(4, 103, 1004);  // another room: never told of room 101's slots
    Taken();
  }
  void Enter(uint16_t session, uint32_t room, uint32_t user) {
    const std::string text = meetingtest::RoomLoginText(room, user, tokens.Issue(user, room), "");
    TiXmlElement cmd("cmd");
    ASSERT_NE(WXmlParser_LoadCommand(&cmd, text.c_str(), static_cast<int>(text.size())), nullptr);
    std::vector<std::unique_ptr<TiXmlElement>> replies;
    role.OnCommand(session, cmd, replies);
  }
  std::vector<MeetingRole::Outgoing> Taken() {
    std::vector<MeetingRole::Outgoing> out;
    role.TakeOutgoing(out);
    return out;
  }
  // The polling states the room sent since the last look, one per
  // participant told, read as the participant's core reads them; every
  // participant of room 101 must have been told the same.
  std::vector<std::string> Told(std::vector<uint16_t> sessions = {1, 2, 3}) {
    std::map<uint16_t, std::vector<std::string>> by_session;
    for (const auto& o : Taken()) {
      uint16_t id = 0;
      EXPECT_TRUE(WXmlParser_GetCommand(o.cmd.get(), id));
      States states;
      EXPECT_TRUE(roomops::ReadRoomCommand(id, *o.cmd, states)) << id;
      for (const auto& s : states.got) by_session[o.session].push_back(Print(s));
    }
    std::vector<std::string> first = by_session.empty() ? std::vector<std::string>{} : by_session.begin()->second;
    std::vector<uint16_t> told;
    for (const auto& [session, lines] : by_session) {
      told.push_back(session);
      EXPECT_EQ(lines, first) << "session " << session;
    }
    if (!by_session.empty()) {
      EXPECT_EQ(told, sessions);
    }
    return first;
  }
  std::optional<std::chrono::steady_clock::time_point> At(int ms) { return role.OnWake(t0 + milliseconds(ms)); }

  DemoData demo;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  RoomTokens tokens{std::chrono::minutes(10), [this] { return t0; }};
  RoomRole role{demo, 11, "TCP:127.0.0.1:1;", tokens};
};

using Lines = std::vector<std::string>;

TEST_F(VideoPollingRoomTest, TheRoomsParticipantsTakeTurnsOnTheIntervalAndTheSlotEnds) {
  EXPECT_FALSE(At(0).has_value()) << "no slot runs yet";
  role.StartVideoPolling({101, 3, 1, 2500, {}}, t0);
  EXPECT_EQ(Told(), Lines{Print(State(1, 1001, 1002))});
  // Never before the interval is over, and at its end the next one.
  EXPECT_EQ(At(2499), t0 + milliseconds(2500));
  EXPECT_EQ(Told(), Lines{});
  EXPECT_EQ(At(2500), t0 + milliseconds(5000));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1002, 1003))});
  // A late wake-up shows one turn only, and the next is a whole interval on.
  EXPECT_EQ(At(9000), t0 + milliseconds(11500));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1003, 1001))});
  EXPECT_EQ(At(11500), t0 + milliseconds(14000));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1001, 1002))});
  // Bob leaves: his turn is skipped.
  role.OnClosed(2);
  Taken();
  At(14000);
  EXPECT_EQ(Told({1, 3}), Lines{Print(State(1, 1003, 1001))});
  // The end goes to everyone in the room, naming who was shown; then
  // nothing more, and no wake-up is wanted.
  EXPECT_TRUE(role.EndVideoPolling(101, 3));
  EXPECT_EQ(Told({1, 3}), Lines{Print(State(2, 1003, 0))});
  EXPECT_FALSE(At(30000).has_value());
  EXPECT_EQ(Told({1, 3}), Lines{});
  EXPECT_FALSE(role.EndVideoPolling(101, 3));
}

TEST_F(VideoPollingRoomTest, NamedUsersInTheirOrderSkippingThoseAwayAndSlotsApart) {
  // 9999 is in no room and dave is in another: both are skipped.
  role.StartVideoPolling({101, 1, 0, 1000, {1003, 9999, 1004, 1001}}, t0);
  EXPECT_EQ(Told(), Lines{Print(State(1, 1003, 1001, 1, 0, 1000))});
  // A second slot on its own interval, apart from the first.
  role.StartVideoPolling({101, 2, 5, 3000, {1002}}, t0 + milliseconds(500));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1002, 1002, 2, 5, 3000))});
  EXPECT_EQ(At(1000), t0 + milliseconds(2000));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1001, 1003, 1, 0, 1000))});
  EXPECT_EQ(At(2000), t0 + milliseconds(3000));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1003, 1001, 1, 0, 1000))});
  EXPECT_EQ(At(3500), t0 + milliseconds(4500));
  EXPECT_EQ(Told(), (Lines{Print(State(1, 1001, 1003, 1, 0, 1000)), Print(State(1, 1002, 1002, 2, 5, 3000))}));
  // Starting a running slot again begins it anew.
  role.StartVideoPolling({101, 1, 0, 1000, {1002, 1003}}, t0 + milliseconds(3600));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1002, 1003, 1, 0, 1000))});
  // Ending one leaves the other running.
  EXPECT_TRUE(role.EndVideoPolling(101, 2));
  EXPECT_EQ(Told(), Lines{Print(State(2, 1002, 0, 2, 5, 3000))});
  EXPECT_EQ(At(4600), t0 + milliseconds(5600));
  EXPECT_EQ(Told(), Lines{Print(State(1, 1003, 1002, 1, 0, 1000))});
}

TEST_F(VideoPollingRoomTest, ASlotWithNobodyInTheRoomTellsNothingUntilSomeoneComes) {
  role.StartVideoPolling({101, 4, 2, 1000, {1004, 9999}}, t0);
  EXPECT_EQ(Told(), Lines{});
  EXPECT_EQ(At(1000), t0 + milliseconds(2000));
  EXPECT_EQ(Told(), Lines{});
  // Dave moves into room 101 (a new session; his old one closes).
  role.OnClosed(4);
  Enter(5, 101, 1004);
  Taken();
  At(2000);
  EXPECT_EQ(Told({1, 2, 3, 5}), Lines{Print(State(1, 1004, 1004, 4, 2, 1000))});
  // A slot in an unknown room sends nothing and is ended like any.
  role.StartVideoPolling({999, 1, 0, 1000, {}}, t0);
  EXPECT_EQ(Told(), Lines{});
  EXPECT_TRUE(role.EndVideoPolling(999, 1));
}

// ---- the reader of the control lines, on a real pipe

class ControlPipe {
 public:
  ControlPipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    reader_ = std::make_unique<meetingserver::ControlReader>(
        fds_[0], [this](std::string line) { Add(lines_, std::move(line)); },
        [this](std::string why) { Add(refused_, std::move(why)); });
    EXPECT_TRUE(reader_->Start());
  }
  ~ControlPipe() {
    reader_.reset();
    CloseWriter();
    close(fds_[0]);
  }
  void Write(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // Until `lines` lines and `refused` refusals came (10 s at most).
  bool WaitFor(size_t lines, size_t refused) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(10),
                        [&] { return lines_.size() >= lines && refused_.size() >= refused; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  std::vector<std::string> refused() {
    std::lock_guard<std::mutex> hold(mutex_);
    return refused_;
  }
  meetingserver::ControlReader& reader() { return *reader_; }

 private:
  void Add(std::vector<std::string>& to, std::string text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      to.push_back(std::move(text));
    }
    cv_.notify_all();
  }
  int fds_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_, refused_;
  std::unique_ptr<meetingserver::ControlReader> reader_;
};

TEST(ControlReaderTest, WholeLinesInWhateverPiecesTheyCome) {
  ControlPipe pipe;
  pipe.Write("poll 101 1 0 2000\nendpo");
  ASSERT_TRUE(pipe.WaitFor(1, 0));
  pipe.Write("ll 101 1\r\n\n");
  // Too long a line is refused once and skipped to its end.
  pipe.Write("poll " + std::string(meetingserver::ControlReader::kMaxLine, '7'));
  pipe.Write(std::string(3000, '7') + "\nnext\n");
  ASSERT_TRUE(pipe.WaitFor(4, 1));
  // The input's end gives a last line without its line end, and ends the
  // reading.
  pipe.Write("last");
  pipe.CloseWriter();
  ASSERT_TRUE(pipe.WaitFor(5, 1));
  EXPECT_EQ(pipe.lines(), (std::vector<std::string>{"poll 101 1 0 2000", "endpoll 101 1", "", "next", "last"}));
  ASSERT_EQ(pipe.refused().size(), 1u);
  EXPECT_NE(pipe.refused()[0].find("longer than 4096"), std::string::npos) << pipe.refused()[0];
}

TEST(ControlReaderTest, StopEndsAReaderWaitingForInput) {
  ControlPipe pipe;
  pipe.Write("one\n");
  ASSERT_TRUE(pipe.WaitFor(1, 0));
  // The writer stays open: the reader waits for more, and Stop ends it.
  pipe.reader().Stop();
  pipe.Write("two\n");
  EXPECT_EQ(pipe.lines(), std::vector<std::string>{"one"});
}

}  // namespace
