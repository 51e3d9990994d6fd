// A participant's camera channels as the windows reach them: the adaptor
// over a real CVideoChannelManager, its copies to and from the user record,
// the stop commands it writes through the real room command writer, and
// what it does before it holds a manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/adaptors/video_channel_mgr_adaptor.h"
#include "app/models/tests/log_capture.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using zvadaptors::VideoChannelMgrAdaptor;
using zvmodels::VideoChannelObj;

VideoChannel Channel(uint8_t id, const char* name, uint8_t state, uint8_t recv) {
  VideoChannel v;
  v.nCapDevIndex = id;
  v.nOperation = 1;
  v.bID = id;
  v.bState = state;
  v.bHasVideo = 1;
  v.bRecvVideo = recv;
  v.strName = name;
  return v;
}

VideoChannelObj Obj(uint8_t id, const char* name) {
  VideoChannelObj obj;
  obj.nCapDevIndex = 40 + id;
  obj.nOperation = 2;
  obj.bID = id;
  obj.bState = 1;
  obj.bHasVideo = 1;
  obj.strName = name;
  return obj;
}

class VideoChannelMgrAdaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user record as the core holds it: channels 0 (sent, received),
    // 2 (sent) and 5 (idle), on virtual device 1.
    user_.AddChannel(Channel(0, "Front", 2, 1));
    user_.AddChannel(Channel(2, "Side", 2, 0));
    user_.AddChannel(Channel(5, "Desk", 0, 0));
    user_.SetCurVirtualDev(1);
    ASSERT_TRUE(zvadaptors::videoChannelMgrToObj(&user_, &adaptor_));
  }
  bool Logged(const std::string& part) const { return log_.Contains(part); }

  zvmodels::testing::LogCapture log_;
  CVideoChannelManager user_;
  VideoChannelMgrAdaptor adaptor_;
};

TEST_F(VideoChannelMgrAdaptorTest, QueriesAnswerFromTheUsersTable) {
  EXPECT_TRUE(adaptor_.isRecvVideo(0));
  EXPECT_FALSE(adaptor_.isRecvVideo(2));
  EXPECT_FALSE(adaptor_.isRecvVideo(9));
  EXPECT_TRUE(adaptor_.isRecvVideo());
  EXPECT_TRUE(adaptor_.hasStateDone());
  EXPECT_TRUE(adaptor_.hasVideo());
  EXPECT_EQ(adaptor_.getChannelCount(), 3u);
  EXPECT_EQ(adaptor_.getChannelState(2), 2);
  EXPECT_EQ(adaptor_.getChannelState(9), CVideoChannelManager::kNoState);
  EXPECT_EQ(adaptor_.getCurVirtualDev(), 1);

  const zvmodels::VideoChannelDictionary map = adaptor_.getChannelMap();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(0).strName, "Front");
  EXPECT_EQ(map.at(2).bState, 2);
  EXPECT_EQ(map.at(5).strName, "Desk");

  VideoChannelObj obj = Obj(9, "previous");
  ASSERT_TRUE(adaptor_.getChannel(5, &obj));
  EXPECT_EQ(obj.strName, "Desk");
  EXPECT_EQ(obj.bID, 5);
  // A missing channel leaves the object blank, not holding channel 5.
  EXPECT_FALSE(adaptor_.getChannel(9, &obj));
  EXPECT_EQ(obj, VideoChannelObj{});
  EXPECT_FALSE(adaptor_.getChannel(5, nullptr));
}

