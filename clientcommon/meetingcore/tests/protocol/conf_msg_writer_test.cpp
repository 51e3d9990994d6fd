/*
 * Drives the command writer of CConfMsgProcessor against recorded sessions and checks the XML it
 * sends, the steps it starts, the codes it returns and the lines it logs. A test calls a Write
 * method on `writer`, which sends through `sessions`; Sent() then unpacks the recorded frame with
 * a second codec, `reader`, and returns its text. Sent() accepts exactly one recorded frame, so a
 * test that reads several commands through it must clear `sessions.sent` in between.
 */
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <string>

#include "clientcommon/meetingcore/tests/support/capture_log.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::RecordingSessions;

FrontClientInfo Client() {
  FrontClientInfo client;
  client.nClientType = 1;
  client.nTerminalType = 31;
  client.strClientVersion = "2.1.0.7";
  client.strDeviceID = "dev-1";
  client.strProductName = "Prod";
  client.wFrontSrvAppID = 20;
  return client;
}

// The flag decides which name and user type go out: GoldenBytes expects "alice" with UserType 1
// for false, and the nickname "Alice N" with UserType 0 for true.
FrontLoginInfo Login(bool unregistered) {
  FrontLoginInfo login;
  login.nUserLoginType = 1;
  login.strUserName = "alice";
  login.strNickName = "Alice N";
  // Holds XML's special characters to exercise the escaping. The double quote also makes TinyXML
  // put the attribute value in single quotes, hence val='...' in the expected text.
  login.strUserPassword = "p&<w>\"d";
  login.bLoginWithUnRegister = unregistered;
  return login;
}

class ConfMsgWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writer.Init(&sessions));
    writer.SetSessionID(9);
    writer.SetStepResultCollect(&steps);
    ASSERT_TRUE(reader.InitReceiveOnly());
  }
  // The one frame sent, as text.
  std::string Sent() {
    // A gtest ASSERT needs a function returning void, so a wrong frame count comes back as text
    // instead, such as "<2 frames>", and shows up in the caller's comparison.
    if (sessions.sent.size() != 1) return "<" + std::to_string(sessions.sent.size()) + " frames>";
    const auto& frame = sessions.sent[0].frame;
    EXPECT_EQ(sessions.sent[0].session, 9);
    const char* text = nullptr;
    uint32_t length = 0;
    if (!reader.UnpackFrame(frame.data(), static_cast<uint32_t>(frame.size()), &text, &length)) return "<unreadable>";
    // Built from the length the codec reports, so the text need not end in a null character.
    return std::string(text, length);
  }
  RecordingSessions sessions;
  CConfMsgProcessor writer;
  XmlMsgCodec reader;
  meetingcore::StepResultCollect steps;
};

// The bytes every front and entrance command puts on the wire, field order
// included.
TEST_F(ConfMsgWriterTest, GoldenBytes) {
  struct Case {
    const char* name;
    std::function<int(CConfMsgProcessor&)> write;
    const char* bytes;
  };
  // The last 30004 row covers the edges: room id 4294967295 goes out as the signed value -1 and a
  // null node id as an empty attribute, while a null preferred server drops its element
  // altogether.
  const Case cases[] = {
      {"1000", [](CConfMsgProcessor& w) { return w.WriteEntranceConfigReq(Client()); },
       R"(<cmd id="1000" ver="1.0"><TerminalType val="31" /><ClientVersion val="2.1.0.7" /><DeviceID val="dev-1" /></cmd>)"},
      {"30000 registered", [](CConfMsgProcessor& w) { return w.WriteFrontUserLoginReq(Client(), Login(false)); },
       R"(<cmd id="30000" ver="1.3"><ClientType val="1" /><TerminalType val="31" /><UserType val="1" /><AppType val="20" />)"
       R"(<UserLoginType val="1" /><UserName val="alice" /><ProductName val="Prod" /><UserPassword val='p&amp;&lt;w&gt;&quot;d' /></cmd>)"},
      {"30000 unregistered", [](CConfMsgProcessor& w) { return w.WriteFrontUserLoginReq(Client(), Login(true)); },
       R"(<cmd id="30000" ver="1.3"><ClientType val="1" /><TerminalType val="31" /><UserType val="0" /><AppType val="20" />)"
       R"(<UserLoginType val="1" /><UserName val="Alice N" /><ProductName val="Prod" /><UserPassword val='p&amp;&lt;w&gt;&quot;d' /></cmd>)"},
      {"30010", [](CConfMsgProcessor& w) { return w.WriteFrontUserLogoutReq(); }, R"(<cmd id="30010" />)"},
      {"30002", [](CConfMsgProcessor& w) { return w.WriteFrontRoomListReq(MCUROOMLIST_ALL); },
       R"(<cmd id="30002" ver="1.3"><IsGetAllList val="1" /><IsGetRoomDesc val="0" /></cmd>)"},
      {"30004 without preferred server", [](CConfMsgProcessor& w) { return w.WriteFrontRoomLoginReq("RN", 101, 11, nullptr); },
       R"(<cmd id="30004" ver="1.3"><RoomID val="101" /><RoomNodeID val="RN" /><RoomAppID val="11" /></cmd>)"},
      {"30004 with preferred server", [](CConfMsgProcessor& w) { return w.WriteFrontRoomLoginReq("RN", 101, 11, "srv2"); },
       R"(<cmd id="30004" ver="1.3"><RoomID val="101" /><RoomNodeID val="RN" /><RoomAppID val="11" /><PreferServer val="srv2" /></cmd>)"},
      {"30004 null node id", [](CConfMsgProcessor& w) { return w.WriteFrontRoomLoginReq(nullptr, 4294967295u, 11, nullptr); },
       R"(<cmd id="30004" ver="1.3"><RoomID val="-1" /><RoomNodeID val="" /><RoomAppID val="11" /></cmd>)"},
      {"30008", [](CConfMsgProcessor& w) { return w.WriteFrontRoomLoginOutReq("RN", 101); },
       R"(<cmd id="30008" ver="1.3"><RoomID val="101" /><RoomNodeID val="RN" /></cmd>)"},
  };
  for (const Case& c : cases) {
    // Without this, the second case would already see two frames in Sent().
    sessions.sent.clear();
    EXPECT_EQ(c.write(writer), 0) << c.name;
    EXPECT_EQ(Sent(), c.bytes) << c.name;
  }
}

