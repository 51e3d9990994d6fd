/*
 * Feeds XML commands to ConfMsgParser and checks which IConfEventCallback method it calls and with
 * what values. RunCases wraps a body in a "cmd" element with the command number, hands it to a new
 * parser and compares the recorder's line of text with the expected one, or expects no call. The
 * cases pin down what a reply needs to count as a success and which defaults stand in for absent
 * or unreadable fields. A login reply can also complete a step in a StepResultCollect.
 */
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::PlainFrame;

// Writes every call as one line of text, records included.
class ConfMsgParserRecorder : public IConfEventCallback {
 public:
  void OnFrontUserLoginRep(int result, LocalDoMainInfo& info) override {
    std::ostringstream out;
    out << "UserLogin " << result << " user=" << info.dwLocalUserID << " node=" << info.strLocalNodeID;
    calls.push_back(out.str());
  }
  void OnFrontRoomListRep(int result, std::list<RoomInfo>& rooms, bool top) override {
    std::ostringstream out;
    out << "RoomList " << result << " top=" << top;
    for (const RoomInfo& r : rooms) {
      out << " [" << r.strRoomName << " app=" << r.wRoomAppID << " max=" << r.dwMaxUserCount
          << " cur=" << r.dwCurUserCount << " id=" << r.dwRoomID << " node=" << r.strRoomNodeID
          << " top=" << int(r.bIsTopNode) << "]";
    }
    calls.push_back(out.str());
  }
  void OnFrontRoomLoginRep(int result, RoomInfo& r) override {
    std::ostringstream out;
    out << "RoomLogin " << result << " node=" << r.strRoomNodeID << " id=" << r.dwRoomID << " real=" << r.dwRealRoomID
        << " right=" << int(r.bUserRight) << " verify=" << r.nVerifyMode << " ruser=" << r.dwRoomUserID
        << " srv=" << r.strRoomSrvNodeID << " token=" << r.strToken << " top=" << int(r.bIsTopNode);
    for (const RoomService& s : r.lsService) out << " (" << s.strSrvAddr << "," << s.strSrvName << ")";
    calls.push_back(out.str());
  }
  void OnFrontRoomLogoutRep() override { calls.push_back("RoomLogout"); }
  void OnFrontUserLogoutRep() override { calls.push_back("UserLogout"); }
  void OnEntranceConfigRep(const char* platform, const char* address, const HostResolve& resolve) override {
    std::ostringstream out;
    // The platform pointer is null when the reply has no PlatformType, and streaming a null string
    // is undefined, so it is replaced by text.
    out << "Entrance platform=" << (platform ? platform : "(null)") << " addr=" << address
        << " host=" << resolve.strHost;
    for (const HostResolveEntry& e : resolve.lsResolve) {
      out << " " << e.nType << ":";
      // The bar goes before each address but the first, so an empty last one still shows: "2:a,b,"
      // is logged as "2:a|b|".
      for (size_t i = 0; i < e.lsAddr.size(); ++i) out << (i ? "|" : "") << e.lsAddr[i];
    }
    calls.push_back(out.str());
  }
  std::vector<std::string> calls;
};

struct ConfMsgParserCase {
  const char* name;
  std::string body;      // children of the "cmd" element
  std::string expected;  // the one call, or "" for none
};

// Each case gets its own parser and recorder, so none of their state carries over to the next;
// `steps` isn't owned, may be null and is shared by the cases of one call.
void RunCases(uint16_t command, const std::vector<ConfMsgParserCase>& cases, meetingcore::StepResultCollect* steps = nullptr) {
  for (const ConfMsgParserCase& c : cases) {
    ConfMsgParser parser;
    parser.SetStepResultCollect(steps);
    ConfMsgParserRecorder recorder;
    const auto frame = PlainFrame("<cmd id=\"" + std::to_string(command) + "\">" + c.body + "</cmd>");
    // Zero is expected even where no callback follows, as for an unknown command or an entrance
    // reply without an address.
    EXPECT_EQ(parser.ProcessMsg(3, frame.data(), static_cast<uint32_t>(frame.size()), &recorder), 0);
    if (c.expected.empty()) {
      EXPECT_TRUE(recorder.calls.empty()) << c.name;
    } else {
      ASSERT_EQ(recorder.calls.size(), 1u) << c.name;
      EXPECT_EQ(recorder.calls[0], c.expected) << c.name;
    }
  }
}