TEST_F(VideoChannelMgrAdaptorTest, ChangesReachTheAdaptorsCopyOnlyUntilCopiedBack) {
  // Adding under an existing id replaces that channel.
  VideoChannelObj side = Obj(2, "Side (new)");
  ASSERT_TRUE(adaptor_.addChannel(&side));
  EXPECT_EQ(adaptor_.getChannelCount(), 3u);
  EXPECT_EQ(adaptor_.getChannelMap().at(2).strName, "Side (new)");
  // Modifying a missing channel adds nothing.
  VideoChannelObj ghost = Obj(7, "ghost");
  EXPECT_FALSE(adaptor_.motifyChannel(7, &ghost));
  EXPECT_EQ(adaptor_.getChannelCount(), 3u);
  VideoChannelObj desk = Obj(5, "Desk (moved)");
  EXPECT_TRUE(adaptor_.motifyChannel(5, &desk));
  // Without an object the channel keeps its record instead of going blank.
  EXPECT_FALSE(adaptor_.motifyChannel(5, nullptr));
  EXPECT_FALSE(adaptor_.addChannel(nullptr));
  EXPECT_EQ(adaptor_.getChannelMap().at(5).strName, "Desk (moved)");

  EXPECT_TRUE(adaptor_.setChannelState(0, 1));
  EXPECT_FALSE(adaptor_.setChannelState(9, 1));
  EXPECT_TRUE(adaptor_.setChannelDevIndex(0, -2));
  EXPECT_FALSE(adaptor_.setChannelDevIndex(9, -2));
  adaptor_.rmvChannel(2);
  adaptor_.operateAllChannel(1);
  adaptor_.setCurVirtualDev(4);
  EXPECT_FALSE(adaptor_.hasStateDone());

  // The user record is untouched until the conversion copies back.
  EXPECT_EQ(user_.GetChannelCount(), 3u);
  EXPECT_EQ(user_.GetCurVirtualDev(), 1);
  ASSERT_TRUE(zvadaptors::videoChannelMgrFromObj(&adaptor_, &user_));
  EXPECT_EQ(user_, *adaptor_.videoChannelManager());
  EXPECT_EQ(user_.GetCurVirtualDev(), 4);
  VideoChannel front;
  ASSERT_TRUE(user_.GetChannel(0, front));
  EXPECT_EQ(front.bState, 1);
  EXPECT_EQ(front.nCapDevIndex, -2);

  adaptor_.clear();
  EXPECT_FALSE(adaptor_.hasVideo());
  EXPECT_TRUE(adaptor_.getChannelMap().empty());
  // Copying an adaptor's manager onto itself changes nothing.
  ASSERT_TRUE(zvadaptors::videoChannelMgrFromObj(&adaptor_, adaptor_.videoChannelManager()));
  EXPECT_EQ(adaptor_.getCurVirtualDev(), 4);
}