TEST_F(ConfMsgWriterTest, UserLoginNamesTheServerItReached) {
  // With a successful session lookup the login gains a final LoginServerAddr element. inet_addr
  // gives the address in network byte order, while the port is set as a plain number.
  sessions.info_result = 0;
  sessions.info.dwRemoteIP = inet_addr("127.0.0.1");
  sessions.info.wRemotePort = 1089;
  EXPECT_EQ(writer.WriteFrontUserLoginReq(Client(), Login(false)), 0);
  EXPECT_NE(Sent().find(R"(<UserPassword val='p&amp;&lt;w&gt;&quot;d' /><LoginServerAddr val="127.0.0.1:1089" /></cmd>)"),
            std::string::npos)
      << Sent();
}

TEST_F(ConfMsgWriterTest, RequestsStartTheirSteps) {
  writer.WriteFrontUserLoginReq(Client(), Login(false));
  writer.WriteFrontRoomListReq(MCUROOMLIST_USER);
  writer.WriteFrontRoomLoginReq("RN", 1, 11, nullptr);
  for (auto step : {meetingcore::STEP_FRONT_USER, meetingcore::STEP_FRONT_ROOM, meetingcore::STEP_FRONT_ROOM_LIST}) {
    ASSERT_NE(steps.GetStep(step), nullptr) << step;
    EXPECT_NE(steps.GetStep(step)->tvStart.tv_sec, 0) << step;
  }
  // The writer does not begin the connect step, and a step that was not begun has no entry.
  EXPECT_EQ(steps.GetStep(meetingcore::STEP_FRONT_CONNECT), nullptr);
}

TEST_F(ConfMsgWriterTest, ARefusedCommandReturnsTheFailure) {
  // The session's failure code must come back unchanged, as an int, rather than as a general
  // failure.
  sessions.send_result = static_cast<HRESULT>(0x80004005u);
  EXPECT_EQ(writer.WriteFrontRoomListReq(MCUROOMLIST_ALL), static_cast<int>(0x80004005u));
  sessions.send_result = static_cast<HRESULT>(0x8000000Au);
  EXPECT_EQ(writer.WriteFrontUserLogoutReq(), static_cast<int>(0x8000000Au));
  // An oversized command never reaches the session.
  sessions.send_result = 0;
  // send_result is 0 here, so the 0x80004005 below does not come from the session.
  std::string long_node(70000, 'n');
  EXPECT_EQ(writer.WriteFrontRoomLoginOutReq(long_node.c_str(), 1), static_cast<int>(0x80004005u));
  EXPECT_TRUE(sessions.sent.empty());
  // An element without a number is not sent.
  TiXmlElement bare("cmd");
  // The result is 0 although no frame goes out, so 0 alone does not prove that a command was sent.
  EXPECT_EQ(writer.Write(&bare, 9), 0);
  EXPECT_TRUE(sessions.sent.empty());
}

TEST_F(ConfMsgWriterTest, LogLinesNameTheCommandButNeverThePassword) {
  meetingtest::CaptureLog log;
  ASSERT_EQ(writer.WriteFrontUserLoginReq(Client(), Login(false)), 0);
  EXPECT_TRUE(log.Has("WriteFrontUserLoginReq:<cmd id=\"30000\""));
  EXPECT_TRUE(log.Has("Write:<cmd id=\"30000\""));
  EXPECT_TRUE(log.Has("<UserPassword val=\"***\" />"));
  // "p&amp;" is how the escaped password begins; no captured line may contain it, whichever method
  // logged it.
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("p&amp;"), std::string::npos) << line;
  // The wire still carries it.
  EXPECT_NE(Sent().find("p&amp;&lt;w&gt;"), std::string::npos);
}

TEST_F(ConfMsgWriterTest, WriterReadsNothing) {
  struct Never : IConfEventCallback {
    void OnFrontUserLogoutRep() override { called = true; }
    bool called = false;
  } never;
  // A logout reply, the message that would call OnFrontUserLogoutRep if this class handled
  // incoming commands. It is accepted with 0 and dropped.
  const auto frame = meetingtest::PlainFrame("<cmd id=\"30011\"/>");
  EXPECT_EQ(writer.ProcessMsg(frame.data(), static_cast<uint32_t>(frame.size()), &never), 0);
  EXPECT_FALSE(never.called);
}

}  // namespace