TEST(ConfMsgParserTest, EntranceConfigReply) {
  // The host is the address without its scheme; port and path stay. A resolve is
  // "type:address,address": type 0, a type that is no number, an empty list or a lacking colon
  // drops just that entry, and later ones are still read. An entry with no val at all stops the
  // scan instead, so 3:b is lost.
  RunCases(1100, {
      {"full", R"(<PlatformType val="P1"/><ConfigCenterAddr val="https://cc.example:8443/api"/>)"
               R"(<ConfigCenterResolve val="2:10.0.0.1,10.0.0.2,10.0.0.3"/><ConfigCenterResolve val="3:a"/>)",
       "Entrance platform=P1 addr=https://cc.example:8443/api host=cc.example:8443/api 2:10.0.0.1|10.0.0.2|10.0.0.3 3:a"},
      {"no scheme, no platform", R"(<ConfigCenterAddr val="cc.example"/>)",
       "Entrance platform=(null) addr=cc.example host=cc.example"},
      {"skipped resolves", R"(<ConfigCenterAddr val="h"/><ConfigCenterResolve val="0:a,b"/>)"
                           R"(<ConfigCenterResolve val="4:"/><ConfigCenterResolve val="nocolon"/>)"
                           R"(<ConfigCenterResolve val="x:a"/><ConfigCenterResolve val="5:z"/>)",
       "Entrance platform=(null) addr=h host=h 5:z"},
      {"trailing comma keeps an empty address", R"(<ConfigCenterAddr val="h"/><ConfigCenterResolve val="2:a,b,"/>)",
       "Entrance platform=(null) addr=h host=h 2:a|b|"},
      {"a resolve without val ends the scan",
       R"(<ConfigCenterAddr val="h"/><ConfigCenterResolve val="2:a"/><ConfigCenterResolve/><ConfigCenterResolve val="3:b"/>)",
       "Entrance platform=(null) addr=h host=h 2:a"},
      {"no address: refused", R"(<PlatformType val="P1"/><ConfigCenterResolve val="2:a"/>)", ""},
  });
}

TEST(ConfMsgParserTest, UserLoginReply) {
  meetingcore::StepResultCollect steps;
  // Success needs both Result 0 and a node id; otherwise user and node are reported blank even if
  // the reply carried them. A missing or unreadable Result becomes -1, while a refusal keeps its
  // code, such as 8193. A missing user id gives 4294967295, which is -1 as an unsigned 32-bit
  // number, but one that isn't a number gives 0.
  RunCases(30001, {
      {"ok", R"(<Result val="0"/><LocalUserID val="1001"/><LocalNodeID val="node-a"/>)", "UserLogin 0 user=1001 node=node-a"},
      {"ok without user id", R"(<Result val="0"/><LocalNodeID val="node-a"/>)", "UserLogin 0 user=4294967295 node=node-a"},
      {"ok without node id is a failure", R"(<Result val="0"/><LocalUserID val="1001"/>)", "UserLogin -1 user=0 node="},
      {"refused", R"(<Result val="8193"/><LocalUserID val="1001"/><LocalNodeID val="n"/>)", "UserLogin 8193 user=0 node="},
      {"no result", R"(<LocalUserID val="1001"/><LocalNodeID val="n"/>)", "UserLogin -1 user=0 node="},
      {"result not a number", R"(<Result val="x"/><LocalNodeID val="n"/>)", "UserLogin -1 user=0 node="},
      {"user id not a number", R"(<Result val="0"/><LocalUserID val="x"/><LocalNodeID val="n"/>)", "UserLogin 0 user=0 node=n"},
  }, &steps);
  // The last reply completed step 5 with its result.
  ASSERT_EQ(steps.GetStep(meetingcore::STEP_FRONT_USER), nullptr);  // never started: ignored
  // A result is kept only for a step that was started, so this must come before the reply that is
  // meant to complete it.
  steps.StepStart(meetingcore::STEP_FRONT_USER);
  RunCases(30001, {{"complete", R"(<Result val="7"/>)", "UserLogin 7 user=0 node="}}, &steps);
  EXPECT_EQ(steps.GetStep(meetingcore::STEP_FRONT_USER)->nResult, 7);
}

