#include "clientcommon/meetingcore/room/meeting_room_adapters.h"

#include <gtest/gtest.h>

#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

class MeetingRoomAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RoomUserInfo me;
    me.dwUserID = 7;
    me.bDataState = 2;
    me.audioChannel.bID = 1;
    me.audioChannel.strName = "Headset";
    VideoChannel cam;
    cam.bID = 0;
    cam.strName = "Cam 0";
    cam.bState = 2;
    me.vclMgr.AddChannel(cam);
    users.SetLocalUserID(7);
    users.AddUser(me);
    ASSERT_TRUE(writer.Init(&sessions));
    writer.SetSessionID(3);
    ASSERT_TRUE(reader.InitReceiveOnly());
  }
  std::string Sent(size_t i) {
    const auto& frame = sessions.sent.at(i).frame;
    const char* text = nullptr;
    uint32_t length = 0;
    if (!reader.UnpackFrame(frame.data(), static_cast<uint32_t>(frame.size()), &text, &length)) return "<unreadable>";
    return std::string(text, length);
  }
  CUserManager users;
  meetingtest::RecordingSessions sessions;
  CConfMsgProcessor writer;
  XmlMsgCodec reader;
};

TEST_F(MeetingRoomAdaptersTest, UsersReadAndReplaceChannels) {
  MeetingUsersAdapter link(&users);
  EXPECT_EQ(link.GetLocalUserID(), 7u);
  EXPECT_EQ(link.GetLocalDataState(), 2);
  EXPECT_FALSE(link.IsKnownUser(8));
  MeetingAudioChannel audio;
  audio.bHasAudio = 1;
  audio.nCapDevIndex = 4;
  audio.nOperation = 2;
  ASSERT_TRUE(link.SetAudioChannel(7, audio));
  MeetingAudioChannel back;
  ASSERT_TRUE(link.GetAudioChannel(7, &back));
  EXPECT_EQ(back.nCapDevIndex, 4);
  EXPECT_EQ(back.bHasAudio, 1);
  RoomUserInfo stored;
  ASSERT_TRUE(users.GetUser(7, stored));
  EXPECT_EQ(stored.audioChannel.strName, "Headset");  // what the narrow record lacks survives
  EXPECT_FALSE(link.SetAudioChannel(8, audio));

  // The camera moves from id 0 to id 3.
  MeetingVideoChannel cam;
  ASSERT_TRUE(link.GetVideoChannel(7, 0, &cam));
  EXPECT_EQ(cam.strName, "Cam 0");
  cam.bID = 3;
  cam.strName = "Cam 3";
  ASSERT_TRUE(link.ReplaceVideoChannel(7, 0, cam));
  EXPECT_FALSE(link.GetVideoChannel(7, 0, &cam));
  ASSERT_TRUE(link.GetVideoChannel(7, 3, &cam));
  EXPECT_EQ(cam.bState, 2);
  link.SetShowUserTree(true);
  EXPECT_EQ(users.GetShowUserTree(), 1);
  link.Clear();
  EXPECT_EQ(users.GetUserCount(), 0u);
}

TEST_F(MeetingRoomAdaptersTest, WriterFillsWhatTheNarrowRecordLacks) {
  RoomCommandWriterAdapter link(&writer, &users);
  MeetingAudioChannel audio;
  audio.nOperation = 2;
  ASSERT_EQ(link.WriteUserAudioInfo(7, audio), 0);
  EXPECT_EQ(Sent(0),
            R"(<cmd id="6508"><UserID val="7" /><Audio><Operation val="2" /><ID val="1" /><Name val="Headset" /></Audio></cmd>)");
  link.SetSessionID(5);
  MeetingVideoChannel cam;
  cam.bID = 2;
  cam.nOperation = 3;
  cam.strName = "C";
  ASSERT_EQ(link.WriteUserVideoInfo(7, cam), 0);
  EXPECT_EQ(sessions.sent.at(1).session, 5);
  EXPECT_EQ(Sent(1), R"(<cmd id="6508"><UserID val="7" /><Video><Operation val="3" /><ID val="2" /><Name val="C" /></Video></cmd>)");
}

TEST(MeetingRoomServersTest, Conversion) {
  RoomSrvInfo servers;
  servers.media.wAppID = 31;
  servers.media.dwCheckCode = 9;
  servers.media.strAddrLink = "TCP:a;";
  servers.media.guid.Data1 = 42;
  servers.webDoc.wAppID = 34;
  servers.wFileAppID = 35;
  servers.strFileAddrLink = "TCP:f;";
  const MeetingRoomServers out = ToMeetingRoomServers(servers);
  EXPECT_EQ(out.media.wAppID, 31);
  EXPECT_EQ(out.media.dwCheckCode, 9u);
  EXPECT_EQ(out.media.strAddrLink, "TCP:a;");
  EXPECT_EQ(out.media.guidServer.Data1, 42u);
  EXPECT_EQ(out.webDoc.wAppID, 34);
  EXPECT_EQ(out.wFileAppID, 35);
  EXPECT_EQ(out.strFileAddrLink, "TCP:f;");
}

}  // namespace
