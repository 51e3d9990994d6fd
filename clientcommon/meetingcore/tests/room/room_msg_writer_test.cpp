// The room commands the client writes: the exact bytes, field order
// included, and what goes with them (steps, session, masked log).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <string>

#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/tests/support/capture_log.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::RecordingSessions;

// Drives one CConfMsgProcessor against recorded sessions instead of a network. The writer sends
// frames into sessions, reader turns a recorded frame back into its XML text, and steps collects
// what the writer reports about progress. A test calls a Write method, then compares Sent() or
// Text() with the expected string. GoogleTest builds a new fixture for every TEST_F, so frames and
// steps do not leak between tests, but they do pile up within one.
class RoomMsgWriterTest : public ::testing::Test {
 protected:
  // The writer needs its sessions, session ID and step collector before a command is written. A
  // failed ASSERT here is fatal, so GoogleTest skips the test body rather than running it with a
  // half-prepared writer or reader.
  void SetUp() override {
    ASSERT_TRUE(writer.Init(&sessions));
    writer.SetSessionID(9);
    writer.SetStepResultCollect(&steps);
    ASSERT_TRUE(reader.InitReceiveOnly());
  }
  // Unpacks a recorded frame with the codec and returns its text. The index is not checked, so
  // callers first make sure that sent holds enough frames. A frame that cannot be unpacked gives
  // "<unreadable>", which matches no expected command and so shows up in the failure message.
  std::string Text(size_t index) {
    const auto& frame = sessions.sent[index].frame;
    const char* text = nullptr;
    uint32_t length = 0;
    if (!reader.UnpackFrame(frame.data(), static_cast<uint32_t>(frame.size()), &text, &length)) return "<unreadable>";
    // The length comes from the codec, so the copy does not depend on a terminating zero after the
    // text.
    return std::string(text, length);
  }
  // For tests that expect exactly one command on session 9, the ID given in SetUp. Any other
  // number of frames comes back as text, for example "<0 frames>" or "<2 frames>", so a comparison
  // fails with a readable reason instead of indexing an empty list.
  std::string Sent() {
    if (sessions.sent.size() != 1) return "<" + std::to_string(sessions.sent.size()) + " frames>";
    EXPECT_EQ(sessions.sent[0].session, 9);
    return Text(0);
  }
  // Declared before writer, which is given its address, so it is destroyed after writer.
  RecordingSessions sessions;
  CConfMsgProcessor writer;
  XmlMsgCodec reader;
  meetingcore::StepResultCollect steps;
};

// Builds the login shared by the golden cases and the login test. With short_number 0 the command
// has no ShortNumber element; with 55 it gains one between UserID and UserName. Changing a value
// here means changing the expected bytes of both 6501 cases.
RoomLoginRequest RoomMsgWriterLogin(uint32_t short_number) {
  RoomLoginRequest login;
  login.nClientType = 1;
  login.nTerminalType = 31;
  login.strRoomSrvNodeID = "RS";
  login.dwRoomID = 101;
  login.dwUserID = 1001;
  login.dwShortNumber = short_number;
  login.strUserName = "alice";
  login.bUserType = 1;
  login.strToken = "tok";
  login.nVerifyMode = 2;
  login.strRoomPassword = "pw";
  login.nLanCode = 0;
  login.capability.nClientMode = 1;
  login.capability.nDownloadBitrate = 2048;
  return login;
}