TEST(ConfMsgParserTest, RoomListReply) {
  // RoomNodeID and IsTopNode stand once, outside the rooms, and are copied into each of them.
  // Numbers are read as far as they go: "12abc" gives 12 and "x" gives 0. A nonzero result or a
  // missing node id reports an empty list, the latter as -1.
  RunCases(30003, {
      {"two rooms in order",
       R"(<Result val="0"/><RoomNodeID val="RN"/><IsTopNode val="1"/>)"
       R"(<RoomInfo><Name val="Lobby"/><RoomAppID val="11"/><MaxUserCount val="50"/><CurUserCount val="3"/><RoomID val="101"/></RoomInfo>)"
       R"(<RoomInfo><Name val="Board"/><RoomAppID val="12"/><MaxUserCount val="8"/><CurUserCount val="0"/><RoomID val="102"/></RoomInfo>)",
       "RoomList 0 top=1 [Lobby app=11 max=50 cur=3 id=101 node=RN top=1] [Board app=12 max=8 cur=0 id=102 node=RN top=1]"},
      // Each missing field keeps its own default, never the field before it.
      {"missing fields",
       R"(<Result val="0"/><RoomNodeID val="RN"/><RoomInfo><Name val="A"/><RoomAppID val="11"/><RoomID val="7"/></RoomInfo>)",
       "RoomList 0 top=0 [A app=11 max=0 cur=0 id=7 node=RN top=0]"},
      {"malformed numbers", R"(<Result val="0"/><RoomNodeID val="RN"/><RoomInfo><RoomAppID val="x"/><MaxUserCount val="12abc"/></RoomInfo>)",
       "RoomList 0 top=0 [ app=0 max=12 cur=0 id=0 node=RN top=0]"},
      {"no rooms", R"(<Result val="0"/><RoomNodeID val="RN"/>)", "RoomList 0 top=0"},
      {"ok without node id is a failure", R"(<Result val="0"/><RoomInfo><Name val="A"/></RoomInfo>)", "RoomList -1 top=0"},
      {"refused", R"(<Result val="5"/><RoomNodeID val="RN"/><RoomInfo><Name val="A"/></RoomInfo>)", "RoomList 5 top=0"},
  });
}

TEST(ConfMsgParserTest, RoomLoginReply) {
  // Unlike in the room list, a missing RoomNodeID doesn't fail this reply. Without RealRoomID the
  // room id is used for it, so 101 appears twice, and the verify mode falls back to 1. A server
  // counts only with both address and name. A refusal such as 8457 leaves the fields at their
  // defaults, even the id and token that were sent.
  RunCases(30005, {
      {"full",
       R"(<Result val="0"/><RoomNodeID val="RN"/><RoomID val="101"/><RealRoomID val="9101"/><UserRight val="3"/>)"
       R"(<RoomVerifyMode val="2"/><RoomUserID val="55"/><RoomSrvNodeID val="SN"/><Token val="tok"/>)"
       R"(<Server><SrvAddr val="TCP:127.0.0.1:7100;"/><SrvName val="room"/></Server>)"
       R"(<Server><SrvAddr val="TCP:127.0.0.1:7200;"/><SrvName val="media"/></Server>)",
       "RoomLogin 0 node=RN id=101 real=9101 right=3 verify=2 ruser=55 srv=SN token=tok top=1 "
       "(TCP:127.0.0.1:7100;,room) (TCP:127.0.0.1:7200;,media)"},
      {"defaults", R"(<Result val="0"/><RoomID val="101"/>)",
       "RoomLogin 0 node= id=101 real=101 right=0 verify=1 ruser=0 srv= token= top=1"},
      {"server without its name is skipped",
       R"(<Result val="0"/><RoomID val="1"/><Server><SrvAddr val="a"/></Server><Server><SrvName val="b"/></Server>)"
       R"(<Server><SrvAddr val="c"/><SrvName val="d"/></Server>)",
       "RoomLogin 0 node= id=1 real=1 right=0 verify=1 ruser=0 srv= token= top=1 (c,d)"},
      {"wrong password", R"(<Result val="8457"/><RoomID val="101"/><Token val="t"/>)",
       "RoomLogin 8457 node= id=0 real=0 right=0 verify=1 ruser=0 srv= token= top=1"},
  });
}

TEST(ConfMsgParserTest, LogoutRepliesAndUnknownCommands) {
  RunCases(30009, {{"room logout", R"(<Result val="0"/>)", "RoomLogout"}});
  RunCases(30011, {{"user logout", "", "UserLogout"}});
  RunCases(6619, {{"accepted without a call", "", ""}});
  RunCases(12345, {{"unknown", R"(<Result val="0"/>)", ""}});
}

TEST(ConfMsgParserTest, UnreadableMessagesCallNothing) {
  // The first three have no usable id or the wrong root element; the last two are raw bytes that
  // hold no complete message.
  const std::vector<std::vector<uint8_t>> frames = {
      PlainFrame("<cmd><Result val=\"0\"/></cmd>"),  // no id
      PlainFrame("<cmd id=\"x\"/>"),
      PlainFrame("<other id=\"30001\"/>"),
      {2, '<', 'c'},
      {0},
  };
  for (const auto& frame : frames) {
    ConfMsgParser parser;
    ConfMsgParserRecorder recorder;
    parser.ProcessMsg(1, frame.data(), static_cast<uint32_t>(frame.size()), &recorder);
    EXPECT_TRUE(recorder.calls.empty());
  }
  ConfMsgParser parser;
  const auto frame = PlainFrame("<cmd id=\"30011\"/>");
  // This command would call OnFrontUserLogoutRep, so with a null callback the parser must skip the
  // call and still return 0.
  EXPECT_EQ(parser.ProcessMsg(1, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), 0);
}

}  // namespace
