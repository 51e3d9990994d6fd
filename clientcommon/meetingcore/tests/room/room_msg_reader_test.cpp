// The room commands the client reads: the records filled (defaults and the
// time shift included) and the calls made, per command, and the bounds on
// hostile input.
#include "clientcommon/meetingcore/room/room_msg_reader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

// Records every call as one line, and keeps the records of interest.
class RoomMsgReaderRecorder : public IConfEventCallback {
 public:
  void OnLoginRep(int result, std::list<DeptNodeInfo>& n, std::list<DeptNodeInfo>& d, RoomInfo& r, RoomConfig& c,
                  RoomUserInfo& u, VideoParam& v, RoomSrvInfo& s) override {
    Call("login " + std::to_string(result));
    nodes = n, depts = d, room = r, config = c, self = u, video = v, servers = s;
  }
  void OnQueryDeptListRep(std::list<DeptNodeInfo>& d, int8_t last) override {
    Call("depts " + std::to_string(d.size()) + " last " + std::to_string(last));
    depts = d;
  }
  void OnInvitationCodeReq(const char* code) override { Call(std::string("code ") + code); }
  void OnUserEnter(std::vector<RoomUserInfo>& list) override {
    Call("enter " + std::to_string(list.size()));
    users = list;
  }
  void OnUserLeave(uint32_t u) override { Call("leave " + std::to_string(u)); }
  void OnUserKicked(uint32_t k, uint32_t u) override { Call("kicked " + std::to_string(k) + " " + std::to_string(u)); }
  void OnCloseRoom(int reason) override { Call("close " + std::to_string(reason)); }
  void OnUserAVInfoState(uint32_t u, int8_t a, int8_t v, int8_t d, AudioChannel& audio, int def,
                         std::map<uint32_t, VideoChannel>& videos) override {
    Call("av " + std::to_string(u) + " " + std::to_string(a) + std::to_string(v) + std::to_string(d) + " def " +
         std::to_string(def) + " videos " + std::to_string(videos.size()));
    this->audio = audio;
    this->videos = videos;
  }
  void OnUserAudioState(uint32_t u, uint8_t id, uint8_t s) override { Call(Three("audio", u, id, s)); }
  void OnUserDataState(uint32_t u, uint8_t s) override { Call(Two("data", u, s)); }
  void OnUserVideoState(uint32_t u, std::map<uint32_t, VideoChannel>& v) override {
    Call("video " + std::to_string(u) + " n " + std::to_string(v.size()));
    videos = v;
  }
  void OnUserVNCState(uint32_t u, uint8_t s) override { Call(Two("vnc", u, s)); }
  void OnUserVNCAudioState(uint32_t u, uint8_t s) override { Call(Two("vncaudio", u, s)); }
  void OnUserMediaShare(uint32_t src, uint32_t u, uint8_t a, uint8_t v, uint8_t s) override {
    Call("share " + std::to_string(src) + " " + Three("", u, a, v) + " " + std::to_string(s));
  }
  void OnUserAudioOutMute(uint32_t u, uint8_t s) override { Call(Two("mute", u, s)); }
  void OnUserPrivateTalkState(uint32_t o, uint32_t u, uint32_t p, uint8_t s) override {
    Call("talk " + std::to_string(o) + Three("", u, p, s));
  }
  void OnUserUpdateInfo(const RoomUserInfo& u) override {
    Call("info " + std::to_string(u.dwUserID));
    self = u;
  }
  void OnUserWBMarkState(uint32_t u, uint8_t s) override { Call(Two("wbmark", u, s)); }
  void OnUserRight(uint32_t u, uint8_t s) override { Call(Two("right", u, s)); }
  void OnUserEnableChat(uint32_t u, int8_t s) override { Call(Two("chat", u, static_cast<uint8_t>(s))); }
  void OnUserGroupStateMsg(uint32_t u, uint8_t s) override { Call(Two("group", u, s)); }
  void OnVNCControlState(uint32_t s, uint32_t d, uint8_t st) override { Call(Three("vncctl", s, d, st)); }
  void OnControlCamera(uint32_t s, uint32_t d, uint8_t c, uint8_t id) override {
    Call(Three("camctl", s, d, c) + " " + std::to_string(id));
  }
  void OnAudioParamReq(uint32_t s, uint32_t d) override { Call(Two("audioreq", s, d)); }
  void OnAudioParamRep(uint32_t s, uint32_t d, RemoteAudioParam& p) override {
    Call(Two("audiorep", s, d));
    remote_audio = p;
  }
  void OnSetAudioParam(uint32_t s, uint32_t d, AudioParam& p) override {
    Call(Two("setaudio", s, d));
    remote_audio.param = p;
  }
  void OnSetVVDev(uint32_t s, uint32_t d, int dev) override { Call(Three("vvdev", s, d, dev)); }
  void OnVideoParamReq(uint32_t s, uint32_t d) override { Call(Two("videoreq", s, d)); }
  void OnVideoParamRep(uint32_t s, uint32_t d, RemoteVideoParam& p) override {
    Call(Two("videorep", s, d));
    remote_video = p;
  }
  void OnSetVideoParam(uint32_t s, uint32_t d, int8_t qos, VideoParam& p) override {
    Call(Three("setvideo", s, d, qos));
    video = p;
  }
  void OnCameraParamReq(uint32_t s, uint32_t d) override { Call(Two("camreq", s, d)); }
  void OnCameraParamRep(uint32_t s, uint32_t d, std::list<RemoteCameraParam>& c) override {
    Call(Two("camrep", s, d));
    cameras = c;
  }
  void OnSetCameraParam(uint32_t s, uint32_t d, RemoteCameraParam& c) override {
    Call(Two("setcam", s, d));
    cameras = {c};
  }
  void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& r) override {
    Call("groups " + std::to_string(r.size()));
    groups = r;
  }
  void OnUserEnterGroupRoomRep(uint32_t s, const GroupRoomInfo& r, uint8_t right) override {
    Call(Three("entergroup", s, r.dwRoomID, right));
    groups = {r};
  }
  void OnUserEnterMainRoomRep(uint32_t s) override { Call("entermain " + std::to_string(s)); }
  void OnCloseGroupRoomMsg(std::list<uint32_t>& ids) override {
    std::string line = "closegroups";
    for (uint32_t id : ids) line += " " + std::to_string(id);
    Call(line);
  }

  static std::string Two(const char* n, uint32_t a, uint32_t b) {
    return std::string(n) + " " + std::to_string(a) + " " + std::to_string(b);
  }
  static std::string Three(const char* n, uint32_t a, uint32_t b, uint32_t c) {
    return Two(n, a, b) + " " + std::to_string(c);
  }
  void Call(const std::string& line) { calls.push_back(line); }

  std::vector<std::string> calls;
  std::list<DeptNodeInfo> nodes, depts;
  RoomInfo room;
  RoomConfig config;
  RoomUserInfo self;
  VideoParam video;
  RoomSrvInfo servers;
  std::vector<RoomUserInfo> users;
  AudioChannel audio;
  std::map<uint32_t, VideoChannel> videos;
  RemoteAudioParam remote_audio;
  RemoteVideoParam remote_video;
  std::list<RemoteCameraParam> cameras;
  std::list<GroupRoomInfo> groups;
};

class RoomMsgReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader.SetClocks([] { return int64_t{1'000'000}; }, [] { return 4242u; });
  }
  // Reads one command text; false when it is not a room command.
  bool Read(const std::string& text) {
    TiXmlElement cmd("cmd");
    EXPECT_NE(WXmlParser_LoadCommand(&cmd, text.c_str(), static_cast<int>(text.size())), nullptr) << text;
    uint16_t id = 0;
    WXmlParser_GetCommand(&cmd, id);
    return reader.Parse(id, &cmd, &rec);
  }
  std::vector<std::string> Calls(const std::string& text) {
    rec = RoomMsgReaderRecorder();
    Read(text);
    return rec.calls;
  }
  CRoomMsgReader reader;
  RoomMsgReaderRecorder rec;
};

using Lines = std::vector<std::string>;

TEST_F(RoomMsgReaderTest, LoginReplyFillsEveryRecord) {
  ASSERT_TRUE(Read(
      R"(<cmd id="6601" ver="1.4"><Result val="0"/>)"
      R"(<NodeInfo><Node><NodeID val="n1"/><NodeName val="Root"/><ParentNodeID val=""/></Node></NodeInfo>)"
      R"(<DeptInfo><Dept><NodeID val="d1"/><NodeName val="Sales"/><ParentNodeID val="n1"/></Dept>)"
      R"(<Dept><NodeID val="d2"/></Dept></DeptInfo>)"
      R"(<RoomInfo><Name val="Lobby"/><Mode val="1"/><Lock val="1"/><EnableChatMsgCheck val="0"/>)"
      R"(<StartTime val="5000"/><CurTime val="6000"/><RoomConfig><EnableWB val="256"/><VideoBitrate val="800"/></RoomConfig></RoomInfo>)"
      R"(<AVSetting><UseSetting val="1"/><VideoCodec val="2"/><VideoSize val="7"/><VideoQuality val="4"/><VideoBitrate val="900"/></AVSetting>)"
      R"(<UserInfo><Right val="3"/><DisplayName val="Alice"/><UserLevel val="2"/><SeatList val="4"/><DeptID val="d1"/><BuyServer val="-5"/></UserInfo>)"
      R"(<AVServer><AppID val="31"/><CheckCode val="77"/><Addr val="TCP:1;"/><Guid val="{0000002a-001f-0000-0000-000000000000}"/></AVServer>)"
      R"(<FilesServer><AppID val="35"/><Addr val="TCP:5;"/></FilesServer></cmd>)"));
  EXPECT_EQ(rec.calls, Lines{"login 0"});
  ASSERT_EQ(rec.nodes.size(), 1u);
  EXPECT_EQ(rec.nodes.front().nNodeType, 1);
  EXPECT_EQ(rec.nodes.front().strNodeName, "Root");
  ASSERT_EQ(rec.depts.size(), 2u);
  EXPECT_EQ(rec.depts.back().strNodeID, "d2");
  EXPECT_EQ(rec.depts.back().strParentID, "");
  EXPECT_EQ(rec.room.strRoomName, "Lobby");
  EXPECT_EQ(rec.room.bRoomMode, 1);
  EXPECT_EQ(rec.room.bChatCheck, 1);         // 0 on the wire: off
  EXPECT_EQ(rec.room.tStartTime, 999'000);   // 5000 + (1'000'000 - 6000)
  EXPECT_EQ(rec.room.bUserSrvAVSetting, 1);
  EXPECT_EQ(rec.config.bEnableWB, 0);        // low byte of 256
  EXPECT_EQ(rec.config.bEnableChat, 1);
  EXPECT_EQ(rec.config.bEnableMultiVideo, 0);
  EXPECT_EQ(rec.config.dwVideoBitrate, 800u);
  EXPECT_EQ(rec.config.dwMediaBitrate, 800u);
  EXPECT_EQ(rec.config.dwVideoWidth, 720u);
  EXPECT_EQ(rec.config.dwAudioBrdCount, 16u);
  EXPECT_EQ(rec.video.nEncoderID, 2);
  EXPECT_EQ(rec.video.nWidth, 1280);
  EXPECT_EQ(rec.video.nHeigth, 720);
  EXPECT_EQ(rec.video.nVBRQuality, 4);
  EXPECT_EQ(rec.video.bDenoise, 1);
  EXPECT_EQ(rec.self.bUserRight, 3);
  EXPECT_EQ(rec.self.strNickName, "Alice");
  EXPECT_EQ(rec.self.nSeatList, 4);
  EXPECT_EQ(rec.self.dwBuyServer, 0);
  EXPECT_EQ(rec.self.TerminalType, 1);
  EXPECT_EQ(rec.servers.strProtocolVersion, "1.4");
  EXPECT_EQ(rec.servers.media.wAppID, 31);
  EXPECT_EQ(rec.servers.media.dwCheckCode, 77u);
  EXPECT_EQ(rec.servers.media.guid.Data1, 42u);
  EXPECT_EQ(rec.servers.vnc, RoomServerEntry{});
  EXPECT_EQ(rec.servers.wFileAppID, 35);
  EXPECT_EQ(rec.servers.strFileAddrLink, "TCP:5;");
}

TEST_F(RoomMsgReaderTest, LoginReplyDefaults) {
  // A failure: empty records at once.
  ASSERT_TRUE(Read(R"(<cmd id="6601"><Result val="8453"/><RoomInfo><Name val="x"/></RoomInfo></cmd>)"));
  EXPECT_EQ(rec.calls, Lines{"login 8453"});
  EXPECT_EQ(rec.room.strRoomName, "");
  EXPECT_EQ(rec.config.dwVideoWidth, 0u);
  // No result at all is a failure, not a success.
  EXPECT_EQ(Calls(R"(<cmd id="6601"/>)"), Lines{"login -1"});
  // RoomConfig without fields: the table's defaults; no start time: our clock.
  rec = RoomMsgReaderRecorder();
  ASSERT_TRUE(Read(R"(<cmd id="6601"><Result val="0"/><RoomInfo><RoomConfig/></RoomInfo></cmd>)"));
  RoomConfig want;
  want.bEnableMultiVideo = want.bEnableDualDisp = want.bEnableAVMix = 0;
  want.dwAudioBrdCount = want.dwVideoBrdCount = want.dwVideoRcvCountChair = want.dwVideoRcvCountAttender = 16;
  want.dwVideoWidth = 720, want.dwVideoHeight = 576, want.dwVideoBitrate = 1000, want.dwVideoFrameRate = 30;
  want.dwMediaBitrate = 1000;
  EXPECT_EQ(rec.config, want);
  EXPECT_EQ(rec.room.tStartTime, 1'000'000);
  EXPECT_EQ(rec.room.bChatCheck, 0);
  // No RoomInfo: the config stays zero.
  rec = RoomMsgReaderRecorder();
  ASSERT_TRUE(Read(R"(<cmd id="6601"><Result val="0"/></cmd>)"));
  EXPECT_EQ(rec.config.bEnableWB, 0);
  EXPECT_EQ(rec.config.dwVideoFrameRate, 0u);
}

TEST_F(RoomMsgReaderTest, VideoSizeTableAndMissingSize) {
  struct Case {
    const char* size;
    int w, h;
  };
  const Case cases[] = {{"0", 160, 120}, {"6", 720, 576}, {"7", 1280, 720}, {"8", 1920, 1080},
                        {"9", 320, 240}, {"-1", 320, 240}, {nullptr, 320, 240}};
  for (const Case& c : cases) {
    rec = RoomMsgReaderRecorder();
    // "UseSetting" 5 must never leak into the size when the size is missing.
    std::string text = R"(<cmd id="6601"><Result val="0"/><AVSetting><UseSetting val="5"/>)";
    if (c.size) text += std::string(R"(<VideoSize val=")") + c.size + R"("/>)";
    text += "</AVSetting></cmd>";
    ASSERT_TRUE(Read(text));
    EXPECT_EQ(rec.video.nWidth, c.w) << (c.size ? c.size : "missing");
    EXPECT_EQ(rec.video.nHeigth, c.h) << (c.size ? c.size : "missing");
  }
}

TEST_F(RoomMsgReaderTest, DeptListAndInvitationCode) {
  EXPECT_EQ(Calls(R"(<cmd id="6628"><Dept><NodeID val="a"/><DeptName val="A"/><ParentDeptID val="r"/></Dept><DeptEnd val="1"/></cmd>)"),
            Lines{"depts 1 last 1"});
  EXPECT_EQ(rec.depts.front().strNodeName, "A");
  EXPECT_EQ(rec.depts.front().strParentID, "r");
  EXPECT_EQ(Calls(R"(<cmd id="6628"/>)"), Lines{"depts 0 last 0"});
  EXPECT_EQ(Calls(R"(<cmd id="6634"><InviteCode val="X1"/></cmd>)"), Lines{"code X1"});
  EXPECT_EQ(Calls(R"(<cmd id="6634"><InviteCode val=""/></cmd>)"), Lines{});
}

const char* kFullUser =
    R"(<User><UserID val="5"/><Right val="2"/><UserLevel val="1"/><Name val="bob"/><DisplayName val="Bob"/>)"
    R"(<DataState val="0"/><VNCState val="0"/>)";

TEST_F(RoomMsgReaderTest, UserEnterDefaultsChannelsAndIncompleteUsers) {
  const std::string text =
      std::string(R"(<cmd id="6602">)") + kFullUser +
      R"(<Audio><ID val="1"/><Name val="m1"/><State val="1"/></Audio><Audio><ID val="2"/><Name val="m2"/><State val="0"/></Audio>)"
      R"(<Audio><ID val="3"/></Audio><Audio><ID val="4"/><Name val="m4"/><State val="1"/></Audio>)"
      R"(<Video><ID val="0"/><Name val="c0"/><State val="2"/></Video><Video><ID val="1"/><State val="2"/></Video>)"
      R"(<Video><ID val="2"/><Name val="c2"/><State val="2"/></Video></User>)"
      R"(<User><UserID val="6"/><Right val="2"/><UserLevel val="1"/><Name val="c"/><DisplayName val="C"/>)"
      R"(<DataState val="2"/><VNCState val="0"/><EnableChat val="0"/><TerminalType val="5"/><VNCAudioID val="3"/></User>)"
      R"(<User><UserID val="7"/><Name val="d"/></User>)"
      R"(<User><UserID val="8"/><Right val="2"/><UserLevel val="1"/><Name val="e"/><DisplayName val="E"/>)"
      R"(<DataState val="0"/><VNCState val="0"/></User></cmd>)";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(rec.calls, Lines{"enter 2"});  // the list ends at the incomplete user 7
  const RoomUserInfo& bob = rec.users[0];
  EXPECT_EQ(bob.bVNCAudioID, 255);
  EXPECT_EQ(bob.TerminalType, 1);
  EXPECT_EQ(bob.bEnableChat, 1);
  EXPECT_EQ(bob.bUserState, 0);
  EXPECT_EQ(bob.audioChannel.bID, 2);  // the last complete one before the incomplete
  EXPECT_EQ(bob.audioChannel.strName, "m2");
  EXPECT_EQ(bob.audioChannel.bHasAudio, 1);
  EXPECT_EQ(bob.vclMgr.GetChannelCount(), 1u);  // the scan stops at the channel without a name
  EXPECT_EQ(bob.vclMgr.GetChannelState(0), 2);
  const RoomUserInfo& c = rec.users[1];
  EXPECT_EQ(c.bEnableChat, 0);
  EXPECT_EQ(c.TerminalType, 5);
  EXPECT_EQ(c.bVNCAudioID, 3);
  EXPECT_EQ(c.bDataState, 2);
  EXPECT_EQ(c.audioChannel.bHasAudio, 0);
  // An empty list is still delivered; a -1 user is skipped, not the list.
  EXPECT_EQ(Calls(R"(<cmd id="6602"/>)"), Lines{"enter 0"});
  const std::string minus = std::string(R"(<cmd id="6602">)") +
                            R"(<User><UserID val="-1"/><Right val="2"/><UserLevel val="1"/><Name val="x"/><DisplayName val="X"/>)"
                            R"(<DataState val="0"/><VNCState val="0"/></User>)" +
                            kFullUser + "</User></cmd>";
  EXPECT_EQ(Calls(minus), Lines{"enter 1"});
  EXPECT_EQ(rec.users[0].dwUserID, 5u);
  // A private talk element without its state ends the list.
  EXPECT_EQ(Calls(std::string(R"(<cmd id="6602">)") + kFullUser + R"(<PrivateTalk><DstUserID val="2"/></PrivateTalk></User></cmd>)"),
            Lines{"enter 0"});
}

TEST_F(RoomMsgReaderTest, OfflineMembers) {
  ASSERT_TRUE(Read(R"(<cmd id="6603"><User><UserID val="9"/><Right val="2"/><UserLevel val="0"/><Name val="z"/>)"
                   R"(<DisplayName val="Z"/><BuyServer val="-3"/><CallRight val="1"/><Tel val="555"/></User>)"
                   R"(<User><UserID val="10"/><Right val="2"/><UserLevel val="0"/><Name val="y"/><DisplayName val="Y"/></User>)"
                   R"(</cmd>)"));
  ASSERT_EQ(rec.users.size(), 2u);
  EXPECT_EQ(rec.users[0].bUserState, 1);
  EXPECT_EQ(rec.users[0].bUserType, 1);
  EXPECT_EQ(rec.users[0].dwBuyServer, 0);
  EXPECT_EQ(rec.users[0].bCallRight, 1);
  EXPECT_EQ(rec.users[0].strTel, "555");
  EXPECT_EQ(rec.users[1].dwBuyServer, -1);
}

TEST_F(RoomMsgReaderTest, LeaveKickCloseAndAvInfo) {
  struct Case {
    const char* text;
    Lines calls;
  };
  const Case cases[] = {
      {R"(<cmd id="6605"><UserID val="5"/></cmd>)", {"leave 5"}},
      {R"(<cmd id="6605"/>)", {}},
      {R"(<cmd id="6605"><UserID val="-1"/></cmd>)", {}},
      {R"(<cmd id="6606"><KickID val="1"/><UserID val="5"/></cmd>)", {"kicked 1 5"}},
      {R"(<cmd id="6606"><KickID val="0"/><UserID val="5"/></cmd>)", {}},
      {R"(<cmd id="6606"><UserID val="5"/></cmd>)", {}},
      {R"(<cmd id="6607"/>)", {"close 0"}},
      {R"(<cmd id="6607"><Reason val="4"/></cmd>)", {"close 4"}},
      {R"(<cmd id="6608"><UserID val="5"/><Audio><Operation val="1"/><ID val="0"/><Name val="m"/></Audio>)"
       R"(<DefVideoDevID val="3"/><Video><Operation val="1"/><ID val="2"/><Name val="a"/></Video>)"
       R"(<Video><Operation val="2"/><ID val="2"/><Name val="b"/></Video></cmd>)",
       {"av 5 111 def 3 videos 1"}},
      {R"(<cmd id="6608"><UserID val="5"/></cmd>)", {"av 5 000 def 0 videos 0"}},
      {R"(<cmd id="6608"><Audio><Operation val="1"/><ID val="0"/><Name val="m"/></Audio></cmd>)", {}},
      {R"(<cmd id="6608"><UserID val="5"/><Video><Operation val="1"/><ID val="2"/></Video></cmd>)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Calls(c.text), c.calls) << c.text;
  Calls(cases[8].text);
  EXPECT_EQ(rec.videos.at(2).strName, "b");  // the later element replaced the earlier
  EXPECT_EQ(rec.videos.at(2).bHasVideo, 1);
  EXPECT_EQ(rec.audio.bHasAudio, 1);
}

TEST_F(RoomMsgReaderTest, UserStatesCallOnlyWhatIsPresent) {
  struct Case {
    const char* text;
    Lines calls;
  };
  const Case cases[] = {
      {R"(<cmd id="6609"><UserID val="5"/><Right val="3"/></cmd>)", {"right 5 3"}},
      {R"(<cmd id="6609"><SrcUserID val="2"/><UserID val="5"/><AudioShareID val="1"/><VideoShareID val="2"/></cmd>)",
       {"share 2  5 1 2 2"}},
      {R"(<cmd id="6609"><UserID val="5"/><AudioShareID val="1"/></cmd>)", {}},
      {R"(<cmd id="6609"><UserID val="5"/><Audio><State val="1"/></Audio><Video><ID val="1"/><State val="2"/></Video>)"
       R"(<Video><State val="1"/></Video><DataState val="2"/><VNCState val="1"/><VNCAudioID val="4"/><WBMarkState val="1"/>)"
       R"(<PrivateTalk><OptUserID val="1"/><DstUserID val="9"/><State val="1"/></PrivateTalk><AudioOutMute val="1"/>)"
       R"(<EnableChat val="0"/><GroupState val="2"/></cmd>)",
       {"audio 5 255 1", "video 5 n 2", "data 5 2", "vnc 5 1", "vncaudio 5 4", "wbmark 5 1", "talk 1 5 9 1",
        "mute 5 1", "chat 5 0", "group 5 2"}},
      {R"(<cmd id="6609"><UserID val="5"/><PrivateTalk><DstUserID val="9"/><State val="1"/></PrivateTalk></cmd>)", {}},
      {R"(<cmd id="6609"><Right val="3"/></cmd>)", {}},
      {R"(<cmd id="6609"><UserID val="-1"/><Right val="3"/></cmd>)", {}},
      {R"(<cmd id="6609"><UserID val="5"/><Info><Sex val="1"/><DisplayName val="N"/></Info></cmd>)", {"info 5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Calls(c.text), c.calls) << c.text;
  Calls(cases[3].text);
  EXPECT_EQ(rec.videos.at(255).bState, 1);  // an id-less channel is 255
  Calls(cases[7].text);
  EXPECT_EQ(rec.self.strNickName, "N");
  EXPECT_EQ(rec.self.bEnableChat, 1);
  // An info text over 255 bytes is left empty.
  Calls(R"(<cmd id="6609"><UserID val="5"/><Info><DisplayName val=")" + std::string(256, 'n') + R"("/><Tel val="1"/></Info></cmd>)");
  EXPECT_EQ(rec.self.strNickName, "");
  EXPECT_EQ(rec.self.strTel, "1");
}

// A video channel id is one byte and 255 means "none": an id outside 0..254
// names no camera. Before, 70000 and 255 became channels 112 and 255, tiles
// of cameras nobody has; now such an element is refused and its neighbours
// are read.
TEST_F(RoomMsgReaderTest, VideoChannelIdsOutsideTheByteAreRefusedNotCut) {
  auto video = [](const char* id) {
    return std::string(R"(<Video><Operation val="1"/><ID val=")") + id + R"("/><Name val="c"/><State val="2"/></Video>)";
  };
  const char* const refused[] = {"70000", "255", "256", "-1", "-255"};
  for (const char* id : refused) {
    SCOPED_TRACE(id);
    // The user list (and the login's list), the camera announcement and the
    // camera state each read the id.
    const std::string enter = std::string(R"(<cmd id="6602">)") + kFullUser + video(id) + video("3") + "</User></cmd>";
    ASSERT_TRUE(Read(enter));
    ASSERT_EQ(rec.users.size(), 1u);
    EXPECT_EQ(rec.users[0].vclMgr.GetChannelCount(), 1u);
    EXPECT_EQ(rec.users[0].vclMgr.GetChannelState(3), 2);

    EXPECT_EQ(Calls(std::string(R"(<cmd id="6608"><UserID val="5"/>)") + video(id) + video("3") + "</cmd>"),
              Lines{"av 5 010 def 0 videos 1"});
    EXPECT_EQ(rec.videos.count(3), 1u);
    EXPECT_EQ(Calls(std::string(R"(<cmd id="6608"><UserID val="5"/>)") + video(id) + "</cmd>"),
              Lines{"av 5 000 def 0 videos 0"});

    EXPECT_EQ(Calls(std::string(R"(<cmd id="6609"><UserID val="5"/>)") + video(id) + video("3") + "</cmd>"),
              Lines{"video 5 n 1"});
    EXPECT_EQ(rec.videos.count(3), 1u);
  }
  // The ends of the byte that name a camera are kept.
  for (const char* id : {"0", "254"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(Read(std::string(R"(<cmd id="6602">)") + kFullUser + video(id) + "</User></cmd>"));
    ASSERT_EQ(rec.users.size(), 1u);
    EXPECT_EQ(rec.users[0].vclMgr.GetChannelState(static_cast<uint8_t>(std::stoi(id))), 2);
  }
}

// The room's window mode picks the meeting window's layout: 1 standard, 2
// training, 3 split screen, 0 none of its own. Any other value (77 gave a
// window with no video wall, no data area and no Layout button) reads as 0,
// so the client's own layout is kept.
TEST_F(RoomMsgReaderTest, AWindowModeThatIsNoLayoutReadsAsNone) {
  const struct {
    const char* wire;
    uint8_t read;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 0}, {"77", 0}, {"255", 0}, {"259", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    rec = RoomMsgReaderRecorder();
    ASSERT_TRUE(Read(std::string(R"(<cmd id="6601"><Result val="0"/><RoomInfo><RoomConfig><WndMode val=")") +
                     c.wire + R"("/><EnableChat val="0"/></RoomConfig></RoomInfo></cmd>)"));
    EXPECT_EQ(rec.config.bWndMode, c.read);
    EXPECT_EQ(rec.config.bEnableChat, 0);  // the rest of the config is read
  }
}

TEST_F(RoomMsgReaderTest, TransparentDataEnvelopeAndDeviceMessages) {
  auto env = [](const char* msg) {
    return std::string(R"(<cmd id="6700"><SrcUserID val="1"/><DstUserID val="2"/>)") + msg + "</cmd>";
  };
  struct Case {
    std::string text;
    Lines calls;
  };
  const Case cases[] = {
      {env(R"(<msg id="6701"><state val="1"/></msg>)"), {"vncctl 1 2 1"}},
      {env(R"(<msg id="6701"/>)"), {}},
      {env(R"(<msg id="6702"><cmd val="3"/></msg>)"), {"camctl 1 2 3 0"}},
      {env(R"(<msg id="6705"/>)"), {"setvideo 1 2 1"}},
      {env(R"(<msg id="6707"><VVDev val="4"/></msg>)"), {"vvdev 1 2 4"}},
      {env(R"(<msg id="6708"/>)"), {"camreq 1 2"}},
      {env(R"(<msg id="6718"/>)"), {"audioreq 1 2"}},
      {env(R"(<msg id="6737"/>)"), {"videoreq 1 2"}},
      {env(R"(<msg id="6799"/>)"), {}},
      {env(R"(<nomsg/>)"), {}},
      {env(R"(<msg/>)"), {}},
      {R"(<cmd id="6700"><SrcUserID val="-1"/><DstUserID val="2"/><msg id="6708"/></cmd>)", {}},
      {R"(<cmd id="6700"><SrcUserID val="1"/><msg id="6708"/></cmd>)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Calls(c.text), c.calls) << c.text;
  Calls(env(R"(<msg id="6705"><Width val="640"/><Denoise val="1"/></msg>)"));
  EXPECT_EQ(rec.video.nWidth, 640);
  EXPECT_EQ(rec.video.videoModal, 3);
  EXPECT_EQ(rec.video.bAutoAdjust, 0);  // its own default, not the Denoise before it

  Calls(env(R"(<msg id="6719"><PlayDevice val="Spk"/><PlayDevice val=""/><CapDevice val="Mic"/><CapVolume val="70"/></msg>)"));
  EXPECT_EQ(rec.remote_audio.lsPlayDevice, (std::list<std::wstring>{L"Spk"}));
  EXPECT_EQ(rec.remote_audio.lsCapDevice, (std::list<std::wstring>{L"Mic"}));
  EXPECT_EQ(rec.remote_audio.param.nCapVolume, 70);
  EXPECT_EQ(rec.remote_audio.param.bAudioEngine, 1);

  Calls(env(R"(<msg id="6720"><MaxVideoWidth val="1920"/><IndexCur val="1"/><paramitem><VideoInputList><Input val="x"/></VideoInputList></paramitem>)"
            R"(<paramitem><CapDevice val="Cam1"/><VideoInputList><Input val="S"/><Input val="C"/></VideoInputList><Width val="320"/></paramitem>)"
            R"(<paramitem><CapDevice val="Cam2"/></paramitem></msg>)"));
  EXPECT_EQ(rec.remote_video.nMaxWidth, 1920);
  EXPECT_EQ(rec.remote_video.nMaxHeight, 0);  // no shared scratch value
  EXPECT_EQ(rec.remote_video.nIndexCur, 1);
  ASSERT_EQ(rec.remote_video.lsVideoParam.size(), 2u);
  EXPECT_EQ(rec.remote_video.lsVideoParam.front().strCapDevice, L"Cam1");
  EXPECT_EQ(rec.remote_video.lsVideoParam.front().lsVideoInput.size(), 2u);
  EXPECT_EQ(rec.remote_video.lsVideoParam.front().param.nWidth, 320);
  EXPECT_EQ(rec.remote_video.lsVideoParam.back().strCapDevice, L"Cam2");

  const std::string long_name(256, 'c');
  Calls(env((R"(<msg id="6709"><ParamItem><Name val="PTZ)" "\xc3\xa4" R"("/><Port val="2"/></ParamItem><ParamItem><Name val=")" +
             long_name + R"("/></ParamItem></msg>)").c_str()));
  ASSERT_EQ(rec.cameras.size(), 2u);
  EXPECT_EQ(rec.cameras.front().strName, L"PTZ\u00e4");
  EXPECT_EQ(rec.cameras.front().nPort, 2);
  EXPECT_EQ(rec.cameras.back().strName, L"");  // too long: left out
}

TEST_F(RoomMsgReaderTest, TransparentDataFromTheLocalUserIsDropped) {
  reader.SetLocalUserID(1);
  EXPECT_EQ(Calls(R"(<cmd id="6700"><SrcUserID val="1"/><DstUserID val="2"/><msg id="6708"/></cmd>)"), Lines{});
  EXPECT_EQ(Calls(R"(<cmd id="6700"><SrcUserID val="3"/><DstUserID val="1"/><msg id="6708"/></cmd>)"),
            Lines{"camreq 3 1"});
}

TEST_F(RoomMsgReaderTest, GroupRooms) {
  struct Case {
    const char* text;
    Lines calls;
  };
  const Case cases[] = {
      {R"(<cmd id="6623"><RoomInfo><Theme val="x"/></RoomInfo><RoomInfo><RoomID val="9"/><Theme val="G"/></RoomInfo></cmd>)",
       {"groups 1"}},
      {R"(<cmd id="6623"><RoomInfo><Theme val="x"/></RoomInfo></cmd>)", {}},
      {R"(<cmd id="6624"><RoomID val="9"/><SrcUserID val="1"/><RoomSrvNodeID val="n"/><Token val="t"/><SrvAddr val="a"/></cmd>)",
       {"entergroup 1 9 255"}},
      {R"(<cmd id="6624"><RoomID val="9"/><RoomSrvNodeID val="n"/><Token val="t"/><SrvAddr val="a"/><Right val="2"/></cmd>)",
       {"entergroup 0 9 2"}},
      {R"(<cmd id="6624"><RoomID val="9"/><RoomSrvNodeID val="n"/><SrvAddr val="a"/></cmd>)", {}},
      {R"(<cmd id="6626"/>)", {"entermain 0"}},
      {R"(<cmd id="6625"><RoomID val="9"/><RoomID/><RoomID val="10"/></cmd>)", {"closegroups 9 10"}},
      {R"(<cmd id="6625"/>)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Calls(c.text), c.calls) << c.text;
  Calls(cases[0].text);
  const GroupRoomInfo& g = rec.groups.front();
  EXPECT_EQ(g.bEnableJoin, 1);
  EXPECT_EQ(g.bEnableLeave, 1);
  EXPECT_EQ(g.dwMaxUserCount, 0xFFFFFFFFu);
  EXPECT_EQ(g.dwLocalTime, 4242u);
}

// Many repeated elements: bounded scans and a log line, never a hang.
TEST_F(RoomMsgReaderTest, TenThousandRepeatedElementsAreBounded) {
  std::string user = std::string(R"(<cmd id="6602">)") + kFullUser;
  for (int i = 0; i < 10000; ++i) user += R"(<Video><ID val=")" + std::to_string(i % 300) + R"("/><Name val="v"/><State val="0"/></Video>)";
  user += "</User></cmd>";
  ASSERT_TRUE(Read(user));
  ASSERT_EQ(rec.users.size(), 1u);
  EXPECT_EQ(rec.users[0].vclMgr.GetChannelCount(), 255u);  // ids 0 to 254 name cameras

  std::string rooms = R"(<cmd id="6625">)";
  for (int i = 0; i < 10000; ++i) rooms += R"(<RoomID val="1"/>)";
  rooms += "</cmd>";
  rec = RoomMsgReaderRecorder();
  ASSERT_TRUE(Read(rooms));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(std::count(rec.calls[0].begin(), rec.calls[0].end(), ' '), static_cast<long>(CRoomMsgReader::kMaxListItems));
}

TEST_F(RoomMsgReaderTest, OtherCommandsAreNotRoomCommands) {
  TiXmlElement cmd("cmd");
  EXPECT_FALSE(reader.Parse(30001, &cmd, &rec));
  EXPECT_FALSE(reader.Parse(6610, &cmd, &rec));
  EXPECT_TRUE(reader.Parse(6605, &cmd, &rec));
  EXPECT_TRUE(rec.calls.empty());
}

// The command reader hands the room's commands on, framed as received.
TEST(RoomCommandDispatchTest, ConfMsgParserReadsRoomCommands) {
  ConfMsgParser parser;
  RoomMsgReaderRecorder rec;
  const auto frame = meetingtest::PlainFrame(R"(<cmd id="6605"><UserID val="12"/></cmd>)");
  parser.ProcessMsg(1, frame.data(), static_cast<uint32_t>(frame.size()), &rec);
  EXPECT_EQ(rec.calls, Lines{"leave 12"});
}

}  // namespace