// Runs each writer call in a table and compares the whole command text, so a renamed element, a
// changed order or a missing default fails the case. Fields left unset below are expected as 0 or
// as an empty value, which pins the defaults of the parameter structs too.
TEST_F(RoomMsgWriterTest, GoldenBytes) {
  // Used by two cases: WriteUserAudioInfo puts it in an Audio element, while WriteUserAvInfo
  // receives the same channel and the expected command has only the Video elements.
  AudioChannel audio;
  audio.nOperation = 1;
  audio.bID = 0;
  audio.strName = "Mic";
  VideoChannel cam0, cam2;
  cam0.nOperation = 1;
  cam0.bID = 0;
  cam0.strName = "Cam A";
  cam2.nOperation = 2;
  cam2.bID = 2;
  cam2.strName = "Cam B";
  // Listed as 2 then 0 on purpose: std::map iterates by key, so the command must carry Cam A (ID
  // 0) before Cam B (ID 2).
  std::map<uint8_t, VideoChannel> cams = {{2, cam2}, {0, cam0}};
  RoomUserInfo info;
  info.dwUserID = 7;
  info.bSex = 1;
  // The ampersand checks XML escaping: the command must contain "Al &amp; Co". Mobile and EMail
  // stay unset and are still written, with empty values.
  info.strNickName = "Al & Co";
  info.strTel = "1";
  // Serves both as the whole body of 6705 and as part of the paramitem in 6720. The two layouts
  // differ at the end: 6705 closes with EnableQos, whereas 6720 carries EnableQos once, ahead of
  // the items.
  VideoParam vp;
  vp.nEncoderID = 1;
  vp.nWidth = 640;
  vp.nHeigth = 480;
  vp.bDenoise = 1;
  vp.videoModal = 3;
  // Written alone in 6735 and again inside rap in 6719, where the same fields follow the device
  // names.
  AudioParam ap;
  ap.nCapVolume = 80;
  ap.bAudioEngine = 1;
  RemoteAudioParam rap;
  rap.param = ap;
  rap.lsPlayDevice = {L"Speaker"};
  // A wide string with a non-ASCII letter, to check conversion to UTF-8: U+00E4 must come out as
  // the bytes C3 A4. The expected text of 6719 is therefore an ordinary literal, since a raw
  // string would not interpret the \x escapes.
  rap.lsCapDevice = {L"Mikrofon \u00e4"};
  // Expected directly under msg in 6710, and wrapped in a ParamItem element in 6709, which takes a
  // list. Name comes first in both, whatever order the fields are set in here.
  RemoteCameraParam camera;
  camera.nMediaID = 1;
  camera.strName = L"PTZ";
  camera.nPort = 3;
  RemoteVideoParam rvp;
  rvp.nMaxWidth = 1920;
  rvp.bEnableQos = 1;
  // Becomes one paramitem: the capture device first, then its inputs inside VideoInputList, then
  // the fields of vp.
  RemoteVideoParamItem item;
  item.strCapDevice = L"Cam";
  item.lsVideoInput = {L"In1"};
  item.param = vp;
  rvp.lsVideoParam = {item};
  GroupRoomInfo group;
  group.strTheme = "G";
  group.dwMaxUserCount = 5;
  group.bEnableJoin = 1;
  // User 9 is added before user 3, yet 6523 and 6524 expect 3 first, so the users go out by ID.
  // The list given to 6526 behaves differently: {5, 4} keeps the caller's order.
  group.mapUser[9].bUserRight = 2;
  group.mapUser[3].bUserRight = 3;

  // One row: a label for failure messages, the call to make and the exact text it must produce.
  // The std::function lets rows capture the structs above by reference, so those must stay alive
  // until the loop has finished.
  struct Case {
    const char* name;
    std::function<int(CConfMsgProcessor&)> write;
    const char* bytes;
  };
  // Labels start with the command ID, except that messages passed between users are labelled by
  // their inner msg ID and travel inside a 6700 command. Argument order and element order can
  // differ: WriteUserMediaShare(7, 1, 2, 3) writes MediaShareState 3 first, then AudioShareID 1
  // and VideoShareID 2. WriteKickUser(1, 2) writes only the 2, and a null description in
  // WriteCloseRoom becomes an empty one.
  const Case cases[] = {
      {"6501", [](CConfMsgProcessor& w) { return w.WriteLoginReq(RoomMsgWriterLogin(0)); },
       R"(<cmd id="6501" ver="1.4"><ClientType val="1" /><TerminalType val="31" /><RoomSrvNodeID val="RS" />)"
       R"(<RoomID val="101" /><UserID val="1001" /><UserName val="alice" /><UserType val="1" /><Token val="tok" />)"
       R"(<VerifyMode val="2" /><RoomPassword val="pw" /><LanCode val="0" />)"
       R"(<Capability><Mode val="1" /><DownBitrate val="2048" /></Capability></cmd>)"},
      {"6501 short number", [](CConfMsgProcessor& w) { return w.WriteLoginReq(RoomMsgWriterLogin(55)); },
       R"(<cmd id="6501" ver="1.4"><ClientType val="1" /><TerminalType val="31" /><RoomSrvNodeID val="RS" />)"
       R"(<RoomID val="101" /><UserID val="1001" /><ShortNumber val="55" /><UserName val="alice" /><UserType val="1" />)"
       R"(<Token val="tok" /><VerifyMode val="2" /><RoomPassword val="pw" /><LanCode val="0" />)"
       R"(<Capability><Mode val="1" /><DownBitrate val="2048" /></Capability></cmd>)"},
      {"6505", [](CConfMsgProcessor& w) { return w.WriteLogoutReq(1001, 101, "RS"); },
       R"(<cmd id="6505"><UserID val="1001" /><RoomID val="101" /><RoomSrvNodeID val="RS" /></cmd>)"},
      {"6517", [](CConfMsgProcessor& w) { return w.WriteInitComplete(); }, R"(<cmd id="6517" />)"},
      {"6528", [](CConfMsgProcessor& w) { return w.WriteQueryDeptList(); }, R"(<cmd id="6528" ver="1.4" />)"},
      {"6534", [](CConfMsgProcessor& w) { return w.WriteInvitationCodeReq(); },
       R"(<cmd id="6534"><InviteCode val="" /></cmd>)"},
      {"6503", [](CConfMsgProcessor& w) { return w.WriteReqOfflines(); }, R"(<cmd id="6503" />)"},
      {"6506", [](CConfMsgProcessor& w) { return w.WriteKickUser(1, 2); }, R"(<cmd id="6506"><UserID val="2" /></cmd>)"},
      {"6507", [](CConfMsgProcessor& w) { return w.WriteCloseRoom(3, nullptr); },
       R"(<cmd id="6507"><Reason val="3" /><Description val="" /></cmd>)"},
      {"6508 audio", [&](CConfMsgProcessor& w) { return w.WriteUserAudioInfo(7, audio); },
       R"(<cmd id="6508"><UserID val="7" /><Audio><Operation val="1" /><ID val="0" /><Name val="Mic" /></Audio></cmd>)"},
      {"6508 video", [&](CConfMsgProcessor& w) { return w.WriteUserVideoInfo(7, cam2); },
       R"(<cmd id="6508"><UserID val="7" /><Video><Operation val="2" /><ID val="2" /><Name val="Cam B" /></Video></cmd>)"},
      {"6508 default device", [&](CConfMsgProcessor& w) { return w.WriteUserDefVideoDevID(7, cam0, 4); },
       R"(<cmd id="6508"><UserID val="7" /><Video><Operation val="1" /><ID val="0" /><Name val="Cam A" /></Video>)"
       R"(<DefVideoDevID val="4" /></cmd>)"},
      {"6508 av without audio", [&](CConfMsgProcessor& w) { return w.WriteUserAvInfo(7, audio, 2, cams); },
       R"(<cmd id="6508"><UserID val="7" /><DefVideoDevID val="2" />)"
       R"(<Video><Operation val="1" /><ID val="0" /><Name val="Cam A" /></Video>)"
       R"(<Video><Operation val="2" /><ID val="2" /><Name val="Cam B" /></Video></cmd>)"},
      {"6509 data", [](CConfMsgProcessor& w) { return w.WriteUserDataState(7, 2); },
       R"(<cmd id="6509"><UserID val="7" /><DataState val="2" /></cmd>)"},
      {"6509 vnc", [](CConfMsgProcessor& w) { return w.WriteUserVNCState(7, 1, 255); },
       R"(<cmd id="6509"><UserID val="7" /><VNCState val="1" /><VNCAudioID val="255" /></cmd>)"},
      {"6509 whiteboard mark", [](CConfMsgProcessor& w) { return w.WriteUserWBMarkState(7, 1); },
       R"(<cmd id="6509"><UserID val="7" /><WBMarkState val="1" /></cmd>)"},
      {"6509 audio out mute", [](CConfMsgProcessor& w) { return w.WriteUserAudioOutMute(7, 1); },
       R"(<cmd id="6509"><UserID val="7" /><AudioOutMute val="1" /></cmd>)"},
      {"6509 enable chat", [](CConfMsgProcessor& w) { return w.WriteUserEnableChat(7, 0); },
       R"(<cmd id="6509"><UserID val="7" /><EnableChat val="0" /></cmd>)"},
      {"6509 media share", [](CConfMsgProcessor& w) { return w.WriteUserMediaShare(7, 1, 2, 3); },
       R"(<cmd id="6509"><UserID val="7" /><MediaShareState val="3" /><AudioShareID val="1" /><VideoShareID val="2" /></cmd>)"},
      {"6509 private talk", [](CConfMsgProcessor& w) { return w.WriteUserPrivateTalkState(7, 8, 1); },
       R"(<cmd id="6509"><UserID val="7" /><PrivateTalk><DstUserID val="8" /><State val="1" /></PrivateTalk></cmd>)"},
      {"6509 video", [](CConfMsgProcessor& w) { return w.WriteUserVideoState(7, 1, 2); },
       R"(<cmd id="6509"><UserID val="7" /><Video><ID val="1" /><State val="2" /></Video></cmd>)"},
      {"6509 audio", [](CConfMsgProcessor& w) { return w.WriteUserAudioState(7, 0, 1); },
       R"(<cmd id="6509"><UserID val="7" /><Audio><ID val="0" /><State val="1" /></Audio></cmd>)"},
      {"6509 group", [](CConfMsgProcessor& w) { return w.WriteUserGroupState(7, 2); },
       R"(<cmd id="6509"><UserID val="7" /><GroupState val="2" /></cmd>)"},
      {"6509 info", [&](CConfMsgProcessor& w) { return w.WriteUserUpdateInfo(info); },
       R"(<cmd id="6509"><UserID val="7" /><Info><Sex val="1" /><DisplayName val="Al &amp; Co" /><Tel val="1" />)"
       R"(<Mobile val="" /><EMail val="" /></Info></cmd>)"},
      {"6701", [](CConfMsgProcessor& w) { return w.WriteVNCControlState(1, 2, 1); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6701"><state val="1" /></msg></cmd>)"},
      {"6702", [](CConfMsgProcessor& w) { return w.WriteControlCamera(1, 2, 4, 5); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6702"><cmd val="4" /><ID val="5" /></msg></cmd>)"},
      {"6705", [&](CConfMsgProcessor& w) { return w.WriteSetVideoParam(1, 2, vp, 0); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6705"><EncoderID val="1" />)"
       R"(<EncoderMode val="0" /><FrameRate val="0" /><VBRQuality val="0" /><Bitrate val="0" />)"
       R"(<KeyFrameInterval val="0" /><CapDevId val="0" /><Width val="640" /><Heigth val="480" />)"
       R"(<VideoInput val="0" /><VideoStandand val="0" /><AutoAdjust val="0" /><Denoise val="1" /><VSlip val="0" />)"
       R"(<ShowSysTime val="0" /><ShowUserName val="0" /><DefCamera val="0" /><VideoModal val="3" />)"
       R"(<EnableQos val="0" /></msg></cmd>)"},
      {"6708", [](CConfMsgProcessor& w) { return w.WriteCameraParamReq(1, 2); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6708" /></cmd>)"},
      {"6707", [](CConfMsgProcessor& w) { return w.WriteSetVVDev(1, 2, 3); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6707"><VVDev val="3" /></msg></cmd>)"},
      {"6718", [](CConfMsgProcessor& w) { return w.WriteAudioParamReq(1, 2); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6718" /></cmd>)"},
      {"6737", [](CConfMsgProcessor& w) { return w.WriteVideoParamReq(1, 0); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="0" /><msg id="6737" /></cmd>)"},
      {"6710", [&](CConfMsgProcessor& w) { return w.WriteSetCameraParam(1, 2, camera); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6710"><Name val="PTZ" />)"
       R"(<MediaID val="1" /><DevIndex val="0" /><Type val="0" /><Port val="3" /><BaudRate val="0" />)"
       R"(<AddrCode val="0" /></msg></cmd>)"},
      {"6735", [&](CConfMsgProcessor& w) { return w.WriteSetAudioParam(1, 2, ap); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6735"><CapDevId val="0" />)"
       R"(<PlayDevId val="0" /><CapInput val="0" /><CapVolume val="80" /><PlayVolume val="0" />)"
       R"(<CapVolumeAutoAdjust val="0" /><EncoderID val="0" /><AEC val="0" /><ANS val="0" /><FEC val="0" />)"
       R"(<AGC val="0" /><VAD val="0" /><AutoAdjust val="0" /><AudioEngine val="1" /></msg></cmd>)"},
      {"6709", [&](CConfMsgProcessor& w) { return w.WriteCameraParamRep(1, 2, {camera}); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6709"><ParamItem><Name val="PTZ" />)"
       R"(<MediaID val="1" /><DevIndex val="0" /><Type val="0" /><Port val="3" /><BaudRate val="0" />)"
       R"(<AddrCode val="0" /></ParamItem></msg></cmd>)"},
      {"6719", [&](CConfMsgProcessor& w) { return w.WriteAudioParamRep(1, 2, rap); },
       "<cmd id=\"6700\"><SrcUserID val=\"1\" /><DstUserID val=\"2\" /><msg id=\"6719\"><PlayDevice val=\"Speaker\" />"
       "<CapDevice val=\"Mikrofon \xc3\xa4\" /><CapDevId val=\"0\" /><PlayDevId val=\"0\" /><CapInput val=\"0\" />"
       "<CapVolume val=\"80\" /><PlayVolume val=\"0\" /><CapVolumeAutoAdjust val=\"0\" /><EncoderID val=\"0\" />"
       "<AEC val=\"0\" /><ANS val=\"0\" /><FEC val=\"0\" /><AGC val=\"0\" /><VAD val=\"0\" /><AutoAdjust val=\"0\" />"
       "<AudioEngine val=\"1\" /></msg></cmd>"},
      {"6720", [&](CConfMsgProcessor& w) { return w.WriteVideoParamRep(1, 2, rvp); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6720"><MaxVideoWidth val="1920" />)"
       R"(<MaxVideoHeight val="0" /><MaxQulity val="0" /><MaxBitRate val="0" /><MaxFrameRate val="0" />)"
       R"(<IndexCur val="0" /><EnableQos val="1" /><paramitem><CapDevice val="Cam" />)"
       R"(<VideoInputList><Input val="In1" /></VideoInputList><EncoderID val="1" />)"
       R"(<EncoderMode val="0" /><FrameRate val="0" /><VBRQuality val="0" /><Bitrate val="0" />)"
       R"(<KeyFrameInterval val="0" /><CapDevId val="0" /><Width val="640" /><Heigth val="480" />)"
       R"(<VideoInput val="0" /><VideoStandand val="0" /><AutoAdjust val="0" /><Denoise val="1" /><VSlip val="0" />)"
       R"(<ShowSysTime val="0" /><ShowUserName val="0" /><DefCamera val="0" /><VideoModal val="3" /></paramitem></msg></cmd>)"},
      {"6700 list", [](CConfMsgProcessor& w) {
         // The caller supplies the inner message here, and the targets are a vector, so the
         // command has a DstUserList with one UserID per entry in place of the single DstUserID.
         // The element is local to the lambda and gone before the frame is read back.
         TiXmlElement msg("msg");
         msg.SetAttribute("id", 6701);
         return w.WriteTransData(1, std::vector<uint32_t>{2, 3}, msg);
       },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserList><UserID val="2" /><UserID val="3" /></DstUserList>)"
       R"(<msg id="6701" /></cmd>)"},
      {"6523", [&](CConfMsgProcessor& w) { return w.WriteCreateGroupRoom({group}); },
       R"(<cmd id="6523"><RoomInfo><Theme val="G" /><MaxUserCount val="5" /><EnableJoin val="1" />)"
       R"(<EnableLeave val="0" /><User><ID val="3" /><Right val="3" /></User><User><ID val="9" /><Right val="2" /></User>)"
       R"(</RoomInfo></cmd>)"},
      {"6524", [&](CConfMsgProcessor& w) { return w.WriteEnterGroupRoomReq(90001, group.mapUser); },
       R"(<cmd id="6524"><RoomID val="90001" /><User><ID val="3" /><Right val="3" /></User>)"
       R"(<User><ID val="9" /><Right val="2" /></User></cmd>)"},
      {"6526", [](CConfMsgProcessor& w) { return w.WriteEnterMainRoomReq({5, 4}); },
       R"(<cmd id="6526"><UserID val="5" /><UserID val="4" /></cmd>)"},
  };
  for (const Case& c : cases) {
    // Sent() accepts exactly one frame, so without this the second case would read "<2 frames>".
    sessions.sent.clear();
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    EXPECT_EQ(c.write(writer), 0) << c.name;
    EXPECT_EQ(Sent(), c.bytes) << c.name;
  }
}

// The session argument must win over the 9 from SetUp. Sent() expects session 9, so this test
// checks the frame itself. Both rooms go into a single command, in the order given.
TEST_F(RoomMsgWriterTest, CloseGroupRoomGoesOutOnTheGivenSession) {
  ASSERT_EQ(writer.WriteCloseGroupRoom({90001, 90002}, 4), 0);
  ASSERT_EQ(sessions.sent.size(), 1u);
  EXPECT_EQ(sessions.sent[0].session, 4);
  EXPECT_EQ(Text(0), R"(<cmd id="6525"><RoomID val="90001" /><RoomID val="90002" /></cmd>)");
}

TEST_F(RoomMsgWriterTest, LoginNamesTheServerStartsItsStepAndHidesThePassword) {
  // Makes the recorded sessions report a peer address, from which the writer adds LoginServerAddr.
  // The golden login cases leave this unset and expect no such element.
  sessions.info_result = 0;
  sessions.info.dwRemoteIP = inet_addr("127.0.0.1");
  sessions.info.wRemotePort = 7100;
  // Has to exist before the login is written in order to catch its log lines.
  meetingtest::CaptureLog log;
  ASSERT_EQ(writer.WriteLoginReq(RoomMsgWriterLogin(0)), 0);
  // Looks only for the new element and its neighbours, which fixes its place between LanCode and
  // Capability; the rest of the command is covered by GoldenBytes.
  EXPECT_NE(Sent().find(R"(<LanCode val="0" /><LoginServerAddr val="127.0.0.1:7100" /><Capability>)"),
            std::string::npos)
      << Sent();
  ASSERT_NE(steps.GetStep(meetingcore::STEP_MEETING_LOGIN), nullptr);
  // Proves that the command was logged at all; otherwise the password loop below would pass on an
  // empty log. The masking concerns the log only, since the golden bytes show the password in the
  // sent command.
  EXPECT_TRUE(log.Has("WriteLoginReq:<cmd id=\"6501\""));
  for (const std::string& line : log.Lines())
    EXPECT_EQ(line.find("RoomPassword val=\"pw\""), std::string::npos) << line;
  // Adds a second frame, so Sent() is no longer usable from here on; only the step is checked.
  writer.WriteInitComplete();
  EXPECT_NE(steps.GetStep(meetingcore::STEP_MEETING_COMPLETE), nullptr);
}

// Channels in state 2 are announced as stopped, in id order; others not.
TEST_F(RoomMsgWriterTest, ClearStateDoneWritesOnlySendingChannels) {
  CVideoChannelManager table;
  // Added out of order, so the expected sequence 1, 5 comes from the table and not from insertion.
  // Channel 3 gets state 1 and must be left out.
  for (uint8_t id : {5, 1, 3}) {
    VideoChannel v;
    v.bID = id;
    v.bState = id == 3 ? 1 : 2;
    table.AddChannel(v);
  }
  // The table sends through the writer passed to it, one 6509 command per matching channel, with
  // state 0 in place of the stored 2.
  table.ClearStateDone(7, writer);
  ASSERT_EQ(sessions.sent.size(), 2u);
  EXPECT_EQ(Text(0), R"(<cmd id="6509"><UserID val="7" /><Video><ID val="1" /><State val="0" /></Video></cmd>)");
  EXPECT_EQ(Text(1), R"(<cmd id="6509"><UserID val="7" /><Video><ID val="5" /><State val="0" /></Video></cmd>)");
  EXPECT_TRUE(table.HasStateDone());  // the table itself is unchanged
  // Drops the two frames from the first table, so that an empty list shows the channel-less table
  // wrote nothing.
  sessions.sent.clear();
  CVideoChannelManager idle;
  idle.ClearStateDone(7, writer);
  EXPECT_TRUE(sessions.sent.empty());
}

// Walks one channel through its life in the table, with no writer involved. The steps build on
// each other, so their order matters. Lookups and changes for an ID that is not in the table must
// report this through kNoState, 0 or false.
TEST(VideoChannelManagerTest, Table) {
  CVideoChannelManager table;
  EXPECT_EQ(table.GetChannelState(4), CVideoChannelManager::kNoState);
  VideoChannel v;
  v.bID = 4;
  v.strName = "a";
  v.bRecvVideo = 1;
  table.AddChannel(v);
  v.strName = "b";
  // Adding an ID that is already present replaces the entry: the count stays 1 and the name
  // becomes "b".
  table.AddChannel(v);
  EXPECT_EQ(table.GetChannelCount(), 1u);
  VideoChannel out;
  ASSERT_TRUE(table.GetChannel(4, out));
  EXPECT_EQ(out.strName, "b");
  // Without an argument the question is put to the table as a whole; with an ID it returns that
  // channel's flag, and 0 for the unknown channel 5.
  EXPECT_TRUE(table.IsRecvVideo());
  EXPECT_EQ(table.IsRecvVideo(4), 1);
  EXPECT_EQ(table.IsRecvVideo(5), 0);
  EXPECT_TRUE(table.SetChannelState(4, 2));
  EXPECT_FALSE(table.SetChannelState(5, 2));
  EXPECT_TRUE(table.SetChannelDevIndex(4, 3));
  // out still holds the values from the first lookup, so the channel is fetched again to see the
  // new device index.
  ASSERT_TRUE(table.GetChannel(4, out));
  EXPECT_EQ(out.nCapDevIndex, 3);
  // True because channel 4 was set to state 2 above.
  EXPECT_TRUE(table.HasStateDone());
  // The ID argument decides which entry is changed: v carries ID 4, which exists, but 9 does not,
  // so the call fails.
  EXPECT_FALSE(table.ModifyChannel(9, v));
  EXPECT_TRUE(table.RemoveChannel(4));
  EXPECT_FALSE(table.RemoveChannel(4));
}

// The current virtual device starts at "none" and travels with copies.
TEST(VideoChannelManagerTest, CurrentVirtualDeviceTravelsWithCopies) {
  CVideoChannelManager table;
  EXPECT_EQ(table.GetCurVirtualDev(), CVideoChannelManager::kNoVirtualDev);
  table.SetCurVirtualDev(3);
  // This is the copy constructor despite the equals sign. Assignment to an existing table is a
  // separate operation and is tested below, so a member forgotten in either one would be noticed.
  CVideoChannelManager copy = table;
  EXPECT_EQ(copy.GetCurVirtualDev(), 3);
  CVideoChannelManager assigned;
  assigned = table;
  EXPECT_EQ(assigned.GetCurVirtualDev(), 3);
}

}  // namespace