// A manager that reports its own destruction.
class CountedManager : public CVideoChannelManager {
 public:
  explicit CountedManager(int* destroyed) : destroyed_(destroyed) {}
  ~CountedManager() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST_F(VideoChannelMgrAdaptorTest, TheAdaptorOwnsItsManager) {
  int destroyed = 0;
  {
    VideoChannelMgrAdaptor adaptor;
    adaptor.setVideoChannelManager(std::make_unique<CountedManager>(&destroyed));
    adaptor.setVideoChannelManager(std::make_unique<CountedManager>(&destroyed));
    EXPECT_EQ(destroyed, 1);  // the one replaced
    // A user conversion replaces it again with a copy of the record.
    ASSERT_TRUE(zvadaptors::videoChannelMgrToObj(&user_, &adaptor));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(adaptor.getChannelCount(), 3u);
    adaptor.setVideoChannelManager(std::make_unique<CountedManager>(&destroyed));
  }
  EXPECT_EQ(destroyed, 3);  // gone with the adaptor
}

// Before the user conversion gave it a manager every query answers
// "nothing" and every change is refused, logged, never a crash.
TEST_F(VideoChannelMgrAdaptorTest, WithoutAManagerQueriesAnswerNothingAndChangesAreRefused) {
  VideoChannelMgrAdaptor empty;
  VideoChannelObj obj = Obj(3, "stale");
  EXPECT_FALSE(empty.isRecvVideo(0));
  EXPECT_FALSE(empty.isRecvVideo());
  EXPECT_FALSE(empty.hasStateDone());
  EXPECT_FALSE(empty.hasVideo());
  EXPECT_EQ(empty.getChannelCount(), 0u);
  EXPECT_EQ(empty.getChannelState(0), CVideoChannelManager::kNoState);
  EXPECT_EQ(empty.getCurVirtualDev(), CVideoChannelManager::kNoVirtualDev);
  EXPECT_TRUE(empty.getChannelMap().empty());
  EXPECT_FALSE(empty.getChannel(3, &obj));
  EXPECT_EQ(obj, VideoChannelObj{});
  EXPECT_FALSE(empty.addChannel(&obj));
  EXPECT_FALSE(empty.motifyChannel(3, &obj));
  EXPECT_FALSE(empty.setChannelState(3, 2));
  EXPECT_FALSE(empty.setChannelDevIndex(3, 1));
  EXPECT_FALSE(empty.clearStateDone(7));
  empty.rmvChannel(3);
  empty.clear();
  empty.setCurVirtualDev(2);
  EXPECT_EQ(empty.videoChannelManager(), nullptr);
  EXPECT_TRUE(Logged("VideoChannelMgrAdaptor::addChannel: no channel manager yet"));

  // Copying back an adaptor without a manager keeps the user's record.
  const CVideoChannelManager before = user_;
  EXPECT_FALSE(zvadaptors::videoChannelMgrFromObj(&empty, &user_));
  EXPECT_EQ(user_, before);
  EXPECT_EQ(user_.GetCurVirtualDev(), 1);
  EXPECT_FALSE(zvadaptors::videoChannelMgrFromObj(nullptr, &user_));
  EXPECT_FALSE(zvadaptors::videoChannelMgrToObj(nullptr, &empty));
  EXPECT_FALSE(zvadaptors::videoChannelMgrToObj(&user_, nullptr));
  EXPECT_EQ(empty.videoChannelManager(), nullptr);
}

class ClearStateDoneTest : public VideoChannelMgrAdaptorTest {
 protected:
  void SetUp() override {
    VideoChannelMgrAdaptorTest::SetUp();
    ASSERT_TRUE(writer_.Init(&sessions_));
    writer_.SetSessionID(9);
    ASSERT_TRUE(reader_.InitReceiveOnly());
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> texts;
    for (const auto& sent : sessions_.sent) {
      const char* text = nullptr;
      uint32_t length = 0;
      if (!reader_.UnpackFrame(sent.frame.data(), static_cast<uint32_t>(sent.frame.size()), &text, &length))
        texts.emplace_back("<unreadable>");
      else
        texts.emplace_back(text, length);
    }
    return texts;
  }
  meetingtest::RecordingSessions sessions_;
  CConfMsgProcessor writer_;
  XmlMsgCodec reader_;
};

TEST_F(ClearStateDoneTest, StopsEverySentChannelOfTheUserThroughTheRoomWriter) {
  struct Case {
    uint64_t user;
    bool written;
  } cases[] = {
      {7, true},
      {0xFFFFFFFFull, true},
      // Cut to 32 bits these would stop user 7's or user 0's channels.
      {(uint64_t{1} << 32) + 7, false},
      {uint64_t{1} << 32, false},
      {std::numeric_limits<uint64_t>::max(), false},
  };
  adaptor_.setRoomMsgWriter(&writer_);
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    if (c.written) {
      // What the core writes itself for that user's sent channels 0 and 2.
      sessions_.sent.clear();
      writer_.WriteUserVideoState(static_cast<uint32_t>(c.user), 0, 0);
      writer_.WriteUserVideoState(static_cast<uint32_t>(c.user), 2, 0);
      expected = Sent();
    }
    sessions_.sent.clear();
    log_.Clear();
    EXPECT_EQ(adaptor_.clearStateDone(c.user), c.written) << c.user;
    EXPECT_EQ(Sent(), expected) << c.user;
    EXPECT_EQ(log_.Contains("above the room's 32-bit ids"), !c.written) << c.user;
    EXPECT_TRUE(adaptor_.hasStateDone());  // announced, not changed locally
  }

  VideoChannelMgrAdaptor no_writer;
  ASSERT_TRUE(zvadaptors::videoChannelMgrToObj(&user_, &no_writer));
  sessions_.sent.clear();
  EXPECT_FALSE(no_writer.clearStateDone(7));
  EXPECT_TRUE(sessions_.sent.empty());
  EXPECT_TRUE(Logged("no room command writer"));
}

#ifndef NDEBUG
std::vector<std::string>& WrongThreadCalls() {
  static std::vector<std::string> calls;
  return calls;
}

TEST_F(VideoChannelMgrAdaptorTest, ACallFromAnotherThreadIsReported) {
  EXPECT_TRUE(adaptor_.hasVideo());  // binds the adaptor to this thread
  WrongThreadCalls().clear();
  auto previous = meetingcore::SetThreadCheckFailureHandler(
      [](const char* operation) { WrongThreadCalls().emplace_back(operation); });
  std::thread worker([this] { adaptor_.getChannelCount(); });
  worker.join();
  meetingcore::SetThreadCheckFailureHandler(previous);
  EXPECT_EQ(WrongThreadCalls(), std::vector<std::string>{"getChannelCount"});
}
#endif

}  // namespace
